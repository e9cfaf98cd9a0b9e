#pragma once

#include "engine/core/Event.h"
#include "engine/ui/Widget.h"

namespace engine {

// An on/off switch. SetIsOn is also what the renderer calls for a user flip;
// the renderer checks CanInteract first, code that restores settings does not.
class Toggle : public Widget {
  public:
    explicit Toggle(bool isOn = false) : isOn_(isOn) {}

    bool IsOn() const { return isOn_; }
    // Raises OnValueChanged only when the value changes.
    void SetIsOn(bool isOn) {
        if (isOn == isOn_) {
            return;
        }
        isOn_ = isOn;
        onValueChanged_.Raise(isOn);
    }
    void SetIsOnWithoutNotify(bool isOn) { isOn_ = isOn; }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    bool CanInteract() const {
        return IsActiveAndEnabled() && interactable_ && EffectivelyInteractable();
    }

    Event<bool>& OnValueChanged() { return onValueChanged_; }

  private:
    Event<bool> onValueChanged_;
    bool isOn_ = false;
    bool interactable_ = true;
};

}  // namespace engine
