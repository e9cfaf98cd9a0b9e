/*
 * Builds the match display's widgets from the rectangles, styles and motion tables of the layout
 * header. Each builder creates a scene object under the given parent, adds one component, styles
 * it and returns a reference for further wiring; AddButton composes its icon and label from
 * AddImage and AddText.
 */
#include "game/turn/MatchLayout.h"

#include <utility>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

namespace game::layout {

// Existing components are reused, so a second call extends the same Animator and UiMotion.
engine::Animator& AddLooks(engine::SceneObject& object, std::span<const StateLook> looks) {
    engine::Animator* animator = object.GetComponent<engine::Animator>();
    if (animator == nullptr) {
        animator = &object.AddComponent<engine::Animator>();
    }
    engine::UiMotion* motion = object.GetComponent<engine::UiMotion>();
    if (motion == nullptr) {
        motion = &object.AddComponent<engine::UiMotion>();
    }
    for (const StateLook& look : looks) {
        animator->AddState(look.state, look.seconds, look.loop);
        // The state name ties the two components together, so both must get the same string and
        // length.
        motion->Set(look.state, {look.kind, look.seconds, look.offsetX, look.offsetY});
    }
    return *animator;
}

engine::Image& AddImage(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                        UiRect rect, engine::Color color, std::string sprite) {
    auto& image =
        rt.CreateObject(std::move(name), parent).AddComponent<engine::Image>(std::move(sprite));
    image.SetRect(rect);
    image.SetColor(color);
    image.SetRaycastTarget(false);
    return image;
}

void Style(engine::Text& text, UiRect rect, const TextStyle& style) {
    text.SetRect(rect);
    text.SetFontSize(style.fontSize);
    text.SetAlignment(style.alignment);
    text.SetBold(style.bold);
    text.SetColor(style.color);
    text.SetRaycastTarget(false);
}

engine::Text& AddText(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                      UiRect rect, const TextStyle& style, std::string text) {
    auto& label =
        rt.CreateObject(std::move(name), parent).AddComponent<engine::Text>(std::move(text));
    Style(label, rect, style);
    return label;
}

// All three rectangles are in canvas coordinates, not relative to the button: the pass button
// starts at x 16 and its icon at 26.
engine::Button& AddButton(engine::Runtime& rt, engine::SceneObject* parent, std::string name,
                          UiRect rect, engine::Color color, std::string sprite, UiRect iconRect,
                          std::string label, UiRect labelRect, const TextStyle& labelStyle) {
    auto& button = rt.CreateObject(std::move(name), parent).AddComponent<engine::Button>();
    button.SetRect(rect);
    button.SetColor(color);
    if (!sprite.empty()) {
        // Icon and label are children that ignore the pointer, so they do not take taps from the
        // button under them.
        AddImage(rt, &button.Object(), "Icon", iconRect, palette::Text, std::move(sprite));
    }
    if (!label.empty()) {
        AddText(rt, &button.Object(), "Label", labelRect, labelStyle, std::move(label));
    }
    return button;
}

}  // namespace game::layout
