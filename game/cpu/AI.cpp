/*
 * Plans actions for one side's units, at most one per call, by working down a ladder: flee a stone
 * warning, attack, flee an enemy's reach, assist, then move anywhere. Each rung shuffles the units
 * and their abilities, works out the area every candidate ability reaches, and triggers the first
 * one that passes its check. Areas come from a map of the board, or from kept physics areas where
 * the map cannot answer; both hold only while a snapshot of the colliders stays the same, so it is
 * compared before areas are read. Initialize must come before planning, and ClearTemporary between
 * planning phases, because units that acted and cells already chosen are remembered until then.
 */
#include "game/cpu/AI.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Physics.h"
#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Health.h"
#include "game/units/Modifiers.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// A unit without a Health counts as 0, so PlanOne drops it from the side's own list and the danger
// search ignores it as an enemy.
int HealthOf(const UnitEntity& unit) {
    const Health* health = unit.UnitHealth();
    return health != nullptr ? health->CurrentHealth : 0;
}

bool IsMoveType(ActionType type) {
    return type == ActionType::Move || type == ActionType::LightMove;
}

// Only a unit that can step away this turn is worth moving out of reach.
bool CanMoveNow(const UnitEntity& unit) {
    return std::any_of(unit.Abilities().begin(), unit.Abilities().end(), [](AbilityEntity* a) {
        // This is the counterpart of the cooldown test in CheckFor: a unit that passes here owns a
        // move which CheckFor will be willing to try.
        return a != nullptr && a->Ability() != nullptr && IsMoveType(a->Ability()->ActionType()) &&
               a->CurrentCooldown() <= 0;
    });
}

// A cell that has no warning object counts as not warned.
bool Warned(const Cell& cell) {
    const engine::SceneObject* warning = cell.StoneWarning();
    return warning != nullptr && warning->ActiveSelf();
}

// Distances are only compared with each other, so the squares give the same order without a root.
float SqrDistance(engine::Vec3 a, engine::Vec3 b) {
    return (a - b).SqrMagnitude();
}

// Keeps the order of the references and skips those whose unit is gone. Clearing instead of
// building a new vector lets the member buffers reuse their storage from one check to the next.
void LiveInto(const std::vector<engine::Ref<UnitEntity>>& refs, std::vector<UnitEntity*>& out) {
    out.clear();
    for (const auto& ref : refs) {
        if (UnitEntity* u = ref.Get()) {
            out.push_back(u);
        }
    }
}

std::vector<UnitEntity*> Live(const std::vector<engine::Ref<UnitEntity>>& refs) {
    std::vector<UnitEntity*> out;
    LiveInto(refs, out);
    return out;
}

// Being noreturn, it can stand after a switch in a function that returns a value, which needs no
// dummy return there.
[[noreturn]] void BadCheckType() {
    throw std::invalid_argument("checkType");
}

}  // namespace

AI::AI() = default;
AI::~AI() = default;

// The area an ability reaches from where its unit stands, blind to teams.
void AI::AreaOf(UnitEntity& unit, const Ability& ability, Reach& out) const {
    Reached(unit.GetTransform(), ability.TargetableArea(), ability.ActionType(),
            ability.OccludeArea(), ability.TargetOnly(), out);
}

// Patterns lie on the board as Yellow sees it, so an area lists the squares
// towards Purple's back row first, and the attacks take the first cell or
// line that reaches a foe. On Purple that walk starts at its own back; on
// Yellow the list is walked from the other end, the same order turned about
// the board's centre, so that both sides choose alike on mirrored boards
// instead of Yellow always looking from the front.
void AI::InOwnOrder(Reach& area) const {
    if (team_ != UnitTeam::Yellow) {
        return;
    }
    // Only the first cellCount entries are turned round, so A B C becomes C B A. Reversing the
    // whole container would bring entries beyond the count to the front.
    std::reverse(area.cells.begin(),
                 std::next(area.cells.begin(), static_cast<std::ptrdiff_t>(area.cellCount)));
    std::reverse(area.units.begin(),
                 std::next(area.units.begin(), static_cast<std::ptrdiff_t>(area.unitCount)));
}

