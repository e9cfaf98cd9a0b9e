#pragma once

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/math/Color.h"

namespace engine {

// Layouts are authored against this canvas; the renderer scales it to the window.
inline constexpr float kReferenceCanvasWidth = 1280.0f;
inline constexpr float kReferenceCanvasHeight = 720.0f;

// Reference-canvas pixels, origin top-left, y down. Absolute on the canvas, not
// relative to the parent widget, so a layout reads the same wherever it is nested.
struct UiRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const UiRect&, const UiRect&) = default;
};

// Base of every UI element. Widgets only hold state; the renderer reads it and
// reports input back through the concrete widgets (Button::Click and friends).
// Hidden means the object is inactive (SetActive(false)).
class Widget : public Component {
  public:
    const UiRect& Rect() const { return rect_; }
    void SetRect(UiRect rect) { rect_ = rect; }
    // Get-prefixed so the accessor does not hide the Color type inside widgets.
    Color GetColor() const { return color_; }
    void SetColor(Color color) { color_ = color; }
    // A label placed from a world point each frame: it stands alone in the
    // canvas mapping, never part of the panel of the object holding it.
    bool FollowsWorld() const { return followsWorld_; }
    void SetFollowsWorld(bool follows) { followsWorld_ = follows; }
    // Where a panel goes in a window that shows less of the canvas's width
    // than belowWidth canvas pixels (at the window's scale): moved by dx, dy
    // canvas pixels, so a row of panels that no longer fits side by side
    // stacks instead. Only the widget that anchors a panel uses it.
    struct NarrowShift {
        float belowWidth = 0.0f;
        float dx = 0.0f;
        float dy = 0.0f;
    };
    const NarrowShift& GetNarrowShift() const { return narrowShift_; }
    void SetNarrowShift(NarrowShift shift) { narrowShift_ = shift; }
    bool RaycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool raycastTarget) { raycastTarget_ = raycastTarget; }

    // color.a times the alpha of every enabled CanvasGroup on this object and
    // its ancestors.
    float EffectiveAlpha() const;
    // False when an enabled CanvasGroup on this object or an ancestor is not
    // interactable.
    bool EffectivelyInteractable() const;
    // Active and enabled with an effective alpha above zero.
    bool Visible() const;
    // Whether a pointer over the rect hits this widget: visible, a raycast
    // target, and no enabled CanvasGroup up the chain lets pointers through.
    bool ReceivesPointer() const;

    // Whether the pointer rests on this widget: it is the topmost one under
    // the pointer that receives it. Input sets this (the front end from what
    // it drew last, tests directly); a change raises the matching event.
    bool Hovered() const { return hovered_; }
    void SetHovered(bool hovered);
    Event<>& PointerEnterEvent() { return pointerEnter_; }
    Event<>& PointerExitEvent() { return pointerExit_; }

  private:
    UiRect rect_;
    Color color_ = Color::White();
    bool raycastTarget_ = true;
    bool followsWorld_ = false;
    bool hovered_ = false;
    NarrowShift narrowShift_;
    Event<> pointerEnter_;
    Event<> pointerExit_;
};

}  // namespace engine
