/*
 * Puts a short-lived number or word on the canvas and takes it away again. SetText is the entry
 * point: it chooses a look from the status type, fills the label, lets PlaceOnScreen fit the
 * holder around it, starts the pop and schedules DeactiveText. That call empties the label and
 * hands the object back to its pool, so one object serves many texts in turn. BuildTemplate
 * assembles the object, and OnCreate looks up the parts that the other methods then use, each
 * behind a null check.
 */
#include "game/units/StatusText.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/UiMotion.h"
#include "game/board/GameBoard.h"
#include "game/presentation/HealthPips.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// SetText schedules and cancels the pending return under this name and DeactiveText cancels it
// too, so all of them must use the same string.
constexpr std::string_view kDeactivateCall = "DeactiveText";

constexpr engine::Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr engine::Color kHealGreen{0.25f, 0.95f, 0.3f, 1.0f};
constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr engine::Color kDamageOutline{0.78f, 0.04f, 0.04f, 1.0f};
constexpr engine::Color kDarkOutline{0.02f, 0.03f, 0.05f, 0.95f};

// The minus sign, not a hyphen: it is as wide as the plus.
constexpr std::string_view kMinus = "\u2212";

// The cell colours are see-through for the board; a word over it reads
// only when solid.
constexpr engine::Color Opaque(engine::Color c) {
    return {c.r, c.g, c.b, 1.0f};
}

struct Look {
    engine::Color color;
    float scale;
    engine::Color outline = kDarkOutline;
    float outlineWidth = StatusText::kWordOutline;
};

// The scale multiplies the template's font size: at 40, a critical amount gets 50, a plain one 40
// and a status word 22. Only Damage looks at assist and crit; the other kinds ignore both.
Look LookOf(StatusType type, bool assist, bool crit) {
    switch (type) {
        case StatusType::Damage: {
            // Numbers never take a side's colour: white on red hurts, green heals.
            const float scale = crit ? 1.25f : 1.0f;
            if (assist) {
                return {kHealGreen, scale, kDarkOutline, StatusText::kNumberOutline};
            }
            return {kWhite, scale, kDamageOutline, StatusText::kNumberOutline};
        }
        case StatusType::Weaken:
        case StatusType::Stun:
        case StatusType::Silence:
        case StatusType::Root:
            return {Opaque(GameBoard::CellCrowdControlColor()), StatusText::kWordScale};
        case StatusType::Shield:
        case StatusType::Empower:
        case StatusType::Reflect:
        case StatusType::Haste:
            return {Opaque(GameBoard::CellAssistColor()), StatusText::kWordScale};
        case StatusType::Blocked:
            return {kRed, StatusText::kBlockedScale};
        case StatusType::None:
            return {StatusText::ExpTextColor, StatusText::kExperienceScale};
    }
    return {kWhite, 1.0f};
}

// Empty text fails, and so does "-3" or "+2", so Signed cannot put a second sign before an amount
// that already has one.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
    // With an empty condition list, no parameter has to be set for Pop to fall back to Idle.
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
    // The label is skipped in case it sits on this same object; the first other widget becomes the
    // holder.
    for (engine::Widget* widget : Object().GetComponents<engine::Widget>()) {
        if (widget != text_) {
            holder_ = widget;
            break;
        }
    }
    if (text_ != nullptr) {
        // Taken once, before SetText changes the label's size. Scaling from the current size
        // instead would shrink a reused text each time: 40 to 22, then 22 to 12.
        defaultFontSize_ = static_cast<float>(text_->FontSize());
    }
}

