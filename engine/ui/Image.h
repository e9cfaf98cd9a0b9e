#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/math/MathUtil.h"
#include "engine/ui/Widget.h"

namespace engine {

// A sprite drawn in the widget's rect, tinted by its colour. fillAmount crops
// it for bars and radial timers.
class Image : public Widget {
  public:
    explicit Image(std::string sprite = {}) : sprite_(std::move(sprite)) {}

    const std::string& Sprite() const { return sprite_; }
    void SetSprite(std::string sprite) { sprite_ = std::move(sprite); }

    float FillAmount() const { return fillAmount_; }
    // Clamped to [0, 1]; NaN throws std::invalid_argument naming "fillAmount".
    void SetFillAmount(float fillAmount) {
        if (std::isnan(fillAmount)) {
            throw std::invalid_argument("Image fillAmount must not be NaN");
        }
        fillAmount_ = Clamp01(fillAmount);
    }

    bool PreserveAspect() const { return preserveAspect_; }
    void SetPreserveAspect(bool preserveAspect) { preserveAspect_ = preserveAspect; }

  private:
    std::string sprite_;
    float fillAmount_ = 1.0f;
    bool preserveAspect_ = false;
};

}  // namespace engine
