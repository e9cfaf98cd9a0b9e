#include "game/turn/UnitTooltip.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/GameBoard.h"
#include "game/turn/MatchLayout.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
using engine::UiRect;

constexpr layout::TextStyle kNameStyle{18, engine::Text::Alignment::Left, true};
constexpr layout::TextStyle kHealthStyle{16, engine::Text::Alignment::Left, false,
                                         layout::palette::Muted};
// Above the match displays, below nothing that takes the pointer: the panel
// never takes it itself.
constexpr int kSortingOrder = 40;
// Farther than the board is wide.
constexpr float kRayBackOff = 50.0f;

// Inner rects relative to the panel's corner.
constexpr UiRect kStripe{0.0f, 0.0f, 5.0f, UnitTooltip::kPanel.height};
constexpr UiRect kName{14.0f, 6.0f, UnitTooltip::kPanel.width - 20.0f, 26.0f};
constexpr UiRect kHealth{14.0f, 32.0f, UnitTooltip::kPanel.width - 20.0f, 24.0f};

UiRect At(UiRect inner, float x, float y) {
    return {x + inner.x, y + inner.y, inner.width, inner.height};
}

// A unit that is falling has nothing left to tell.
bool Alive(const UnitEntity& unit) {
    const Health* health = unit.UnitHealth();
    return unit.Object().ActiveInHierarchy() && unit.IsAlive() && health != nullptr &&
           !health->IsDying() && !health->IsDead();
}
}  // namespace

UnitTooltip& UnitTooltip::Build(engine::Runtime& rt) {
    auto& holder = rt.CreateObject(kObjectName);
    holder.AddComponent<engine::Canvas>(kSortingOrder);
    auto& tooltip = holder.AddComponent<UnitTooltip>();
    tooltip.plate = &layout::AddImage(rt, &holder, "Panel", kPanel, layout::palette::Panel);
    engine::SceneObject& panel = tooltip.plate->Object();
    tooltip.stripe = &layout::AddImage(rt, &panel, "Team", kStripe, engine::Color::White());
    tooltip.nameText = &layout::AddText(rt, &panel, "Name", kName, kNameStyle);
    tooltip.healthText = &layout::AddText(rt, &panel, "Health", kHealth, kHealthStyle);
    // Placed beside the pointer, at any window shape.
    for (engine::Widget* widget :
         {static_cast<engine::Widget*>(tooltip.plate), static_cast<engine::Widget*>(tooltip.stripe),
          static_cast<engine::Widget*>(tooltip.nameText),
          static_cast<engine::Widget*>(tooltip.healthText)}) {
        widget->SetFollowsWorld(true);
    }
    panel.SetActive(false);
    return tooltip;
}

UnitTooltip* UnitTooltip::Find(engine::Runtime& rt) {
    engine::SceneObject* holder = rt.Find(kObjectName);
    return holder != nullptr ? holder->GetComponent<UnitTooltip>() : nullptr;
}

bool UnitTooltip::Showing() const {
    return plate != nullptr && plate->Object().ActiveSelf() && shown_.Get() != nullptr;
}

UiRect UnitTooltip::PanelRect() const {
    return plate != nullptr ? plate->Rect() : UiRect{};
}

void UnitTooltip::PointerMoved(engine::Vec3 screenPoint, bool overUi) {
    UnitEntity* unit = overUi ? nullptr : UnitAt(screenPoint);
    if (unit == nullptr) {
        Hide();
        return;
    }
    Show(*unit, screenPoint);
}

void UnitTooltip::PointerLeft() {
    Hide();
}

UnitEntity* UnitTooltip::UnitAt(engine::Vec3 screenPoint) const {
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    if (camera == nullptr) {
        return nullptr;
    }
    // The ray starts on the near plane, which may cut through the far row of
    // the board; a ray never sees a collider it starts in, so it starts well
    // behind the camera (the view is orthographic, so the point on screen is
    // the same). Stones in front hide the unit behind them, as for taps.
    engine::Ray ray = camera->ScreenPointToRay(screenPoint);
    ray.origin = ray.origin - ray.direction * kRayBackOff;
    const auto hit = GetRuntime().Physics().Raycast(ray, std::numeric_limits<float>::infinity(),
                                                    GameBoard::UnitAndBlockerMask);
    if (!hit || hit->collider == nullptr) {
        return nullptr;
    }
    UnitEntity* unit = hit->collider->Object().GetComponent<UnitEntity>();
    return unit != nullptr && Alive(*unit) ? unit : nullptr;
}

void UnitTooltip::Show(UnitEntity& unit, engine::Vec3 screenPoint) {
    if (plate == nullptr || nameText == nullptr || healthText == nullptr || stripe == nullptr) {
        return;
    }
    engine::Runtime& rt = GetRuntime();
    const float width = static_cast<float>(std::max(1, rt.ScreenWidth()));
    const float height = static_cast<float>(std::max(1, rt.ScreenHeight()));
    // Screen points run up from the bottom; the canvas runs down from the top
    // and stretches to the window.
    const float px = screenPoint.x * engine::kReferenceCanvasWidth / width;
    const float py = (height - screenPoint.y) * engine::kReferenceCanvasHeight / height;
    // Below and right of the pointer; flipped to the other side near an edge.
    float x = px + kOffset;
    float y = py + kOffset;
    if (x + kPanel.width > engine::kReferenceCanvasWidth) {
        x = px - kOffset - kPanel.width;
    }
    if (y + kPanel.height > engine::kReferenceCanvasHeight) {
        y = py - kOffset - kPanel.height;
    }
    x = std::clamp(x, 0.0f, engine::kReferenceCanvasWidth - kPanel.width);
    y = std::clamp(y, 0.0f, engine::kReferenceCanvasHeight - kPanel.height);
    plate->SetRect(At(kPanel, x, y));
    stripe->SetRect(At(kStripe, x, y));
    nameText->SetRect(At(kName, x, y));
    healthText->SetRect(At(kHealth, x, y));

    shown_ = unit.SelfRef<UnitEntity>();
    stripe->SetColor(
        Unit::TeamTint(rt, unit.Team() == UnitTeam::Purple ? UnitTeam::Purple : UnitTeam::Yellow));
    Refresh();
    plate->Object().SetActive(true);
}

void UnitTooltip::Hide() {
    shown_ = {};
    if (plate != nullptr) {
        plate->Object().SetActive(false);
    }
}

void UnitTooltip::Refresh() {
    UnitEntity* unit = shown_.Get();
    if (unit == nullptr) {
        return;
    }
    nameText->SetText(unit->Unit() != nullptr ? unit->Unit()->Name() : std::string());
    const Health* health = unit->UnitHealth();
    healthText->SetText(health != nullptr ? "Health " + std::to_string(health->CurrentHealth) +
                                                " / " + std::to_string(health->MaxHealth)
                                          : std::string());
}

void UnitTooltip::Update() {
    // Health changes and deaths while the pointer rests on a unit.
    UnitEntity* unit = shown_.Get();
    if (unit == nullptr) {
        if (plate != nullptr && plate->Object().ActiveSelf()) {
            Hide();
        }
        return;
    }
    if (!Alive(*unit)) {
        Hide();
        return;
    }
    Refresh();
}

}  // namespace game
