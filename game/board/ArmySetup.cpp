#include "game/board/ArmySetup.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/IndexSets.h"
#include "game/economy/Collection.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Must match the first entry of kYellowStartCells, where SpawnArmy puts the King.
constexpr int kYellowKingCell = 3;
// A full Yellow army takes ids 0 to 5.
constexpr std::uint8_t kFirstPurpleId = 6;

// Squared distances order the same way as real ones, so no root is needed for comparing.
float SqrDistance(engine::Vec3 a, engine::Vec3 b) {
    return (a - b).SqrMagnitude();
}

// Position of a uniform draw in a set, counted in ascending order.
std::set<int>::iterator DrawFrom(std::set<int>& cells, engine::Random& rng) {
    // The set must not be empty, as the callers dereference the result; a std::set has no random
    // access, hence the walk from the beginning.
    auto it = cells.begin();
    std::advance(it, rng.Range(0, static_cast<int>(cells.size())));
    return it;
}

}  // namespace

// Fields are pawns, knights, kings. Each bound belongs to the next band: level 9 gives 3 + 2 + 1 =
// 6 units, level 10 gives 4 + 2 + 1 = 7, and from level 40 on it stays at 11.
ArmyCounts RandomArmyCounts(int playerLevel) {
    if (playerLevel < 10) {
        return {3, 2, 1};
    }
    if (playerLevel < 20) {
        return {4, 2, 1};
    }
    if (playerLevel < 30) {
        return {4, 3, 1};
    }
    if (playerLevel < 40) {
        return {4, 3, 2};
    }
    return {5, 4, 2};
}

std::vector<const Ability*> ProcAbilitiesOf(const Definitions& definitions,
                                            const std::vector<Skill>& skills) {
    constexpr int kFirstProcType = static_cast<int>(SkillType::BlastOnHit);
    constexpr int kLastProcType = static_cast<int>(SkillType::HasteOnMove);
    std::vector<const Ability*> procs;
    for (const Skill& skill : skills) {
        if (skill.skillType < kFirstProcType || skill.skillType > kLastProcType) {
            continue;
        }
        // The range check above keeps this index from going negative; the first proc type reads
        // array 0.
        const auto ranks =
            definitions.ProcAbilities(static_cast<std::size_t>(skill.skillType - kFirstProcType));
        // Ranks start at 1, so rank 1 reads entry 0, while rank 0 gives -1 and is skipped.
        const int entry = skill.rank - 1;
        if (entry < 0 || static_cast<std::size_t>(entry) >= ranks.size()) {
            continue;
        }
        if (const Ability* ability = ranks[static_cast<std::size_t>(entry)]) {
            procs.push_back(ability);
        }
    }
    return procs;
}

// Works on a copy of the slots and leaves the stored names alone, so a bad slot is replaced and
// logged again on each call.
ArmySlots PlayableArmy(engine::Runtime& rt) {
    const Collection& collection = Collection::Of(rt);
    ArmySlots slots = collection.MyArmy();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const UnitTier tier = Collection::kSlotTiers[i];
        if (slots[i] != nullptr && slots[i]->Tier() == tier) {
            continue;
        }
        // Without this a King slot could field no King, and the match would
        // never end by regicide.
        const Unit* standIn = collection.FindUnit(Collection::kDefaultArmy[i]);
        // The default unit has to pass the same tier test as the player's choice; if it fails, the
        // slot stays empty and SpawnArmy skips it.
        if (standIn != nullptr && standIn->Tier() != tier) {
            standIn = nullptr;
        }
        const std::string_view key = Collection::kSlotKeys[i];
        rt.Logger().Warning(
            "Army slot \"" + std::string(key) + "\" holds \"" + rt.Prefs().GetString(key) +
            "\", which is no " + std::string(EnumNames<UnitTier>::kNames[static_cast<int>(tier)]) +
            " of the collection; " +
            (standIn ? "\"" + standIn->Name() + "\" stands in." : "the slot stays empty."));
        slots[i] = standIn;
    }
    return slots;
}

// Decides in CreateUnits whether saved skills are loaded and whether Purple comes from its slots
// or is drawn.
bool ArmySetup::Online() const {
    return board_.CurrentGameState == GameBoard::GameState::PlayOnline || joiningMatch;
}

