#pragma once

#include "engine/core/Event.h"
#include "engine/ui/Widget.h"

namespace engine {

// A pressable widget. The renderer calls Click when the user presses it; tests
// call it by path to drive menu flows the same way.
class Button : public Widget {
  public:
    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }

    Event<>& OnClick() { return onClick_; }

    // Active and enabled, interactable, and not locked by a CanvasGroup.
    bool CanClick() const;
    // Raises OnClick and answers true when CanClick holds; otherwise does
    // nothing and answers false.
    bool Click();

  private:
    Event<> onClick_;
    bool interactable_ = true;
};

}  // namespace engine
