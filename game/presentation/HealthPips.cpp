#include "game/presentation/HealthPips.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Image.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/turn/MatchScreens.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Without a body to measure, a bar sits about a unit's height up.
constexpr float kDefaultHeadHeight = 1.0f;

// Each part is a child of the bar's root, so hiding or destroying the root takes it along. It is
// no raycast target, so the bar does not catch clicks meant for the board.
engine::Image& AddPart(engine::Runtime& rt, engine::SceneObject& parent, const char* name,
                       engine::Color color) {
    auto& image = rt.CreateObject(name, &parent).AddComponent<engine::Image>();
    image.SetColor(color);
    image.SetRaycastTarget(false);
    // Placed from the unit's screen point each frame, at any window shape.
    image.SetFollowsWorld(true);
    return image;
}

}  // namespace

// Any team other than Purple gets the yellow colour.
engine::Color HealthPips::TeamColor(const UnitEntity& unit) {
    return GameBoard::TeamColor(
        unit.GetRuntime(), unit.Team() == UnitTeam::Purple ? UnitTeam::Purple : UnitTeam::Yellow);
}

bool HealthPips::LowHealthKing(const UnitEntity& unit) {
    const Health* health = unit.UnitHealth();
    if (health == nullptr || unit.Unit() == nullptr || unit.Unit()->Tier() != UnitTier::King) {
        return false;
    }
    // Zero health is left out, so a king that has fallen gives no warning. If the divisor were 3,
    // a maximum of 10 would count as low at 3 but not at 4.
    return health->CurrentHealth > 0 &&
           health->CurrentHealth * kLowHealthDivisor <= health->MaxHealth;
}

float HealthPips::HeadHeight(const UnitEntity& unit) {
    const float base = unit.GetTransform().Position().y;
    // Starts below zero so that a unit with no enabled mesh, or none reaching above its base,
    // falls back to the default height.
    float top = -1.0f;
    for (const engine::MeshRenderer* mesh :
         unit.Object().GetComponentsInChildren<engine::MeshRenderer>(false)) {
        if (!mesh->Enabled()) {
            continue;
        }
        const engine::Transform& t = mesh->GetTransform();
        // Takes the mesh as centred on its position, and the absolute value copes with a mirrored
        // scale. A mesh 1 high at y 1.5 over a base at 0.5 gives a top of 1.5.
        const float half = 0.5f * std::abs(mesh->Size().y * t.LossyScale().y);
        top = std::max(top, t.Position().y + half - base);
    }
    return top > 0.0f ? top : kDefaultHeadHeight;
}

std::optional<engine::Vec3> HealthPips::CanvasPoint(engine::Runtime& runtime, engine::Vec3 world) {
    return CanvasPoint(runtime, engine::FindMainCamera(runtime), world);
}

std::optional<engine::Vec3> HealthPips::CanvasPoint(const engine::Runtime& runtime,
                                                    const engine::Camera* camera,
                                                    engine::Vec3 world) {
    if (camera == nullptr) {
        return std::nullopt;
    }
    // Screen pixels run up from the bottom-left; the canvas runs down from the
    // top-left at the reference size.
    const engine::Vec3 screen = camera->WorldToScreenPoint(world);
    // Turns pixels into shares of the screen, then into canvas units. A point three quarters of
    // the way up the screen lands a quarter of the way down the canvas.
    return engine::Vec3{
        screen.x / static_cast<float>(runtime.ScreenWidth()) * engine::kReferenceCanvasWidth,
        (1.0f - screen.y / static_cast<float>(runtime.ScreenHeight())) *
            engine::kReferenceCanvasHeight,
        0.0f};
}

// The width grows by kPipWidth per health point within its limits, and a maximum below 1 counts as
// 1. The bar is centred on the head, with its bottom edge kHeadGap plus kBorder above it, so that
// the backing drawn round it ends exactly kHeadGap above the head.
engine::UiRect HealthPips::BarRect(engine::Vec3 canvasHead, int maxHealth) {
    const float width = std::clamp(static_cast<float>(std::max(maxHealth, 1)) * kPipWidth,
                                   kMinBarWidth, kMaxBarWidth);
    return {canvasHead.x - width * 0.5f, canvasHead.y - kHeadGap - kBorder - kBarHeight, width,
            kBarHeight};
}