void ArmySetup::LoadOffline(bool tutorial) {
    // Kept until the next load, because CreateUnits needs it later to choose Purple's fixed army
    // over a random one.
    tutorialArmies_ = tutorial;
    Collection& collection = Collection::Of(board_.GetRuntime());
    if (!collection.Initialized()) {
        collection.Initialize();
    }
    if (!tutorial) {
        YellowTeam = PlayableArmy(board_.GetRuntime());
        PurpleTeam = {};
        return;
    }
    // Searches only the tier list that belongs to the slot, so a unit of the same name in another
    // tier is not picked. A name that is not found leaves the slot null.
    const auto firstNamed = [&](std::size_t slot, std::string_view name) -> const Unit* {
        for (const Unit* unit : collection.TierUnits(Collection::kSlotTiers[slot])) {
            if (unit != nullptr && unit->Name() == name) {
                return unit;
            }
        }
        return nullptr;
    };
    for (std::size_t slot = 0; slot < YellowTeam.size(); ++slot) {
        YellowTeam[slot] = firstNamed(slot, kTutorialYellow[slot]);
        PurpleTeam[slot] = firstNamed(slot, kTutorialPurple[slot]);
    }
}

std::vector<UnitEntity*> ArmySetup::CreateUnits() {
    BoardRegistry& registry = board_.Registry();
    registry.YellowSkills().clear();
    registry.PurpleSkills().clear();
    if (!Online()) {
        AddSkillEffects();
    }
    std::vector<UnitEntity*> all = CreateYellowArmy();
    std::vector<UnitEntity*> purple =
        board_.TutorialInProgress || tutorialArmies_ || Online() || purpleBySlot
            ? CreateStockPurpleArmy()
            : CreateRandomPurpleArmy();
    all.insert(all.end(), purple.begin(), purple.end());
    RegisterUnits(board_, all);
    return purple;
}

void ArmySetup::AddSkillEffects() {
    engine::Runtime& rt = board_.GetRuntime();
    std::vector<Skill>& yellow = board_.Registry().YellowSkills();
    const std::vector<Skill> saved = LoadPlayerSkills(rt);
    yellow.insert(yellow.end(), saved.begin(), saved.end());
    PlayerLevel::Of(rt).LoadCpuSkill();
}

// Online the proc list stays empty, so the King is spawned without procs.
std::vector<UnitEntity*> ArmySetup::CreateYellowArmy() {
    std::vector<const Ability*> procs;
    const Definitions* definitions = board_.GetRuntime().Services().Find<Definitions>();
    if (!Online() && definitions != nullptr) {
        procs = ProcAbilitiesOf(*definitions, board_.Registry().YellowSkills());
    }
    return SpawnArmy(board_, YellowTeam, UnitTeam::Yellow, 0, &procs);
}

std::vector<UnitEntity*> ArmySetup::CreateStockPurpleArmy() {
    // No corridor is worked out for a fixed army, so the one from an earlier random army must not
    // linger.
    lastCorridor_.clear();
    return SpawnArmy(board_, PurpleTeam, UnitTeam::Purple, kFirstPurpleId, nullptr);
}

