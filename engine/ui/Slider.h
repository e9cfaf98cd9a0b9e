#pragma once

#include <cmath>
#include <stdexcept>

#include "engine/core/Event.h"
#include "engine/math/MathUtil.h"
#include "engine/ui/Widget.h"

namespace engine {

// A value in [MinValue, MaxValue], optionally whole numbers only. SetValue is
// also what the renderer calls for a user drag, after checking CanInteract.
class Slider : public Widget {
  public:
    float MinValue() const { return minValue_; }
    float MaxValue() const { return maxValue_; }
    // Throws std::invalid_argument naming "minValue" unless both bounds are
    // finite and min <= max. The value is pulled into the new range, with
    // notification if that moves it.
    void SetRange(float minValue, float maxValue) {
        if (!std::isfinite(minValue) || !std::isfinite(maxValue) || minValue > maxValue) {
            throw std::invalid_argument("Slider minValue and maxValue must be finite, min <= max");
        }
        minValue_ = minValue;
        maxValue_ = maxValue;
        SetValue(value_);
    }

    bool WholeNumbers() const { return wholeNumbers_; }
    // Rounds the current value at once, with notification if that moves it.
    void SetWholeNumbers(bool wholeNumbers) {
        wholeNumbers_ = wholeNumbers;
        SetValue(value_);
    }

    float Value() const { return value_; }
    // Where the value sits in the range, 0..1; 0 for an empty range.
    float NormalizedValue() const { return InverseLerp(minValue_, maxValue_, value_); }

    // Clamps (and rounds for whole numbers); raises OnValueChanged only when the
    // stored value changes. NaN throws std::invalid_argument naming "value".
    void SetValue(float value) {
        const float next = Constrain(value);
        if (next == value_) {
            return;
        }
        value_ = next;
        onValueChanged_.Raise(next);
    }
    void SetValueWithoutNotify(float value) { value_ = Constrain(value); }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    bool CanInteract() const {
        return IsActiveAndEnabled() && interactable_ && EffectivelyInteractable();
    }

    Event<float>& OnValueChanged() { return onValueChanged_; }

  private:
    float Constrain(float value) const {
        if (std::isnan(value)) {
            throw std::invalid_argument("Slider value must not be NaN");
        }
        float v = Clamp(value, minValue_, maxValue_);
        if (wholeNumbers_) {
            // Clamped again: a range without a whole number inside rounds out of it.
            v = Clamp(std::round(v), minValue_, maxValue_);
        }
        return v;
    }

    Event<float> onValueChanged_;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    float value_ = 0.0f;
    bool wholeNumbers_ = false;
    bool interactable_ = true;
};

}  // namespace engine
