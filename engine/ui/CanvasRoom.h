#pragma once

#include <cmath>

#include "engine/core/Component.h"

namespace engine {

// The room a subtree's layout needs on the canvas: its top row of corner
// panels lies side by side when the window shows rowWidth canvas pixels
// across, or stacks (by the panels' narrow shifts) when it shows
// stackedHeight down. A window that shows less of both, such as a square
// one, draws the subtree smaller, just enough that the row fits side by
// side again. A stacked height of zero means the row never stacks.
class CanvasRoom : public Component {
  public:
    // Values that are not positive numbers ask for nothing.
    CanvasRoom(float rowWidth, float stackedHeight)
        : rowWidth_(Positive(rowWidth)), stackedHeight_(Positive(stackedHeight)) {}

    float RowWidth() const { return rowWidth_; }
    float StackedHeight() const { return stackedHeight_; }

  private:
    static float Positive(float value) {
        return std::isfinite(value) && value > 0.0f ? value : 0.0f;
    }

    float rowWidth_ = 0.0f;
    float stackedHeight_ = 0.0f;
};

}  // namespace engine