void StatusText::SetText(std::string statusText, engine::Vec3 worldPosition, bool assist,
                         StatusType sType, ObjectPool* tPool, int spawns, bool crit) {
    using Raw = std::underlying_type_t<StatusType>;
    // Relies on None being the last enumerator. The check comes before any change, so a refused
    // call leaves the shown text and its pending return as they were.
    if (static_cast<Raw>(sType) > static_cast<Raw>(StatusType::None)) {
        throw std::invalid_argument("StatusText::SetText: sType " +
                                    std::to_string(static_cast<int>(sType)) +
                                    " is not a status type");
    }
    const Look look = LookOf(sType, assist, crit);
    if (text_ != nullptr) {
        text_->SetColor(look.color);
        text_->SetOutline(look.outline, look.outlineWidth);
        // Rounded to whole pixels and kept at 1 or more: 40 * 0.66 = 26.4 gives 26.
        text_->SetFontSize(
            std::max(1, static_cast<int>(std::lround(defaultFontSize_ * look.scale))));
        text_->SetText(Signed(std::move(statusText), sType, assist));
    }

    // Spawn 3 lands on the spot of spawn 0 again. A negative count leaves a remainder of 0, -1 or
    // -2 and stays centred.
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
    // Must follow the label's SetText and SetFontSize, because the holder is measured from both.
    PlaceOnScreen(worldPosition);

    if (popAnimation_ != nullptr) {
        popAnimation_->Play(kPopState);
    }
    // The pool is kept with its alive token, since the text waits before using it; DeactiveText
    // tests the reference first.
    textPool_ = tPool != nullptr ? engine::Ref<ObjectPool>(tPool, tPool->AliveToken())
                                 : engine::Ref<ObjectPool>();
    // A text shown again before it went back must not be taken away early.
    CancelCalls(kDeactivateCall);
    CallLater(std::string(kDeactivateCall), kShowSeconds, [this] { DeactiveText(); });
}

std::string StatusText::Signed(std::string statusText, StatusType sType, bool assist) {
    // A blow that did nothing stays a plain 0.
    if (sType != StatusType::Damage || !AllDigits(statusText) ||
        statusText.find_first_not_of('0') == std::string::npos) {
        return statusText;
    }
    return (assist ? std::string("+") : std::string(kMinus)) + statusText;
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
    // Over a unit the text rises above the unit's health bar; elsewhere it is
    // centred on the point.
    const UnitEntity* unit = nullptr;
    // The search begins at the parent and stops at the nearest ancestor that has a UnitEntity.
    for (const engine::SceneObject* up = Object().Parent(); up != nullptr && unit == nullptr;
         up = up->Parent()) {
        unit = up->GetComponent<UnitEntity>();
    }
    float headHeight = 0.0f;
    if (unit != nullptr) {
        const HealthPips* pips = runtime.FindComponent<HealthPips>();
        headHeight = pips != nullptr ? pips->HeadHeightOf(*unit) : HealthPips::HeadHeight(*unit);
    }
    const std::optional<engine::Vec3> point =
        HealthPips::CanvasPoint(runtime, worldPosition + engine::Vec3{0.0f, headHeight, 0.0f});
    // Without a canvas point the rects stay as they were, while SetText still plays the pop and
    // schedules the return.
    if (!point) {
        return;
    }
    const engine::UiRect size = text_ != nullptr
                                    ? FitRect(text_->GetText(), text_->FontSize())
                                    : (holder_ != nullptr ? holder_->Rect() : engine::UiRect{});
    // Over a unit the bottom edge is fixed and a larger font grows upwards. Elsewhere the middle
    // is fixed: a 72 by 64 text at (500, 300) gets left 464 and top 268.
    const float top = unit != nullptr ? HealthPips::TextBottom(point->y) - size.height
                                      : point->y - size.height * 0.5f;
    const engine::UiRect placed{point->x - size.width * 0.5f, top, size.width, size.height};
    // Canvas rects are absolute, so the label is given the holder's rect too.
    if (text_ != nullptr) {
        text_->SetRect(placed);
    }
    if (holder_ != nullptr) {
        holder_->SetRect(placed);
    }
}

// May also be called before the time is up; cancelling first keeps the old timer from cutting
// short the next text on this object. With no pool the label is emptied but the object stays
// active.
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
