#include "game/cpu/AI.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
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
        return a != nullptr && a->Ability() != nullptr && IsMoveType(a->Ability()->ActionType()) &&
               a->CurrentCooldown() <= 0;
    });
}

bool Warned(const Cell& cell) {
    const engine::SceneObject* warning = cell.StoneWarning();
    return warning != nullptr && warning->ActiveSelf();
}

float SqrDistance(engine::Vec3 a, engine::Vec3 b) {
    return (a - b).SqrMagnitude();
}

std::vector<UnitEntity*> Live(const std::vector<engine::Ref<UnitEntity>>& refs) {
    std::vector<UnitEntity*> out;
    for (const auto& ref : refs) {
        if (UnitEntity* u = ref.Get()) {
            out.push_back(u);
        }
    }
    return out;
}

[[noreturn]] void BadCheckType() {
    throw std::invalid_argument("checkType");
}

}  // namespace

AI::AI() = default;
AI::~AI() = default;

// The area an ability reaches from where its unit stands, blind to teams.
const ShowActionableArea& AI::AreaOf(UnitEntity& unit, const Ability& ability) const {
    return Kept(unit.GetTransform(), ability.TargetableArea(), ability.ActionType(),
                ability.OccludeArea(), ability.TargetOnly());
}

const ShowActionableArea& AI::SplashAt(Cell& cell, const AreaOfEffectModifier& aoe,
                                       ActionType type) const {
    return Kept(cell.GetTransform(), aoe.AreaOfEffect(), type, false, false);
}

const ShowActionableArea& AI::Kept(engine::Transform& from, const Pattern& pattern, ActionType type,
                                   bool occlude, bool targetOnly) const {
    const engine::Vec3 p = from.Position();
    const auto pair = [](float a, float b) {
        return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(a)) << 32 |
               std::bit_cast<std::uint32_t>(b);
    };
    const std::uint64_t position[2] = {pair(p.x, p.y), pair(p.z, 0.0f)};
    for (const KeptArea& k : kept_) {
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
    board_.clear();
    GetRuntime().Physics().AppendState(
        GameBoard::CellLayerMask | GameBoard::UnitLayerMask | GameBoard::BlockerLayerMask, board_);
    if (board_ != keptBoard_) {
        kept_.clear();
        keptBoard_.swap(board_);
    }
}

void AI::Initialize(const std::vector<UnitEntity*>& units, GameBoard& gameBoard) {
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
    aggressiveVariance_ = kAggressiveVariance;
    defensiveVariance_ = kDefensiveVariance;
    assistiveVariance_ = kAssistiveVariance;
}

void AI::PlayTurn() {
    if (!IsActiveAndEnabled() || gameBoard_ == nullptr) {
        return;
    }
    if (!PlanOne() && match_ != nullptr && team_ == UnitTeam::Purple) {
        match_->AddEmptyCpuAction();
    }
}

bool AI::PlanOne() {
    if (!IsActiveAndEnabled() || gameBoard_ == nullptr) {
        return false;
    }
    std::erase_if(myUnits_, [](const engine::Ref<UnitEntity>& ref) {
        return ref.Get() == nullptr || HealthOf(*ref) <= 0;
    });

    bool inWarningCell = false;
    const std::vector<UnitEntity*> unitsInDanger = UnitsInDanger(inWarningCell);
    if (inWarningCell && CheckFor(CheckType::Move, &unitsInDanger)) {
        return true;
    }
    if (Draw(100) < aggressiveVariance_ && CheckFor(CheckType::Attack, nullptr)) {
        return true;
    }
    if (!unitsInDanger.empty() && Draw(100) < defensiveVariance_ &&
        CheckFor(CheckType::Move, &unitsInDanger)) {
        return true;
    }
    if (Draw(100) < assistiveVariance_ && CheckFor(CheckType::Assist, nullptr)) {
        return true;
    }
    return CheckFor(CheckType::Move, nullptr);
}

void AI::ClearTemporary() {
    unitEntitiesWhoActed_.clear();
    cellsBeingMovedTo_.clear();
    // The planning phase is over; the next one reads a board that has moved.
    kept_.clear();
    keptBoard_.clear();
}

