#pragma once

#include <cmath>
#include <stdexcept>

#include "engine/core/Component.h"
#include "engine/math/MathUtil.h"

namespace engine {

// Fades, locks or makes click-through a whole subtree at once. A disabled
// group has no effect.
class CanvasGroup : public Component {
  public:
    float Alpha() const { return alpha_; }
    // Clamped to [0, 1]; NaN throws std::invalid_argument naming "alpha".
    void SetAlpha(float alpha) {
        if (std::isnan(alpha)) {
            throw std::invalid_argument("CanvasGroup alpha must not be NaN");
        }
        alpha_ = Clamp01(alpha);
    }
    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    bool BlocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool blocksRaycasts) { blocksRaycasts_ = blocksRaycasts; }

  private:
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
};

}  // namespace engine
