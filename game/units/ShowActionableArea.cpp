/*
 * Turns a pattern of marked squares into board cells and decides for each whether the action can
 * reach it. GetWorldCoordinates drives the work: DirectionsToCells yields offsets, TargetPoint and
 * CellAtPoint find the cell under each one, and Blocked judges it from physics hits and turn
 * state. The result then either colours the cells through SetActiveCell or fills the affected
 * lists. The unit on the start transform, if there is one, supplies the team and turn state for
 * these checks. In the tutorial a show is repeated one tick later by a routine that holds only a
 * weak token to this instance.
 */
#include "game/units/ShowActionableArea.h"

#include <algorithm>
#include <span>

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Animator.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateCell.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Small enough that a probe never reaches a neighbouring cell across the gap.
constexpr float kCellProbeRadius = 0.1f;

// A linear search is enough here: one pass adds at most one entry per pattern square.
template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

UnitEntity* UnitOf(const engine::Collider& collider) {
    return collider.Object().GetComponentInParent<UnitEntity>();
}

}  // namespace

// Both patterns are copied, so the caller may drop its own, but the board and the start transform
// are only referred to and must outlive this object. The centre comes from integer division: 15
// columns and 9 rows give column 7, row 4.
ShowActionableArea::ShowActionableArea(GameBoard& board, engine::Transform& startTransform,
                                       const Pattern& actionableArea, ActionType actionType,
                                       bool occludeArea, bool targetOnly, UnitTeam team,
                                       const Pattern* areaOfEffectPreview, bool ignoreTarget)
    : board_(board),
      startTransform_(&startTransform),
      actionableArea_(actionableArea),
      centerCell_{Pattern::kColumns / 2, Pattern::kRows / 2},
      actionType_(actionType),
      occludeArea_(occludeArea),
      targetOnly_(targetOnly),
      team_(team),
      areaOfEffectPreview_(areaOfEffectPreview ? std::optional<Pattern>(*areaOfEffectPreview)
                                               : std::nullopt),
      ignoreTarget_(ignoreTarget),
      alive_(std::make_shared<ShowActionableArea*>(this)) {
    // The first pass runs as if nobody stood on the start, so the unit's own
    // turn state does not shape it.
    GetWorldCoordinates(false, false, false);
    // Set only after the first pass, which therefore skips the checks on the side having played
    // and the unit having triggered. If the start object carries no unit, the ref stays empty and
    // later passes skip them too.
    if (UnitEntity* unit = startTransform.Object().GetComponent<UnitEntity>()) {
        myUnitEntity_ = unit->SelfRef<UnitEntity>();
    }
}

// The alive_ token is the last member and so is destroyed first, which expires the weak token of a
// pending re-show.
ShowActionableArea::~ShowActionableArea() = default;