std::vector<UnitEntity*> ArmySetup::CreateRandomPurpleArmy() {
    engine::Runtime& rt = board_.GetRuntime();
    engine::Random& rng = rt.Rng();
    Collection& collection = Collection::Of(rt);
    if (!collection.Initialized()) {
        collection.Initialize();
    }
    ArmyCounts counts = RandomArmyCounts(PlayerLevel::Of(rt).CurrentLevel());

    std::set<int> freeCells = SpawnableCells();
    std::set<int> stoneable = StoneableCells();
    std::vector<Cell*> chosen;
    // Each drawn cell leaves both sets: no two units share a cell and no stone can land on one.
    // The loop ends early if the free cells run out, which makes the army smaller.
    for (int i = 0; i < counts.Total() && !freeCells.empty(); ++i) {
        const auto it = DrawFrom(freeCells, rng);
        const int index = *it;
        freeCells.erase(it);
        stoneable.erase(index);
        if (Cell* cell = board_.CellAt(index)) {
            chosen.push_back(cell);
        }
    }
    // The tiers are dealt out in this order. With counts {3, 2, 1}, the three cells nearest the
    // Yellow King get pawns, the next two knights and the farthest the king.
    chosen = GetClosestCellsToKing(board_, std::move(chosen));

    std::vector<UnitEntity*> purple;
    for (std::size_t i = 0; i < chosen.size() && counts.Total() > 0; ++i) {
        const std::vector<const Unit*>* list = nullptr;
        if (counts.pawns > 0) {
            --counts.pawns;
            list = &collection.AllTier3Units();
        } else if (counts.knights > 0) {
            --counts.knights;
            list = &collection.AllTier2Units();
        } else {
            --counts.kings;
            list = &collection.AllTier1Units();
        }
        // The count is already spent, so an empty tier list costs the army this unit and leaves
        // the cell bare instead of passing it to the next tier.
        if (list->empty()) {
            continue;
        }
        const Unit* unit =
            (*list)[static_cast<std::size_t>(rng.Range(0, static_cast<int>(list->size())))];
        // May leave gaps when a unit was skipped; RegisterUnits closes them.
        const auto id = static_cast<std::uint8_t>(kFirstPurpleId + i);
        purple.push_back(&unit->Initialize(board_, chosen[i]->GetTransform().Position(),
                                           GameBoard::PurpleRotation, UnitTeam::Purple, id,
                                           nullptr));
    }

    std::vector<UnitEntity*> army;
    UnitEntity* yellowKing = nullptr;
    // MyUnit asks the physics for a unit on the cell. If none stands there, the chain starts from
    // the first Purple unit instead.
    if (Cell* kingCell = board_.CellAt(kYellowKingCell)) {
        yellowKing = kingCell->MyUnit();
    }
    if (yellowKing != nullptr) {
        army.push_back(yellowKing);
    }
    army.insert(army.end(), purple.begin(), purple.end());
    std::vector<UnitEntity*> connecting;
    if (!army.empty()) {
        // The first unit is taken before the call, because GetNearestUnits leaves it out of the
        // chain and removes entries from the army.
        connecting.push_back(army.front());
        const auto chain = GetNearestUnits(army);
        connecting.insert(connecting.end(), chain.begin(), chain.end());
    }
    lastCorridor_ = GetConnectingPath(board_, connecting);
    // Stones are laid only after the corridor is taken out, so they cannot block a walk that links
    // the units.
    for (int index : lastCorridor_) {
        stoneable.erase(index);
    }
    CreateRandomStoneLayout(board_, stoneable, stoneLanded);
    return purple;
}

std::vector<Cell*> GetClosestCellsToKing(const GameBoard& board, std::vector<Cell*> cells) {
    const Cell* king = board.CellAt(kYellowKingCell);
    if (king == nullptr) {
        return cells;
    }
    const engine::Vec3 origin = king->GetTransform().Position();
    // The stable sort leaves cells at equal distance in the order they were drawn.
    std::stable_sort(cells.begin(), cells.end(), [origin](const Cell* a, const Cell* b) {
        return SqrDistance(origin, a->GetTransform().Position()) <
               SqrDistance(origin, b->GetTransform().Position());
    });
    return cells;
}

// Each round finds the unit nearest to the current one, drops the current one so it is not visited
// twice, and goes on from the one found. Four units thus give a chain of three. The first entry
// must not be null, and the walk stops early if the rest share the current unit's cell.
std::vector<UnitEntity*> GetNearestUnits(std::vector<UnitEntity*>& army) {
    std::vector<UnitEntity*> chain;
    if (army.empty()) {
        return chain;
    }
    UnitEntity* current = army.front();
    while (army.size() > 1) {
        UnitEntity* next = GetNearestUnit(*current, army);
        if (next == nullptr) {
            break;
        }
        chain.push_back(next);
        army.erase(std::find(army.begin(), army.end(), current));
        current = next;
    }
    return chain;
}

