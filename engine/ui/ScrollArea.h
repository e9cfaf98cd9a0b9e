#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/Event.h"
#include "engine/math/Color.h"
#include "engine/ui/Widget.h"

namespace engine {

// A viewport over a taller column of content. The widget's rect is the
// viewport; the widgets below this object are laid out as if unscrolled (the
// content's top at the viewport's top) and the renderer draws them moved up by
// ScrollOffset and clipped to the viewport. The colour is the background,
// clear unless set.
class ScrollArea : public Widget {
  public:
    ScrollArea() { SetColor(Color::Clear()); }

    // Canvas pixels from the content's top to its bottom.
    float ContentHeight() const { return contentHeight_; }
    // Finite and not negative, or std::invalid_argument naming "contentHeight".
    // A shorter content pulls the offset back into range, with notification.
    void SetContentHeight(float contentHeight) {
        if (!std::isfinite(contentHeight) || contentHeight < 0.0f) {
            throw std::invalid_argument("ScrollArea contentHeight must be finite and not negative");
        }
        const float before = ScrollOffset();
        contentHeight_ = contentHeight;
        offset_ = std::min(offset_, MaxScrollOffset());
        Notify(before);
    }

    // How far the content can move: 0 while it fits in the viewport.
    float MaxScrollOffset() const { return std::max(0.0f, contentHeight_ - Rect().height); }
    // Canvas pixels the content is moved up, in [0, MaxScrollOffset]. Read
    // against the current rect, so a taller viewport never shows past the end.
    float ScrollOffset() const { return std::min(offset_, MaxScrollOffset()); }
    // Clamped into range; NaN throws std::invalid_argument naming
    // "scrollOffset". Raises OnValueChanged when the offset moves.
    void SetScrollOffset(float offset) {
        if (std::isnan(offset)) {
            throw std::invalid_argument("ScrollArea scrollOffset must not be NaN");
        }
        const float before = ScrollOffset();
        offset_ = std::clamp(offset, 0.0f, MaxScrollOffset());
        Notify(before);
    }
    void ScrollBy(float delta) { SetScrollOffset(ScrollOffset() + delta); }

    // Canvas pixels one wheel notch moves the content.
    float ScrollSensitivity() const { return sensitivity_; }
    // Positive and finite, or std::invalid_argument naming "scrollSensitivity".
    void SetScrollSensitivity(float sensitivity) {
        if (!std::isfinite(sensitivity) || sensitivity <= 0.0f) {
            throw std::invalid_argument("ScrollArea scrollSensitivity must be positive");
        }
        sensitivity_ = sensitivity;
    }

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    bool CanInteract() const {
        return IsActiveAndEnabled() && interactable_ && EffectivelyInteractable();
    }
    // A wheel turn as the renderer reports it: positive notches turn away from
    // the user and show what is above. Needs CanInteract; answers whether the
    // offset moved.
    bool Scroll(float notches) {
        if (!CanInteract() || !std::isfinite(notches)) {
            return false;
        }
        const float before = ScrollOffset();
        ScrollBy(-notches * sensitivity_);
        return ScrollOffset() != before;
    }

    Event<float>& OnValueChanged() { return onValueChanged_; }

  private:
    void Notify(float before) {
        const float now = ScrollOffset();
        if (now != before) {
            onValueChanged_.Raise(now);
        }
    }

    Event<float> onValueChanged_;
    float contentHeight_ = 0.0f;
    float offset_ = 0.0f;
    float sensitivity_ = 40.0f;
    bool interactable_ = true;
};

}  // namespace engine