std::vector<UnitEntity*> AI::UnitsInDanger(bool& inWarningCell) const {
    std::vector<UnitEntity*> danger;
    inWarningCell = false;
    if (gameBoard_ == nullptr) {
        return danger;
    }
    GameBoard& board = *gameBoard_;
    ForgetAreasIfTheBoardChanged();
    auto appendThreatened = [&danger, this](const std::vector<UnitEntity*>& reached) {
        for (UnitEntity* v : reached) {
            if (v != nullptr && v->Team() == team_ && CanMoveNow(*v)) {
                danger.push_back(v);
            }
        }
    };
    // Copied: building areas must not be able to disturb the list we walk.
    const std::vector<UnitEntity*> all = board.Registry().AllUnits();
    for (UnitEntity* enemy : all) {
        if (enemy == nullptr || enemy->Team() == team_ || HealthOf(*enemy) < 1) {
            continue;
        }
        for (AbilityEntity* a : enemy->Abilities()) {
            const Ability& def = *a->Ability();
            const ShowActionableArea& area = AreaOf(*enemy, def);
            const ActionType type = def.ActionType();
            const bool threatens =
                type == ActionType::Attack ||
                (type == ActionType::CrowdControl && !area.AffectedUnits().empty());
            if (!threatens) {
                continue;
            }
            if (const auto* aoe = a->Object().GetComponent<AreaOfEffectModifier>()) {
                for (Cell* c : area.AffectedCells()) {
                    appendThreatened(SplashAt(*c, *aoe, type).AffectedUnits());
                }
            }
            appendThreatened(area.AffectedUnits());
        }
    }

    for (Cell* cell : board.Cells()) {
        if (cell == nullptr || !Warned(*cell)) {
            continue;
        }
        for (const auto& ref : myUnits_) {
            UnitEntity* unit = ref.Get();
            if (unit == nullptr || unit->MyCell() != cell) {
                continue;
            }
            if (!inWarningCell) {
                danger.clear();
                inWarningCell = true;
            }
            danger.push_back(unit);
        }
    }
    return danger;
}

std::vector<UnitEntity*> AI::GetShuffledUnits(CheckType checkType,
                                              const std::vector<UnitEntity*>* unitsInDanger) {
    std::vector<UnitEntity*> units;
    switch (checkType) {
        case CheckType::Attack:
        case CheckType::Assist:
            units = Live(myUnits_);
            break;
        case CheckType::Move:
            units = unitsInDanger != nullptr && !unitsInDanger->empty() ? *unitsInDanger
                                                                        : Live(myUnits_);
            break;
        default:
            BadCheckType();
    }
    Shuffle(units);
    return units;
}