// The splash is centred on the cell and is neither occluded nor limited to targets, whatever the
// ability itself asks for.
void AI::SplashAt(Cell& cell, const AreaOfEffectModifier& aoe, ActionType type, Reach& out) const {
    Reached(cell.GetTransform(), aoe.AreaOfEffect(), type, false, false, out);
}

void AI::Reached(engine::Transform& from, const Pattern& pattern, ActionType type, bool occlude,
                 bool targetOnly, Reach& out) const {
    // The map answers first. If it is not ready, or the position has no place on it (a negative
    // index), the area is built through the physics instead; either way the result lands in out.
    if (map_.Ready()) {
        const int place = map_.PlaceAt(from.Position());
        if (place >= 0) {
            map_.ReachFrom(place, map_.OffsetsOf(pattern, type == ActionType::Move), type, occlude,
                           targetOnly, out);
            return;
        }
    }
    const ShowActionableArea& area = Kept(from, pattern, type, occlude, targetOnly);
    out.Assign(area.AffectedCells(), area.AffectedUnits());
}

// Each kept area sits behind its own pointer, so the returned reference survives kept_ growing. It
// ends when kept_ is cleared, so callers copy what they need at once, as Reached does with Assign.
const ShowActionableArea& AI::Kept(engine::Transform& from, const Pattern& pattern, ActionType type,
                                   bool occlude, bool targetOnly) const {
    const engine::Vec3 p = from.Position();
    // Packs the bits of two floats into one integer, the first in the high half: pair(1.0f, 0.0f)
    // is 0x3F80000000000000. Comparing bits means that 0.0 and -0.0 count as different positions,
    // which costs a rebuilt area but never gives a wrong match.
    const auto pair = [](float a, float b) {
        return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(a)) << 32 |
               std::bit_cast<std::uint32_t>(b);
    };
    const std::uint64_t position[2] = {pair(p.x, p.y), pair(p.z, 0.0f)};
    for (const KeptArea& k : kept_) {
        // The transform and the pattern are matched by address, not by content, and the position
        // is part of the key so that a unit that has moved does not get its old area.
        if (k.from == &from && k.pattern == &pattern && k.type == type && k.occlude == occlude &&
            k.targetOnly == targetOnly && k.fromPosition[0] == position[0] &&
            k.fromPosition[1] == position[1]) {
            return *k.area;
        }
    }
    auto area = std::make_unique<ShowActionableArea>(*gameBoard_, from, pattern, type, occlude,
                                                     targetOnly, UnitTeam::None, nullptr, false);
    kept_.push_back(KeptArea{
        &from, {position[0], position[1]}, &pattern, type, occlude, targetOnly, std::move(area)});
    return *kept_.back().area;
}

// Everything an area reads comes through the colliders of the cells, the
// units and the stones; while those stand as they did, kept areas hold.
void AI::ForgetAreasIfTheBoardChanged() const {
    // AppendState adds to what is there, so without this clear the snapshot would grow on each
    // call and never equal the kept one.
    board_.clear();
    GetRuntime().Physics().AppendState(
        GameBoard::CellLayerMask | GameBoard::UnitLayerMask | GameBoard::BlockerLayerMask, board_);
    // This is where the map is read, so a changed snapshot renews the map and the kept areas
    // together. The swap makes the new snapshot the kept one and leaves the old buffer for the
    // next call to refill.
    if (board_ != keptBoard_) {
        kept_.clear();
        keptBoard_.swap(board_);
        map_.Read(*gameBoard_);
    }
}