// This is the top edge of the backing that Place draws round BarRect, less the text gap, so the
// two formulas have to change together.
float HealthPips::TextBottom(float canvasHeadY) {
    return canvasHeadY - kHeadGap - 2.0f * kBorder - kBarHeight - kTextGap;
}

// Prefers the height measured when the bar was made, so that a caller's position agrees with the
// bar; a unit without one is measured now.
float HealthPips::HeadHeightOf(const UnitEntity& unit) const {
    for (const Bar& bar : bars_) {
        if (bar.unit.Get() == &unit) {
            return bar.headHeight;
        }
    }
    return HeadHeight(unit);
}

engine::SceneObject* HealthPips::BarObject(const UnitEntity& unit) const {
    for (const Bar& bar : bars_) {
        if (bar.unit.Get() == &unit) {
            return bar.root.Get();
        }
    }
    return nullptr;
}

void HealthPips::Update() {
    Sync();
    // Placing a bar is for the eye alone: with nothing to see it, the render
    // hook does it before a drawn frame (and in a batch run never).
    if (!GetRuntime().Headless()) {
        Follow();
    }
}

void HealthPips::OnBeforeRender() {
    // The camera may have moved after this component's update in the tick.
    Follow();
}

void HealthPips::OnDestroy() {
    for (Bar& bar : bars_) {
        bar.healthToken.Unsubscribe();
    }
    bars_.clear();
}

void HealthPips::Sync() {
    const GameBoard* board = board_.Get();
    if (board == nullptr || board->IsDestroyed() || board->Object().IsDestroyed()) {
        // A search by name walks the whole scene: once, not every tick.
        engine::SceneObject* boardObject = GetRuntime().Find(GameBoard::kObjectName);
        GameBoard* found =
            boardObject != nullptr ? boardObject->GetComponent<GameBoard>() : nullptr;
        board_ = found != nullptr ? found->SelfRef<GameBoard>() : engine::Ref<GameBoard>{};
        board = found;
        // A new board may sit where the old one did: match it afresh.
        syncedBoard_ = nullptr;
    }
    // Nothing to do while the same board's units stand as they were, unless
    // a unit was passed over last time for what may come later.
    if (board != nullptr && board == syncedBoard_ &&
        board->Registry().UnitChanges() == syncedUnitChanges_ && !passedOver_) {
        return;
    }
    // Units of an earlier match are gone; so are their bars.
    std::erase_if(bars_, [](Bar& bar) {
        if (bar.unit.Get() != nullptr) {
            return false;
        }
        bar.healthToken.Unsubscribe();
        if (engine::SceneObject* root = bar.root.Get()) {
            root->Destroy();
        }
        return true;
    });
    syncedBoard_ = board;
    if (board == nullptr) {
        return;
    }
    syncedUnitChanges_ = board->Registry().UnitChanges();
    passedOver_ = false;
    // Bars are made in the registry's order, so the next bar in line usually
    // is the unit's; only a unit out of line is looked for among them all.
    std::size_t next = 0;
    for (UnitEntity* unit : board->Registry().AllUnits()) {
        if (unit == nullptr) {
            continue;
        }
        if (unit->IsDestroyed() || unit->UnitHealth() == nullptr) {
            passedOver_ = true;
            continue;
        }
        if (next < bars_.size() && bars_[next].unit.Get() == unit) {
            ++next;
            continue;
        }
        if (BarObject(*unit) != nullptr) {
            continue;
        }
        Refresh(Add(*unit));
    }
}

HealthPips::Bar& HealthPips::Add(UnitEntity& unit) {
    engine::Runtime& rt = GetRuntime();
    Bar bar;
    bar.unit = unit.SelfRef<UnitEntity>();
    auto& root = rt.CreateObject("Unit " + std::to_string(unit.UnitId()), &Object());
    bar.root = root.SelfRef();
    // The larger parts come first: the warning frame surrounds the backing, and the backing
    // surrounds the bar itself.
    bar.frame = &AddPart(rt, root, "Warning", Warning());
    bar.backing = &AddPart(rt, root, "Backing", Backing());
    // Drained pips under the fill: the empty part of the bar still reads as health.
    bar.drained = &AddPart(rt, root, "Drained", Drained());
    bar.fill = &AddPart(rt, root, "Fill", TeamColor(unit));
    // Measured once, so later changes to the unit's meshes do not move the bar.
    bar.headHeight = HeadHeight(unit);
    const engine::Ref<HealthPips> self = SelfRef<HealthPips>();
    const engine::Ref<UnitEntity> who = bar.unit;
    // Looks the bar up by unit when the event fires. The local bar is moved into bars_ below, so a
    // reference captured here would dangle.
    bar.healthToken = unit.UnitHealth()->HealthChangedEvent().Subscribe([self, who](Health&) {
        HealthPips* pips = self.Get();
        const UnitEntity* unitEntity = who.Get();
        if (pips == nullptr || unitEntity == nullptr) {
            return;
        }
        for (Bar& each : pips->bars_) {
            if (each.unit.Get() == unitEntity) {
                pips->Refresh(each);
            }
        }
    });
    bars_.push_back(std::move(bar));
    return bars_.back();
}