UnitEntity* GetNearestUnit(const UnitEntity& unit, const std::vector<UnitEntity*>& army) {
    const Cell* own = unit.MyCell();
    const engine::Vec3 origin = unit.GetTransform().Position();
    UnitEntity* nearest = nullptr;
    float best = std::numeric_limits<float>::infinity();
    for (UnitEntity* other : army) {
        // Comparing cells also rules out the unit itself, which is usually still in the list.
        if (other == nullptr || other->MyCell() == own) {
            continue;
        }
        const float d = SqrDistance(origin, other->GetTransform().Position());
        if (nearest == nullptr || d < best) {
            nearest = other;
            best = d;
        }
    }
    return nearest;
}

std::set<int> GetConnectingPath(const GameBoard& board,
                                const std::vector<UnitEntity*>& connectingUnits) {
    std::set<int> path;
    // Each pair of neighbours in the list gives one leg, so n units make n - 1 legs. Writing i + 1
    // on the left keeps an empty list from wrapping the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < connectingUnits.size(); ++i) {
        const auto leg = GetShortestPath(board, *connectingUnits[i], connectingUnits, i + 1);
        path.insert(leg.begin(), leg.end());
    }
    return path;
}

// Steps to whichever of up to eight neighbours lies closest to the target, without looking at
// units in between. On the even grid, a walk from cell 3 to cell 19 steps to 11 and then 19, so
// the result is {11, 19} and the starting cell is left out.
std::set<int> GetShortestPath(const GameBoard& board, const UnitEntity& unit,
                              const std::vector<UnitEntity*>& connectingUnits,
                              std::size_t targetUnitIndex) {
    std::set<int> path;
    if (targetUnitIndex >= connectingUnits.size() || connectingUnits[targetUnitIndex] == nullptr) {
        return path;
    }
    const UnitEntity& target = *connectingUnits[targetUnitIndex];
    const Cell* goal = target.MyCell();
    Cell* current = unit.MyCell();
    // A greedy walk on this grid needs at most a board's width of steps; the
    // bound only guards against a unit that is off the board.
    constexpr int kMaxSteps = GameBoard::Rows * GameBoard::Columns;
    for (int step = 0; current != nullptr && goal != nullptr && current != goal && step < kMaxSteps;
         ++step) {
        // Starts at infinity so that the first valid neighbour replaces the current cell; the
        // pointer is therefore never null after the offers.
        std::pair<Cell*, float> best{current, std::numeric_limits<float>::infinity()};
        const int k = current->TransformId();
        // A cell's TransformId serves as its board index: 7 more or less is the same column in the
        // next or previous row. At equal distance the neighbour offered first wins, so the order
        // of these calls shapes the corridor.
        DistanceToTarget(board, k + 7, target, best);
        // Cells 0, 7, 14 and so on have no neighbour on this side. Without the check, cell 7 would
        // offer 6, which lies at the far end of the row before.
        if (k % 7 != 0) {
            DistanceToTarget(board, k + 6, target, best);
            DistanceToTarget(board, k - 1, target, best);
            DistanceToTarget(board, k - 8, target, best);
        }
        DistanceToTarget(board, k - 7, target, best);
        // The same guard for the other edge: from cell 6, index 7 would wrap to the start of the
        // next row.
        if ((k + 1) % 7 != 0) {
            DistanceToTarget(board, k - 6, target, best);
            DistanceToTarget(board, k + 1, target, best);
            DistanceToTarget(board, k + 8, target, best);
        }
        current = best.first;
        path.insert(current->TransformId());
    }
    return path;
}

void DistanceToTarget(const GameBoard& board, int cellIndex, const UnitEntity& targetUnit,
                      std::pair<Cell*, float>& closestCellToTarget) {
    // Refuses indices past the first or last row, such as 45 + 7 = 52, which the caller offers
    // unchecked.
    if (!AllCells().contains(cellIndex)) {
        return;
    }
    Cell* cell = board.CellAt(cellIndex);
    if (cell == nullptr) {
        return;
    }
    if (cell == targetUnit.MyCell()) {
        // No squared distance is below zero, so a neighbour offered later cannot displace the
        // target's cell.
        closestCellToTarget = {cell, -1.0f};
        return;
    }
    const float d =
        SqrDistance(cell->GetTransform().Position(), targetUnit.GetTransform().Position());
    if (d < closestCellToTarget.second) {
        closestCellToTarget = {cell, d};
    }
}

}  // namespace game
