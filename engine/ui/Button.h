#pragma once

#include <string>
#include <utility>

#include "engine/core/Event.h"
#include "engine/ui/Widget.h"

namespace engine {

// A pressable widget. The renderer calls Click when the user presses it; tests
// call it by path to drive menu flows the same way.
class Button : public Widget {
  public:
    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }

    // A glyph drawn centred on the button; none when empty. An Image on the
    // same object with a sprite does the same.
    const std::string& Sprite() const { return sprite_; }
    void SetSprite(std::string sprite) { sprite_ = std::move(sprite); }

    Event<>& OnClick() { return onClick_; }

    // Active and enabled, interactable, and not locked by a CanvasGroup.
    bool CanClick() const;
    // Raises OnClick and answers true when CanClick holds; otherwise does
    // nothing and answers false.
    bool Click();

  private:
    Event<> onClick_;
    std::string sprite_;
    bool interactable_ = true;
};

}  // namespace engine
