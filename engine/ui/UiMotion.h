#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class Widget;

// How a widget subtree moves while the Animator on the same object plays a
// state. Game code names the states; this table says what each looks like,
// so the renderer poses the subtree from the state's time alone.
class UiMotion : public Component {
  public:
    enum class Kind {
        // Holds the rest pose (0 offset, full alpha, scale 1).
        Rest,
        // From `offset` away to the rest pose.
        SlideIn,
        // From the rest pose to `offset` away, and stays there.
        SlideOut,
        // Alpha 0 to 1.
        FadeIn,
        // Alpha 1 to 0, and stays hidden.
        FadeOut,
        // Scale 0 to a slight overshoot and back to 1.
        Pop,
        // Sideways shake of `offset.x` amplitude, ending at rest.
        Shake,
        // Scale breathing between 1 and 1 + `offset.x`; loops with the state.
        Pulse,
        // Stays at the pose SlideOut/FadeOut end on (hidden).
        Hidden,
    };
    struct Motion {
        Kind kind = Kind::Rest;
        float seconds = 0.25f;
        // Canvas pixels (x right, y down); Pulse and Shake read x only.
        float offsetX = 0.0f;
        float offsetY = 0.0f;
    };
    // Offset in canvas pixels, alpha multiplier and scale about the pivot.
    struct Pose {
        float dx = 0.0f;
        float dy = 0.0f;
        float alpha = 1.0f;
        float scale = 1.0f;
    };

    // Replaces any motion set for the state before.
    void Set(std::string state, Motion motion);
    // Null when the state has no motion (drawn at rest).
    const Motion* Find(std::string_view state) const;
    // Pose after `time` seconds in the state; a state without motion is at rest.
    Pose PoseAt(std::string_view state, float time) const;

    // Pivot for Pop and Pulse, in canvas pixels; the centre of the first widget
    // on this object when unset, or, on an object without one, the centre of
    // each widget being posed.
    void SetPivot(float x, float y) {
        pivotX_ = x;
        pivotY_ = y;
        hasPivot_ = true;
    }
    bool HasPivot() const { return hasPivot_; }
    float PivotX() const { return pivotX_; }
    float PivotY() const { return pivotY_; }

  private:
    std::vector<std::pair<std::string, Motion>> motions_;
    float pivotX_ = 0.0f;
    float pivotY_ = 0.0f;
    bool hasPivot_ = false;
};

// Where and how a widget is drawn once every UiMotion on it and its
// ancestors is applied (with the current state of the Animator beside each).
struct PosedWidget {
    // The widget's rect after offsets and scales, canvas pixels.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // Multiplies the widget's EffectiveAlpha.
    float alpha = 1.0f;
    // Multiplies font sizes.
    float scale = 1.0f;
};
PosedWidget PoseWidget(const Widget& widget);

}  // namespace engine
