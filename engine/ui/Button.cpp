#include "engine/ui/Button.h"

namespace engine {

bool Button::CanClick() const {
    return IsActiveAndEnabled() && interactable_ && EffectivelyInteractable();
}

bool Button::Click() {
    if (!CanClick()) {
        return false;
    }
    // Handlers may destroy or hide this button; nothing here touches it afterwards.
    onClick_.Raise();
    return true;
}

}  // namespace engine