// Takes over a new army and board and drops everything remembered about the previous ones. Null
// units are skipped. Until this has run there is no board, and PlanOne answers false.
void AI::Initialize(const std::vector<UnitEntity*>& units, GameBoard& gameBoard) {
    map_.Forget();
    kept_.clear();
    keptBoard_.clear();
    myUnits_.clear();
    supportUnits_.clear();
    cellsBeingMovedTo_.clear();
    unitEntitiesWhoActed_.clear();
    for (UnitEntity* unit : units) {
        if (unit == nullptr) {
            continue;
        }
        myUnits_.push_back(unit->SelfRef<UnitEntity>());
        // A unit with neither an Attack nor a CrowdControl ability is a supporter, which includes
        // a unit with no abilities at all. MoveCheck uses this to keep supporters near the leader
        // instead of sending them at the enemy King.
        const bool fights =
            std::any_of(unit->Abilities().begin(), unit->Abilities().end(), [](AbilityEntity* a) {
                const ActionType t = a->Ability()->ActionType();
                return t == ActionType::Attack || t == ActionType::CrowdControl;
            });
        if (!fights) {
            supportUnits_.push_back(unit->SelfRef<UnitEntity>());
        }
    }
    gameBoard_ = &gameBoard;
    // These are percentages, compared with Draw(100) in PlanOne.
    aggressiveVariance_ = kAggressiveVariance;
    defensiveVariance_ = kDefensiveVariance;
    assistiveVariance_ = kAssistiveVariance;
}

// When Purple finds nothing to do, an empty action is recorded in place of a real one. If the
// component is inactive or has no board, not even that is recorded.
void AI::PlayTurn() {
    if (!IsActiveAndEnabled() || gameBoard_ == nullptr) {
        return;
    }
    if (!PlanOne() && match_ != nullptr && team_ == UnitTeam::Purple) {
        match_->AddEmptyCpuAction();
    }
}

// Returns true at the first rung that triggers an ability. Draw(100) gives 0 to 99, so a variance
// of 70 would let a rung through on 0 to 69, that is 70 times in 100. A rung that passes its draw
// but finds no action falls through to the next.
bool AI::PlanOne() {
    if (!IsActiveAndEnabled() || gameBoard_ == nullptr) {
        return false;
    }
    // The null test comes first because HealthOf needs a living object. Removal keeps the order,
    // so the front of the list, which MoveCheck takes as the leader, passes to the next survivor.
    std::erase_if(myUnits_, [](const engine::Ref<UnitEntity>& ref) {
        return ref.Get() == nullptr || HealthOf(*ref) <= 0;
    });

    bool inWarningCell = false;
    FindUnitsInDanger(inWarningCell, danger_);
    const std::vector<UnitEntity*>& unitsInDanger = danger_;
    // No draw guards this rung: a unit under a stone warning tries to leave before anything else
    // is considered.
    if (inWarningCell && CheckFor(CheckType::Move, &unitsInDanger)) {
        return true;
    }
    if (Draw(100) < aggressiveVariance_ && CheckFor(CheckType::Attack, nullptr)) {
        return true;
    }
    // The empty test matters, because ShuffledUnitsInto treats an empty list like a null one and
    // would offer the whole army. It also means that no number is drawn when nobody is in danger.
    if (!unitsInDanger.empty() && Draw(100) < defensiveVariance_ &&
        CheckFor(CheckType::Move, &unitsInDanger)) {
        return true;
    }
    if (Draw(100) < assistiveVariance_ && CheckFor(CheckType::Assist, nullptr)) {
        return true;
    }
    // The last resort has no draw and offers all living units.
    return CheckFor(CheckType::Move, nullptr);
}

// If this were skipped between phases, CheckFor would go on passing over the units that acted and
// MoveCheck would go on avoiding the cells they chose. The army and the supporters stay.
void AI::ClearTemporary() {
    unitEntitiesWhoActed_.clear();
    cellsBeingMovedTo_.clear();
    // The planning phase is over; the next one reads a board that has moved.
    map_.Forget();
    kept_.clear();
    keptBoard_.clear();
}

std::vector<UnitEntity*> AI::UnitsInDanger(bool& inWarningCell) const {
    std::vector<UnitEntity*> danger;
    FindUnitsInDanger(inWarningCell, danger);
    return danger;
}

