/*
 * Answers whether a widget can be seen, used or pointed at by combining its own state with the
 * CanvasGroups above it. The three group questions share one upward walk and differ only in what
 * they gather and when they stop.
 */
#include "engine/ui/Widget.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"

namespace engine {

namespace {

// Calls fn on every enabled CanvasGroup from this object up to the root; stops
// early when fn answers false.
template <class Fn>
void ForEachGroupUpward(const SceneObject& start, Fn&& fn) {
    for (const SceneObject* o = &start; o != nullptr; o = o->Parent()) {
        for (const CanvasGroup* group : o->GetComponents<CanvasGroup>()) {
            // A disabled group is passed over without calling fn, so it neither counts nor ends
            // the walk.
            if (group->Enabled() && !fn(*group)) {
                return;
            }
        }
    }
}

}  // namespace

float Widget::EffectiveAlpha() const {
    float alpha = color_.a;
    ForEachGroupUpward(Object(), [&alpha](const CanvasGroup& group) {
        alpha *= group.Alpha();
        return true;
    });
    return alpha;
}

bool Widget::EffectivelyInteractable() const {
    bool interactable = true;
    ForEachGroupUpward(Object(), [&interactable](const CanvasGroup& group) {
        // Stopping at the first false keeps a group further up from overwriting it with true.
        interactable = group.Interactable();
        return interactable;
    });
    return interactable;
}

bool Widget::Visible() const {
    return IsActiveAndEnabled() && EffectiveAlpha() > 0.0f;
}

bool Widget::ReceivesPointer() const {
    if (!raycastTarget_ || !Visible()) {
        return false;
    }
    bool blocks = true;
    ForEachGroupUpward(Object(), [&blocks](const CanvasGroup& group) {
        blocks = group.BlocksRaycasts();
        return blocks;
    });
    return blocks;
}

void Widget::SetHovered(bool hovered) {
    if (hovered == hovered_) {
        return;
    }
    // Stored before the event is raised, so a handler that asks Hovered gets the new value.
    hovered_ = hovered;
    (hovered ? pointerEnter_ : pointerExit_).Raise();
}

}  // namespace engine
