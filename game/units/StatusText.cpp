#include "game/units/StatusText.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/UiMotion.h"
#include "game/board/GameBoard.h"

namespace game {

namespace {

constexpr std::string_view kDeactivateCall = "DeactiveText";

constexpr engine::Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr engine::Color kGreen{0.0f, 1.0f, 0.0f, 1.0f};
constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr engine::Color kYellow{1.0f, 0.92f, 0.016f, 1.0f};

struct Look {
    engine::Color color;
    float scale;
};

Look LookOf(StatusType type, bool assist, bool crit) {
    switch (type) {
        case StatusType::Damage:
            if (crit) {
                return {assist ? kGreen : kRed, 1.25f};
            }
            return {assist ? kWhite : kYellow, 1.0f};
        case StatusType::Weaken:
        case StatusType::Stun:
        case StatusType::Silence:
        case StatusType::Root:
            return {GameBoard::CellCrowdControlColor(), 0.4f};
        case StatusType::Shield:
        case StatusType::Empower:
        case StatusType::Reflect:
        case StatusType::Haste:
            return {GameBoard::CellAssistColor(), 0.4f};
        case StatusType::Blocked:
            return {kRed, 0.5f};
        case StatusType::None:
            return {StatusText::ExpTextColor, 0.66f};
    }
    return {kWhite, 1.0f};
}

}  // namespace

void StatusText::BuildTemplate(engine::SceneObject& root) {
    auto& holder = root.AddComponent<engine::Widget>();
    holder.SetRect({0.0f, 0.0f, kHolderWidth, kHolderHeight});
    holder.SetRaycastTarget(false);
    holder.SetFollowsWorld(true);
    auto& pop = root.AddComponent<engine::Animator>();
    pop.AddState("Idle");
    pop.AddState(std::string(kPopState), kPopSeconds);
    pop.AddTransition(std::string(kPopState), "Idle", std::vector<engine::Animator::Condition>{},
                      true);
    // Scales up from the text's centre, overshoots and settles.
    root.AddComponent<engine::UiMotion>().Set(std::string(kPopState),
                                              {engine::UiMotion::Kind::Pop, kPopSeconds});
    root.AddComponent<StatusText>();

    engine::SceneObject& labelObject =
        root.GetRuntime().CreateObject(std::string(kLabelName), &root);
    auto& label = labelObject.AddComponent<engine::Text>();
    label.SetRect(holder.Rect());
    label.SetFontSize(kTemplateFontSize);
    label.SetAlignment(engine::Text::Alignment::Center);
    label.SetBold(true);
    label.SetRaycastTarget(false);
    label.SetFollowsWorld(true);
}

void StatusText::OnCreate() {
    text_ = Object().GetComponentInChildren<engine::Text>(true);
    popAnimation_ = Object().GetComponentInChildren<engine::Animator>(true);
    for (engine::Widget* widget : Object().GetComponents<engine::Widget>()) {
        if (widget != text_) {
            holder_ = widget;
            break;
        }
    }
    if (text_ != nullptr) {
        defaultFontSize_ = static_cast<float>(text_->FontSize());
    }
}

void StatusText::SetText(std::string statusText, engine::Vec3 worldPosition, bool assist,
                         StatusType sType, ObjectPool* tPool, int spawns, bool crit) {
    using Raw = std::underlying_type_t<StatusType>;
    if (static_cast<Raw>(sType) > static_cast<Raw>(StatusType::None)) {
        throw std::invalid_argument("StatusText::SetText: sType " +
                                    std::to_string(static_cast<int>(sType)) +
                                    " is not a status type");
    }
    const Look look = LookOf(sType, assist, crit);
    if (text_ != nullptr) {
        text_->SetColor(look.color);
        text_->SetFontSize(
            std::max(1, static_cast<int>(std::lround(defaultFontSize_ * look.scale))));
        text_->SetText(std::move(statusText));
    }

    switch (spawns % 3) {
        case 1:
            worldPosition.x += SpawnOffset;
            break;
        case 2:
            worldPosition.x -= SpawnOffset;
            break;
        default:
            break;
    }
    lastWorldPosition_ = worldPosition;
    PlaceOnScreen(worldPosition);

    if (popAnimation_ != nullptr) {
        popAnimation_->Play(kPopState);
    }
    textPool_ = tPool != nullptr ? engine::Ref<ObjectPool>(tPool, tPool->AliveToken())
                                 : engine::Ref<ObjectPool>();
    // A text shown again before it went back must not be taken away early.
    CancelCalls(kDeactivateCall);
    CallLater(std::string(kDeactivateCall), kShowSeconds, [this] { DeactiveText(); });
}

engine::UiRect StatusText::FitRect(std::string_view text, int fontSize) {
    std::size_t glyphs = 0;
    for (const char c : engine::StripRichText(text)) {
        // Continuation bytes of UTF-8 are not glyphs of their own.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
            ++glyphs;
        }
    }
    const auto size = static_cast<float>(fontSize);
    return {0.0f, 0.0f, static_cast<float>(glyphs) * size * kGlyphWidth + 2.0f * kPadding,
            size * kLineHeight + kPadding};
}

void StatusText::PlaceOnScreen(engine::Vec3 worldPosition) {
    engine::Runtime& runtime = GetRuntime();
    const engine::Camera* camera = engine::FindMainCamera(runtime);
    if (camera == nullptr) {
        return;
    }
    // Screen pixels run up from the bottom-left; the canvas runs down from the
    // top-left at the reference size.
    const engine::Vec3 screen = camera->WorldToScreenPoint(worldPosition);
    const engine::UiRect size = text_ != nullptr
                                    ? FitRect(text_->GetText(), text_->FontSize())
                                    : (holder_ != nullptr ? holder_->Rect() : engine::UiRect{});
    // The canvas rect that the window's mapping shows centred on that point.
    const engine::UiRect placed = engine::CanvasMapping::Of(runtime).RectCentredAt(
        screen.x, static_cast<float>(runtime.ScreenHeight()) - screen.y, size.width, size.height);
    // Canvas rects are absolute, so the label is given the holder's rect too.
    if (text_ != nullptr) {
        text_->SetRect(placed);
    }
    if (holder_ != nullptr) {
        holder_->SetRect(placed);
    }
}

void StatusText::DeactiveText() {
    CancelCalls(kDeactivateCall);
    if (text_ != nullptr) {
        text_->SetText({});
    }
    if (ObjectPool* pool = textPool_.Get()) {
        pool->Deactivate(Object());
    }
}

}  // namespace game