// First lists own units that an enemy ability could hit, then replaces that list if any own unit
// stands under a stone warning. A unit is listed once for each reach that touches it, which also
// weights the later shuffle: listed three times beside another unit listed once, it comes first in
// 3 of 4 cases.
void AI::FindUnitsInDanger(bool& inWarningCell, std::vector<UnitEntity*>& danger) const {
    danger.clear();
    inWarningCell = false;
    if (gameBoard_ == nullptr) {
        return;
    }
    GameBoard& board = *gameBoard_;
    ForgetAreasIfTheBoardChanged();
    auto appendThreatened = [&danger, this](std::span<UnitEntity* const> reached) {
        for (UnitEntity* v : reached) {
            if (v != nullptr && v->Team() == team_ && CanMoveNow(*v)) {
                danger.push_back(v);
            }
        }
    };
    // Copied: building areas must not be able to disturb the list we walk.
    all_ = board.Registry().AllUnits();
    Reach area;
    Reach splash;
    for (UnitEntity* enemy : all_) {
        if (enemy == nullptr || enemy->Team() == team_ || HealthOf(*enemy) < 1) {
            continue;
        }
        for (AbilityEntity* a : enemy->Abilities()) {
            const Ability& def = *a->Ability();
            AreaOf(*enemy, def, area);
            const ActionType type = def.ActionType();
            // An attack counts even if its own area holds no unit, since its splash may still
            // reach one. Crowd control counts only when its area already holds a unit. The enemy's
            // cooldown is not consulted.
            const bool threatens = type == ActionType::Attack ||
                                   (type == ActionType::CrowdControl && !area.Units().empty());
            if (!threatens) {
                continue;
            }
            // The splash is tried from every cell the ability can be aimed at, because a unit can
            // be hit while standing outside the ability's direct area.
            if (const auto* aoe = a->Object().GetComponent<AreaOfEffectModifier>()) {
                for (Cell* c : area.Cells()) {
                    SplashAt(*c, *aoe, type, splash);
                    appendThreatened(splash.Units());
                }
            }
            appendThreatened(area.Units());
        }
    }

    for (Cell* cell : board.Cells()) {
        if (cell == nullptr || !Warned(*cell)) {
            continue;
        }
        for (const auto& ref : myUnits_) {
            UnitEntity* unit = ref.Get();
            if (unit == nullptr || CellUnder(*unit) != cell) {
                continue;
            }
            // The first unit found under a warning throws out the merely threatened ones. With A
            // and B threatened and C under a warning, the list ends as C alone; a warned cell
            // without an own unit changes nothing.
            if (!inWarningCell) {
                danger.clear();
                inWarningCell = true;
            }
            danger.push_back(unit);
        }
    }
}

std::vector<UnitEntity*> AI::GetShuffledUnits(CheckType checkType,
                                              const std::vector<UnitEntity*>* unitsInDanger) {
    std::vector<UnitEntity*> units;
    ShuffledUnitsInto(checkType, unitsInDanger, units);
    return units;
}

// Only Move looks at unitsInDanger; Attack and Assist always draw on the whole army.
void AI::ShuffledUnitsInto(CheckType checkType, const std::vector<UnitEntity*>* unitsInDanger,
                           std::vector<UnitEntity*>& units) {
    switch (checkType) {
        case CheckType::Attack:
        case CheckType::Assist:
            LiveInto(myUnits_, units);
            break;
        case CheckType::Move:
            if (unitsInDanger != nullptr && !unitsInDanger->empty()) {
                units.assign(unitsInDanger->begin(), unitsInDanger->end());
            } else {
                LiveInto(myUnits_, units);
            }
            break;
        default:
            BadCheckType();
    }
    Shuffle(units);
}

// Stops at the first pair of unit and ability whose check triggers. The unit is then noted as
// having acted, so it gets no second action in the same planning phase.
bool AI::CheckFor(CheckType checkType, const std::vector<UnitEntity*>* unitsInDanger) {
    ForgetAreasIfTheBoardChanged();
    ShuffledUnitsInto(checkType, unitsInDanger, shuffled_);
    for (UnitEntity* u : shuffled_) {
        if (Acted(*u)) {
            continue;
        }
        // The shuffle works on a copy, so the unit's own order of abilities is left alone.
        abilities_.assign(u->Abilities().begin(), u->Abilities().end());
        Shuffle(abilities_);
        for (AbilityEntity* a : abilities_) {
            if (a->CurrentCooldown() >= 1 || !CheckCondition(checkType, *a)) {
                continue;
            }
            Reach area;
            AreaOf(*u, *a->Ability(), area);
            // The order decides the outcome for splash and piercing attacks, which take the first
            // cell or unit that qualifies, so it must be set before ProcessAction.
            InOwnOrder(area);
            if (ProcessAction(checkType, *a, area)) {
                unitEntitiesWhoActed_.push_back(u->SelfRef<UnitEntity>());
                return true;
            }
        }
    }
    return false;
}