bool AI::CheckFor(CheckType checkType, const std::vector<UnitEntity*>* unitsInDanger) {
    ForgetAreasIfTheBoardChanged();
    for (UnitEntity* u : GetShuffledUnits(checkType, unitsInDanger)) {
        if (Acted(*u)) {
            continue;
        }
        std::vector<AbilityEntity*> abilities = u->Abilities();
        Shuffle(abilities);
        for (AbilityEntity* a : abilities) {
            if (a->CurrentCooldown() >= 1 || !CheckCondition(checkType, *a)) {
                continue;
            }
            const ShowActionableArea& area = AreaOf(*u, *a->Ability());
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

bool AI::ProcessAction(CheckType checkType, AbilityEntity& a, const ShowActionableArea& area) {
    switch (checkType) {
        case CheckType::Move:
            return MoveCheck(a, area);
        case CheckType::Assist:
            return SingleTargetCheck(a, area, team_);
        case CheckType::Attack:
            return AoeCheck(a, area) || PierceCheck(a, area) || SingleTargetCheck(a, area, Foe());
    }
    BadCheckType();
}

bool AI::MoveCheck(AbilityEntity& a, const ShowActionableArea& area) {
    const std::vector<Cell*>& reached = area.AffectedCells();
    UnitEntity* unit = a.Unit();
    const UnitEntity* foeKing = FoeKing();
    if (reached.empty() || unit == nullptr || foeKing == nullptr) {
        return false;
    }
    const engine::Vec3 king = foeKing->GetTransform().Position();
    const engine::Vec3 at = unit->GetTransform().Position();
    const float d = SqrDistance(at, king);

    const Health* health = unit->UnitHealth();
    const bool low = health != nullptr && health->CurrentHealth <= health->MaxHealth / 2 &&
                     Draw(100) <= kRetreatChance;
    const std::vector<UnitEntity*> mine = Live(myUnits_);
    const bool support = IsSupport(*unit);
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

    std::vector<Cell*> candidates;
    std::copy_if(reached.begin(), reached.end(), std::back_inserter(candidates),
                 [&](Cell* c) { return passes(*c); });
    if (candidates.empty()) {
        candidates = reached;
    }
    std::erase_if(candidates, [this](Cell* c) {
        return std::find(cellsBeingMovedTo_.begin(), cellsBeingMovedTo_.end(), c) !=
               cellsBeingMovedTo_.end();
    });
    if (candidates.empty()) {
        return false;
    }
    Cell* target = candidates[static_cast<std::size_t>(Draw(static_cast<int>(candidates.size())))];
    cellsBeingMovedTo_.push_back(target);
    a.Trigger(*target);
    return true;
}

bool AI::SingleTargetCheck(AbilityEntity& a, const ShowActionableArea& area, UnitTeam unitTeam) {
    if (area.AffectedUnits().empty() ||
        a.Object().GetComponent<SingleTargetModifier>() == nullptr) {
        return false;
    }
    const bool heal =
        unitTeam == team_ && a.Ability()->Data().entity.statusEffect.kind == StatusKind::Damage;
    std::vector<UnitEntity*> candidates;
    for (UnitEntity* v : area.AffectedUnits()) {
        if (v == nullptr || v->Team() != unitTeam || v->MyCell() == nullptr) {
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
    a.Trigger(*target->MyCell());
    return true;
}

bool AI::AoeCheck(AbilityEntity& a, const ShowActionableArea& area) {
    const auto* aoe = a.Object().GetComponent<AreaOfEffectModifier>();
    if (aoe == nullptr) {
        return false;
    }
    ForgetAreasIfTheBoardChanged();
    for (Cell* c : area.AffectedCells()) {
        const auto& hit = SplashAt(*c, *aoe, a.Ability()->ActionType()).AffectedUnits();
        const bool reachesFoe = std::any_of(hit.begin(), hit.end(), [this](UnitEntity* v) {
            return v != nullptr && v->Team() == Foe();
        });
        if (!reachesFoe) {
            continue;
        }
        const UnitEntity* standing = c->MyUnit();
        if (standing != nullptr && standing->Team() == team_ && standing != a.Unit()) {
            continue;
        }
        a.Trigger(*c);
        return true;
    }
    return false;
}

bool AI::PierceCheck(AbilityEntity& a, const ShowActionableArea& area) {
    const auto* pierce = a.Object().GetComponent<PierceModifier>();
    if (pierce == nullptr) {
        return false;
    }
    for (UnitEntity* v : area.AffectedUnits()) {
        if (v == nullptr || v->MyCell() == nullptr) {
            continue;
        }
        const auto hits = pierce->GetUnitCollisionList(v->GetTransform().Position());
        const bool throughFoe = std::any_of(hits.begin(), hits.end(), [this](UnitEntity* h) {
            return h != nullptr && h->Team() == Foe();
        });
        if (throughFoe) {
            a.Trigger(*v->MyCell());
            return true;
        }
    }
    return false;
}

std::vector<UnitEntity*> AI::MyUnits() const {
    return Live(myUnits_);
}
std::vector<UnitEntity*> AI::SupportUnits() const {
    return Live(supportUnits_);
}
std::vector<UnitEntity*> AI::UnitEntitiesWhoActed() const {
    return Live(unitEntitiesWhoActed_);
}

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
    return first;
}

template <class T>
void AI::Shuffle(std::vector<T>& items) {
    // Fisher–Yates from the general generator.
    for (std::size_t i = items.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(Draw(static_cast<int>(i)));
        std::swap(items[i - 1], items[j]);
    }
}

bool AI::IsSupport(const UnitEntity& unit) const {
    return std::any_of(supportUnits_.begin(), supportUnits_.end(),
                       [&unit](const engine::Ref<UnitEntity>& s) { return s.Get() == &unit; });
}

bool AI::Acted(const UnitEntity& unit) const {
    return std::any_of(unitEntitiesWhoActed_.begin(), unitEntitiesWhoActed_.end(),
                       [&unit](const engine::Ref<UnitEntity>& s) { return s.Get() == &unit; });
}

}  // namespace game