std::vector<RowElement> ShowActionableArea::GetDirectionsToCells(const Pattern& area) const {
    Directions directions;
    const std::size_t count = DirectionsToCells(area, directions);
    return {directions.begin(), directions.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Writes into a fixed array with one slot per pattern square, so it cannot overflow and needs no
// allocation. Only the first count entries are valid; the rest must not be read.
std::size_t ShowActionableArea::DirectionsToCells(const Pattern& area, Directions& out) const {
    std::size_t count = 0;
    for (int i = 0; i < Pattern::kRows; ++i) {
        for (int j = 0; j < Pattern::kColumns; ++j) {
            if (!area.At(i, j)) {
                continue;
            }
            // A move onto the square the unit already holds is no move.
            if (actionType_ == ActionType::Move && i == centerCell_.SecondItem &&
                j == centerCell_.FirstItem) {
                continue;
            }
            // Offsets are centre minus index, so higher columns point towards -z and higher rows
            // towards -x. With the centre at column 7, row 4, a mark at column 9, row 3 gives {-2,
            // 1}: two cells along -z and one along +x.
            out[count++] = {centerCell_.FirstItem - j, centerCell_.SecondItem - i};
        }
    }
    return count;
}

engine::Vec3 ShowActionableArea::TargetPoint(engine::Vec3 origin, RowElement offset) {
    return origin +
           static_cast<float>(offset.FirstItem) * engine::Vec3{0, 0, GameBoard::CellPitch} +
           static_cast<float>(offset.SecondItem) * engine::Vec3{GameBoard::CellPitch, 0, 0};
}

Cell* ShowActionableArea::CellAtPoint(engine::Vec3 point) const {
    engine::Collider* found = board_.GetRuntime().Physics().FirstOverlap(point, kCellProbeRadius,
                                                                         GameBoard::CellLayerMask);
    return found == nullptr ? nullptr : found->Object().GetComponentInParent<Cell>();
}

Cell* ShowActionableArea::CellAtOffset(RowElement offset) const {
    return CellAtPoint(TargetPoint(StartTransform().Position(), offset));
}

// Clears the whole board, not just this pattern, because highlights of another selection may lie
// outside it. The animator state is set on every cell that has an area animator, but Play is
// called only where the cell is active in the hierarchy.
void ShowActionableArea::ResetCells() {
    for (Cell* cell : board_.Cells()) {
        if (cell == nullptr) {
            continue;
        }
        if (engine::SceneObject* highlight = cell->ActiveCell()) {
            highlight->SetActive(false);
        }
        if (engine::Animator* area = cell->AreaAnimator()) {
            area->SetInteger(engine::Animator::kStateParameter, -2);
            if (cell->Object().ActiveInHierarchy()) {
                area->Play("Default");
            }
        }
    }
}

// Without a unit of our own nobody counts as a friend, so every unit then holds its cell.
bool ShowActionableArea::MovingFriend(const UnitEntity& unit) const {
    const UnitEntity* me = MyUnitEntity();
    return me != nullptr && unit.Team() == me->Team() && unit.MovePending;
}

// The tests on cooldown and turn state come first and block every cell alike, whatever the action.
// After them the action type picks the rule: the first group reads the ray's hits, while moves
// read either the ray or a probe at the target. The argument u is the unit on the target cell and
// may be null.
bool ShowActionableArea::Blocked(const std::vector<engine::RaycastHit>& hits, engine::Vec3 target,
                                 const UnitEntity* u, bool onCooldown) const {
    const UnitEntity* me = MyUnitEntity();
    const LocalSide& side = board_.Side();
    if (onCooldown) {
        return true;
    }
    if (side.HasPlayed && me != nullptr && me->Team() == side.MyTeam) {
        return true;
    }
    if (me != nullptr && me->UnitTriggered) {
        return true;
    }
    switch (actionType_) {
        case ActionType::Attack:
        case ActionType::Assist:
        case ActionType::CrowdControl:
        case ActionType::None: {
            // A blocker on the line stops these actions even when occludeArea_ is off; that flag
            // only decides whether units in between count.
            for (const engine::RaycastHit& hit : hits) {
                if (hit.collider->Object().Layer() == GameBoard::BlockerLayer) {
                    return true;
                }
            }
            // The ray reaches into the target's own unit, so with a unit there
            // one hit is the target itself; anything more lies in between.
            if (hits.size() > 1 && occludeArea_) {
                return true;
            }
            // With an empty target cell, even a single hit must lie on the way. So one hit passes
            // when a unit stands on the target, while two hits, or one hit before an empty cell,
            // block.
            if (hits.size() == 1 && occludeArea_ && u == nullptr) {
                return true;
            }
            return targetOnly_ && u == nullptr;
        }
        case ActionType::Move:
        case ActionType::LightMove: {
            // An occluded move needs a clear path: each hit along the ray must belong to a friend
            // about to leave. A collider without a unit, such as a plain blocker, ends it too.
            if (occludeArea_) {
                for (const engine::RaycastHit& hit : hits) {
                    const UnitEntity* hitUnit = UnitOf(*hit.collider);
                    if (hitUnit == nullptr || !MovingFriend(*hitUnit)) {
                        return true;
                    }
                }
                return false;
            }
            // Without occlusion the path is ignored and only the landing spot counts. Whatever
            // touches it must be the cell's own unit u and a friend about to leave; a different
            // unit reaching into the probe blocks the move.
            board_.GetRuntime().Physics().OverlapSphere(target, kCellProbeRadius,
                                                        GameBoard::UnitAndBlockerMask, touching_);
            for (const engine::Collider* collider : touching_) {
                const UnitEntity* touched = UnitOf(*collider);
                if (touched == nullptr || touched != u || !MovingFriend(*touched)) {
                    return true;
                }
            }
            return false;
        }
    }
    // Each listed case returns by itself, so this is reached only for a value the switch does not
    // name, which counts as blocked.
    return true;
}

// Fades targets that are in reach but on the wrong side for the action: own units for Attack and
// CrowdControl, opposing ones for Assist. The unit itself and friends about to move are not faded
// for attacks. Only a show asks this, so a query that fills the lists can still return such units.
bool ShowActionableArea::FriendOrFoeFade(const UnitEntity* u) const {
    const UnitEntity* me = MyUnitEntity();
    if (u == nullptr || me == nullptr) {
        return false;
    }
    switch (actionType_) {
        case ActionType::Attack:
        case ActionType::CrowdControl:
            return u != me && u->Team() == me->Team() && !u->MovePending;
        case ActionType::Assist:
            return u->Team() != me->Team();
        case ActionType::Move:
        case ActionType::LightMove:
        case ActionType::None:
            break;
    }
    return false;
}

void ShowActionableArea::GetWorldCoordinates(bool show, bool accumulatedAverage, bool onCooldown) {
    UnitEntity* me = MyUnitEntity();
    const bool tutorial = board_.TutorialInProgress && me != nullptr;
    // The tutorial moves things around right after a selection; show again
    // once they have settled.
    if (show && !delayedRunning_ && tutorial) {
        delayedRunning_ = true;
        DelayedShow(true, accumulatedAverage, onCooldown);
    }

    Directions directions;
    const std::size_t directionCount = DirectionsToCells(actionableArea_, directions);
    const std::span<const RowElement> offsets(directions.data(), directionCount);
    // This also happens on a show, which then adds nothing: after a show without accumulation both
    // lists are empty, so query again before reading them.
    if (!accumulatedAverage) {
        affectedCells_.clear();
        affectedUnits_.clear();
    }
    // Growing one step at a time costs an allocation per doubling.
    affectedCells_.reserve(affectedCells_.size() + offsets.size());
    affectedUnits_.reserve(affectedUnits_.size() + offsets.size());
    // Old highlights must go before the loop paints new ones; clearing later would switch off what
    // this pass has just shown.
    if (show && board_.Registry().Exists()) {
        ResetCells();
    }

    const engine::PhysicsWorld& physics = board_.GetRuntime().Physics();
    const engine::Vec3 origin = StartTransform().Position();
    std::vector<engine::RaycastHit>& hits = hits_;
    // Room for the hits of a long ray at once rather than by doublings.
    if (hits.capacity() == 0) {
        hits.reserve(8);
    }
    for (const RowElement& offset : offsets) {
        const engine::Vec3 target = TargetPoint(origin, offset);
        const engine::Vec3 toTarget = target - origin;
        // The ray ends at the target point itself, so units behind the target do not count as
        // hits.
        physics.RaycastAll(origin, toTarget, toTarget.Magnitude(), GameBoard::UnitAndBlockerMask,
                           hits);
        Cell* cell = CellAtPoint(target);
        // Marked squares often fall outside the board, and those are simply skipped.
        if (cell == nullptr) {
            continue;
        }
        UnitEntity* u = cell->MyUnit();
        const bool blocked = Blocked(hits, target, u, onCooldown);

        bool faded = blocked;
        // In the tutorial the allowed cell replaces the blocking result: each other cell fades,
        // and the allowed one stays bright unless the friend-or-foe test below fades it.
        if (show && tutorial) {
            faded = cell->TransformId() != board_.TutorialAllowedCell;
        }
        if (show && !faded) {
            faded = FriendOrFoeFade(u);
        }

        if (show) {
            SetActiveCell(*cell, faded);
        } else if (!blocked) {
            // Accumulating passes can reach the same cell or unit again, and each is listed once
            // so that callers do not count it twice.
            if (u != nullptr && !Contains(affectedUnits_, u)) {
                affectedUnits_.push_back(u);
            }
            if (!Contains(affectedCells_, cell)) {
                affectedCells_.push_back(cell);
            }
        }
    }
}

// Colours one cell of the reach and, when it is not faded, lays the area-of-effect preview around
// it. The preview is centred on this cell, not on the start transform.
void ShowActionableArea::SetActiveCell(Cell& cell, bool faded) {
    const engine::Color actionColor = GameBoard::ActionColor(board_.GetRuntime(), actionType_);
    SetCellColor(actionColor, cell, faded, false);
    if (engine::SceneObject* highlight = cell.ActiveCell()) {
        highlight->SetActive(true);
    }
    if (!areaOfEffectPreview_ || faded) {
        return;
    }
    const engine::Vec3 center = cell.GetTransform().Position();
    Directions directions;
    // The action type still applies here, so for Move the preview's own centre square is left out
    // as well.
    const std::size_t directionCount = DirectionsToCells(*areaOfEffectPreview_, directions);
    for (const RowElement& offset :
         std::span<const RowElement>(directions.data(), directionCount)) {
        Cell* other = CellAtPoint(TargetPoint(center, offset));
        if (other == nullptr || AoeSelf(other->GetTransform())) {
            continue;
        }
        // The marker has no fade of its own: the cell's feedback lets it go
        // when the selection ends.
        if (AnimateCell* feedback = other->Feedback()) {
            feedback->ListenForDeselect();
        }
        SetCellColor(actionColor, *other, false, true);
    }
}

// With ignoreTarget_ set, or without an owning unit, no cell is left out of the preview.
bool ShowActionableArea::AoeSelf(const engine::Transform& t) const {
    const UnitEntity* me = MyUnitEntity();
    if (ignoreTarget_ || me == nullptr) {
        return false;
    }
    const Cell* myCell = me->MyCell();
    return myCell != nullptr && &myCell->GetTransform() == &t;
}

void ShowActionableArea::SetCellColor(engine::Color actionColor, Cell& cell, bool faded, bool aoe) {
    engine::Animator* highlightAnimator = cell.HighLightAnimator();
    // The animator goes back to its default before the target mark may be set below, so a mark
    // from an earlier call does not linger on a cell that no longer earns one.
    if (highlightAnimator != nullptr) {
        highlightAnimator->Play("Default");
    }
    const engine::Color rgba = LevelOfFade(actionColor, faded);

    bool mark = false;
    if (const UnitEntity* u = cell.MyUnit()) {
        // An occupied cell is marked when it lies at the start position, when it holds a unit of
        // our team and the action is Assist, or when it holds an opposing unit and the action is
        // anything else. An empty cell gets no mark.
        if (engine::Vec3::ApproxEqual(cell.GetTransform().Position(),
                                      StartTransform().Position())) {
            mark = true;
        } else if (u->Team() == team_) {
            mark = actionType_ == ActionType::Assist;
        } else {
            mark = actionType_ != ActionType::Assist;
        }
    }
    if (mark && !aoe && !faded && highlightAnimator != nullptr) {
        highlightAnimator->SetInteger(engine::Animator::kStateParameter, 0);
    }

    // A preview touches only the area marker and its animator and returns early, so the highlight
    // colour, TargetColor and Faded keep what the reach itself gave the cell.
    if (aoe) {
        if (engine::SpriteRenderer* marker = cell.AreaIndicator()) {
            marker->SetColor(rgba);
        }
        if (engine::Animator* area = cell.AreaAnimator()) {
            const LocalSide& side = board_.Side();
            // Our own preview waits while we still plan; the opponent's shows at once.
            const int state = team_ == side.MyTeam ? (side.HasPlayed ? 1 : 0) : 1;
            area->SetInteger(engine::Animator::kStateParameter, state);
        }
        return;
    }
    if (engine::SpriteRenderer* renderer = cell.HighLightRenderer()) {
        renderer->SetColor(rgba);
    }
    // The cell keeps the final colour and the fade state next to the renderer, so both must change
    // together with it.
    cell.TargetColor = rgba;
    cell.Faded = faded;
}

// A ghost keeps its hue and loses only alpha: an alpha of 1 becomes 0.4, or 0.125 when faded. Our
// own reach while still planning is darkened in all four channels, so {1, 0.5, 0, 1} becomes {0.9,
// 0.45, 0, 0.9}, or {0.25, 0.125, 0, 0.25} when faded.
engine::Color ShowActionableArea::LevelOfFade(engine::Color rgba, bool faded) const {
    const float m = faded ? 0.25f : 0.9f;
    const float k = faded ? 0.125f : 0.4f;
    const LocalSide& side = board_.Side();
    // The opponent's reach, or ours once planned, is shown as a ghost.
    if (team_ != side.MyTeam || side.HasPlayed) {
        return rgba.WithAlpha(rgba.a * k);
    }
    return {rgba.r * m, rgba.g * m, rgba.b * m, rgba.a * m};
}

void ShowActionableArea::DelayedShow(bool show, bool accumulatedAverage, bool onCooldown) {
    const engine::RoutineHandle handle =
        board_.StartRoutine(DelayedShowRoutine(alive_, show, accumulatedAverage, onCooldown));
    if (!handle.IsRunning()) {
        // The board could not host it; let a later show try again.
        delayedRunning_ = false;
    }
}

// Static and given a weak token instead of this, because the board runs the routine and the area
// may be destroyed before the next tick.
engine::Routine ShowActionableArea::DelayedShowRoutine(std::weak_ptr<ShowActionableArea*> alive,
                                                       bool show, bool accumulatedAverage,
                                                       bool onCooldown) {
    co_await engine::NextTick{};
    // Locked only after the wait: a lock taken earlier would keep the token from expiring and hide
    // that the area is gone.
    const std::shared_ptr<ShowActionableArea*> self = alive.lock();
    if (!self) {
        co_return;
    }
    ShowActionableArea& area = **self;
    area.GetWorldCoordinates(show, accumulatedAverage, onCooldown);
    // Lowered last, so the pass above still sees a running re-show; from here on a new show may
    // schedule one again.
    area.delayedRunning_ = false;
}

}  // namespace game