bool AI::CheckCondition(CheckType checkType, const AbilityEntity& a) {
    const ActionType type = a.Ability()->ActionType();
    switch (checkType) {
        case CheckType::Attack:
            return type == ActionType::Attack || type == ActionType::CrowdControl;
        case CheckType::Assist:
            return type == ActionType::Assist;
        case CheckType::Move:
            return IsMoveType(type);
    }
    BadCheckType();
}

bool AI::ProcessAction(CheckType checkType, AbilityEntity& a, const Reach& area) {
    switch (checkType) {
        case CheckType::Move:
            return MoveCheck(a, area);
        case CheckType::Assist:
            return SingleTargetCheck(a, area, team_);
        case CheckType::Attack:
            // Splash, piercing and single target are tried in that order, and the first to trigger
            // ends the chain. Each answers false when the ability lacks its modifier, so an
            // ability with none of the three is never used to attack.
            return AoeCheck(a, area) || PierceCheck(a, area) || SingleTargetCheck(a, area, Foe());
    }
    BadCheckType();
}

// Picks a random cell among those that suit the unit's purpose. The purpose is a preference that
// may be dropped; keeping off cells already chosen is a rule.
bool AI::MoveCheck(AbilityEntity& a, const Reach& area) {
    const std::span<Cell* const> reached = area.Cells();
    UnitEntity* unit = a.Unit();
    const UnitEntity* foeKing = FoeKing();
    if (reached.empty() || unit == nullptr || foeKing == nullptr) {
        return false;
    }
    const engine::Vec3 king = foeKing->GetTransform().Position();
    const engine::Vec3 at = unit->GetTransform().Position();
    const float d = SqrDistance(at, king);

    const Health* health = unit->UnitHealth();
    // The draw is made only for a unit at half health or less, for instance 5 of 10, so healthy
    // units take no number from the stream.
    const bool low = health != nullptr && health->CurrentHealth <= health->MaxHealth / 2 &&
                     Draw(100) <= kRetreatChance;
    LiveInto(myUnits_, mine_);
    const std::vector<UnitEntity*>& mine = mine_;
    const bool support = IsSupport(*unit);
    // A weak unit wants cells no nearer to the enemy King, a supporter cells no farther from the
    // leader, and the rest cells no farther from that King; retreat goes before support. Equal
    // distances pass, so sidesteps are allowed. From (0,0) with the King at (0,4), d is 16: (1,1)
    // gives 10 and suits an advance, (0,-1) gives 25 and suits a retreat.
    auto passes = [&](const Cell& c) {
        if (Warned(c)) {
            return false;
        }
        const engine::Vec3 p = c.GetTransform().Position();
        if (low) {
            return SqrDistance(p, king) >= d;
        }
        if (support && !mine.empty()) {
            const engine::Vec3 leader = mine.front()->GetTransform().Position();
            return SqrDistance(p, leader) <= SqrDistance(at, leader);
        }
        return SqrDistance(p, king) <= d;
    };

    std::vector<Cell*>& candidates = cellCandidates_;
    candidates.clear();
    std::copy_if(reached.begin(), reached.end(), std::back_inserter(candidates),
                 [&](Cell* c) { return passes(*c); });
    // If no cell suits, the whole reach is offered again, warned cells included.
    if (candidates.empty()) {
        candidates.assign(reached.begin(), reached.end());
    }
    // This runs after the fallback so that the fallback cannot bring back a chosen cell. If every
    // suitable cell is already taken, the move fails, even when less suitable ones are free.
    std::erase_if(candidates, [this](Cell* c) {
        return std::find(cellsBeingMovedTo_.begin(), cellsBeingMovedTo_.end(), c) !=
               cellsBeingMovedTo_.end();
    });
    if (candidates.empty()) {
        return false;
    }
    Cell* target = candidates[static_cast<std::size_t>(Draw(static_cast<int>(candidates.size())))];
    // The reservation lasts until ClearTemporary and keeps a second unit from planning a move to
    // the same cell.
    cellsBeingMovedTo_.push_back(target);
    a.Trigger(*target);
    return true;
}