void HealthPips::Refresh(Bar& bar) {
    const UnitEntity* unit = bar.unit.Get();
    engine::SceneObject* root = bar.root.Get();
    if (unit == nullptr || root == nullptr) {
        return;
    }
    const Health& health = *unit->UnitHealth();
    // Healing past the maximum shows as a full bar; the end of the turn trims it.
    const int max = std::max(health.MaxHealth, 1);
    const int current = std::clamp(health.CurrentHealth, 0, max);
    bar.fill->SetFillAmount(static_cast<float>(current) / static_cast<float>(max));
    bar.low = LowHealthKing(*unit);
    bar.frame->Object().SetActive(bar.low);

    if (bar.maxHealth != max) {
        bar.maxHealth = max;
        for (engine::Image* tick : bar.ticks) {
            tick->Object().Destroy();
        }
        bar.ticks.clear();
        if (max <= kMaxPips) {
            for (int i = 1; i < max; ++i) {
                bar.ticks.push_back(&AddPart(GetRuntime(), *root, "Tick", Backing()));
            }
        }
    }
    if (!GetRuntime().Headless()) {
        Place(bar, engine::FindMainCamera(GetRuntime()));
    }
}

void HealthPips::Follow() {
    // Finding the camera walks every component: once for all the bars.
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    for (Bar& bar : bars_) {
        Place(bar, camera);
    }
}

void HealthPips::Place(Bar& bar, const engine::Camera* camera) {
    const UnitEntity* unit = bar.unit.Get();
    engine::SceneObject* root = bar.root.Get();
    if (unit == nullptr || root == nullptr) {
        return;
    }
    const Health* health = unit->UnitHealth();
    const bool shown = health != nullptr && unit->Object().ActiveInHierarchy() &&
                       !health->IsDying() && !health->IsDead();
    const std::optional<engine::Vec3> head =
        shown ? CanvasPoint(
                    GetRuntime(), camera,
                    unit->GetTransform().Position() + engine::Vec3{0.0f, bar.headHeight, 0.0f})
              : std::nullopt;
    // A hidden or dying unit and a missing camera both leave head empty, so this one test hides
    // the bar and shows it again once they no longer apply.
    root->SetActive(head.has_value());
    if (!head) {
        return;
    }
    const engine::UiRect inner = BarRect(*head, bar.maxHealth);
    const auto grow = [](engine::UiRect r, float by) {
        return engine::UiRect{r.x - by, r.y - by, r.width + 2.0f * by, r.height + 2.0f * by};
    };
    const engine::UiRect framed = grow(inner, kBorder);
    bar.backing->SetRect(framed);
    bar.fill->SetRect(inner);
    bar.drained->SetRect(inner);
    const float step = inner.width / static_cast<float>(std::max(bar.maxHealth, 1));
    for (std::size_t i = 0; i < bar.ticks.size(); ++i) {
        // A bar 40 wide with a maximum of 4 has a step of 10 and marks at 10, 20 and 30 from its
        // left edge, each one unit wide and centred on its boundary.
        const float x = inner.x + step * static_cast<float>(i + 1);
        bar.ticks[i]->SetRect({x - 0.5f, inner.y, 1.0f, inner.height});
    }
    if (bar.low) {
        bar.frame->SetRect(grow(framed, kWarningBorder));
        // A slow pulse on real time: the play-out's slowed clock must not
        // freeze the warning.
        const double t = GetRuntime().Time().UnscaledTime();
        // Maps the sine from -1..1 to 0..1, so the alpha below swings between 0.55 and 1 and the
        // frame never fades out entirely.
        const float wave =
            0.5f +
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * t / kWarningPulseSeconds));
        engine::Color c = Warning();
        c.a = 0.55f + 0.45f * wave;
        bar.frame->SetColor(c);
    }
}

}  // namespace game