// Serves assists with the own team and attacks with the enemy team, and draws one of the matching
// units at random.
bool AI::SingleTargetCheck(AbilityEntity& a, const Reach& area, UnitTeam unitTeam) {
    if (area.Units().empty() || a.Object().GetComponent<SingleTargetModifier>() == nullptr) {
        return false;
    }
    // The cells under the units come from the map, which must show this board.
    ForgetAreasIfTheBoardChanged();
    // An assist whose status effect is of kind Damage is handled as a heal: a unit at 7 of 10
    // health qualifies, while one at 10 of 10 or without a Health does not.
    const bool heal =
        unitTeam == team_ && a.Ability()->Data().entity.statusEffect.kind == StatusKind::Damage;
    std::vector<UnitEntity*>& candidates = unitCandidates_;
    candidates.clear();
    for (UnitEntity* v : area.Units()) {
        // A unit without a cell is left out because the ability is triggered on the cell, which is
        // dereferenced below.
        if (v == nullptr || v->Team() != unitTeam || CellUnder(*v) == nullptr) {
            continue;
        }
        if (heal && !(v->UnitHealth() != nullptr &&
                      v->UnitHealth()->CurrentHealth < v->UnitHealth()->MaxHealth)) {
            continue;
        }
        candidates.push_back(v);
    }
    if (candidates.empty()) {
        return false;
    }
    UnitEntity* target =
        candidates[static_cast<std::size_t>(Draw(static_cast<int>(candidates.size())))];
    a.Trigger(*CellUnder(*target));
    return true;
}

// Triggers on the first cell whose splash touches an enemy, without weighing how many it would
// hit.
bool AI::AoeCheck(AbilityEntity& a, const Reach& area) {
    const auto* aoe = a.Object().GetComponent<AreaOfEffectModifier>();
    if (aoe == nullptr) {
        return false;
    }
    ForgetAreasIfTheBoardChanged();
    Reach splash;
    for (Cell* c : area.Cells()) {
        SplashAt(*c, *aoe, a.Ability()->ActionType(), splash);
        const std::span<UnitEntity* const> hit = splash.Units();
        const bool reachesFoe = std::any_of(hit.begin(), hit.end(), [this](UnitEntity* v) {
            return v != nullptr && v->Team() == Foe();
        });
        if (!reachesFoe) {
            continue;
        }
        // The aimed cell must not hold another unit of the own side, though the acting unit's own
        // cell is allowed. Own units elsewhere in the splash do not prevent the choice.
        const UnitEntity* standing = c->MyUnit();
        if (standing != nullptr && standing->Team() == team_ && standing != a.Unit()) {
            continue;
        }
        a.Trigger(*c);
        return true;
    }
    return false;
}

// The unit aimed at may belong to either side; what counts is that the line towards it passes
// through an enemy.
bool AI::PierceCheck(AbilityEntity& a, const Reach& area) {
    const auto* pierce = a.Object().GetComponent<PierceModifier>();
    if (pierce == nullptr) {
        return false;
    }
    ForgetAreasIfTheBoardChanged();
    for (UnitEntity* v : area.Units()) {
        Cell* cell = v != nullptr ? CellUnder(*v) : nullptr;
        if (cell == nullptr) {
            continue;
        }
        if (ThroughFoe(*pierce, *v)) {
            a.Trigger(*cell);
            return true;
        }
    }
    return false;
}

bool AI::ThroughFoe(const PierceModifier& pierce, const UnitEntity& target) const {
    if (map_.Ready()) {
        const int from = map_.PlaceAt(pierce.GetTransform().Position());
        const int to = map_.PlaceAt(target.GetTransform().Position());
        // Bit n of the line stands for place n. The 0 used when either end is off the map is no
        // answer, as the test below checks both ends again before trusting it.
        const std::uint64_t line = from >= 0 && to >= 0 ? map_.UnitsOnLine(from, to) : 0;
        // The physics lists only the first few hits of a longer line.
        if (from >= 0 && to >= 0 &&
            std::popcount(line) <= static_cast<int>(PierceModifier::kMaxListedHits)) {
            // Each step takes the lowest set bit and then clears it: for binary 10100 it visits
            // place 2, then place 4, and stops.
            for (std::uint64_t rest = line; rest != 0; rest &= rest - 1) {
                const UnitEntity* h = map_.UnitAt(std::countr_zero(rest));
                if (h->Team() == Foe()) {
                    return true;
                }
            }
            return false;
        }
    }
    // The physics decides when the map is not ready, an end has no place on it, or the line holds
    // more units than can be listed, where only the physics knows which hits make the list.
    const auto hits = pierce.GetUnitCollisionList(target.GetTransform().Position());
    return std::any_of(hits.begin(), hits.end(),
                       [this](UnitEntity* h) { return h != nullptr && h->Team() == Foe(); });
}

// What UnitEntity::MyCell finds, read from the map while it holds.
Cell* AI::CellUnder(const UnitEntity& unit) const {
    if (map_.Ready()) {
        const int place = map_.PlaceAt(unit.GetTransform().Position());
        if (place >= 0) {
            return map_.CellAt(place);
        }
    }
    return unit.MyCell();
}

// Units that no longer exist are left out, so the result can be shorter than the army given to
// Initialize.
std::vector<UnitEntity*> AI::MyUnits() const {
    return Live(myUnits_);
}
std::vector<UnitEntity*> AI::SupportUnits() const {
    return Live(supportUnits_);
}
std::vector<UnitEntity*> AI::UnitEntitiesWhoActed() const {
    return Live(unitEntitiesWhoActed_);
}

// All random choices here go through this one function, so an added or removed draw shifts every
// later choice from the same stream. Callers pass at least 1, and the result lies between 0 and
// maxExclusive - 1.
int AI::Draw(int maxExclusive) {
    return (stream_ != nullptr ? *stream_ : GetRuntime().Rng()).Range(0, maxExclusive);
}

UnitEntity* AI::FoeKing() const {
    const auto& all = gameBoard_->Registry().AllUnits();
    if (team_ == UnitTeam::Purple) {
        // Yellow's King is created first.
        return all.empty() ? nullptr : all.front();
    }
    // Purple's King stands wherever its army put it: the first of its tier.
    UnitEntity* first = nullptr;
    for (UnitEntity* unit : all) {
        if (unit == nullptr || unit->Team() != UnitTeam::Purple) {
            continue;
        }
        if (unit->Unit() != nullptr && unit->Unit()->Tier() == UnitTier::King) {
            return unit;
        }
        first = first != nullptr ? first : unit;
    }
    // Without a unit of the King tier, Purple's first unit stands in for it; with no Purple unit
    // at all this is null, and MoveCheck then makes no move.
    return first;
}

template <class T>
void AI::Shuffle(std::vector<T>& items) {
    // Fisher–Yates from the general generator.
    for (std::size_t i = items.size(); i > 1; --i) {
        // The item may be swapped with itself, which the even spread needs. Four items take three
        // draws, from 4, 3 and 2; an empty list or a single item takes none.
        const auto j = static_cast<std::size_t>(Draw(static_cast<int>(i)));
        std::swap(items[i - 1], items[j]);
    }
}

// A reference whose unit is gone gives null and so matches no unit.
bool AI::IsSupport(const UnitEntity& unit) const {
    return std::any_of(supportUnits_.begin(), supportUnits_.end(),
                       [&unit](const engine::Ref<UnitEntity>& s) { return s.Get() == &unit; });
}

bool AI::Acted(const UnitEntity& unit) const {
    return std::any_of(unitEntitiesWhoActed_.begin(), unitEntitiesWhoActed_.end(),
                       [&unit](const engine::Ref<UnitEntity>& s) { return s.Get() == &unit; });
}

}  // namespace game
