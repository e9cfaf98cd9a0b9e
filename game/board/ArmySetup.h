#pragma once

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "game/board/Armies.h"
#include "game/board/BoardRegistry.h"
#include "game/board/SetupStones.h"

namespace engine {
class Runtime;
}

namespace game {

class Ability;
class Cell;
class Definitions;
class GameBoard;
class UnitEntity;

// How many units of each tier the computer fields at a player level.
struct ArmyCounts {
    int pawns = 0;
    int knights = 0;
    int kings = 0;
    int Total() const { return pawns + knights + kings; }
    bool operator==(const ArmyCounts&) const = default;
};
ArmyCounts RandomArmyCounts(int playerLevel);

// The proc abilities the skills give, in skill order: rank r of a proc skill
// type takes entry r - 1 of its array; other types and missing entries give none.
std::vector<const Ability*> ProcAbilitiesOf(const Definitions& definitions,
                                            const std::vector<Skill>& skills);

// The player's army slots as a match fields them: a slot whose stored name
// matches no unit, or names a unit of another tier than the slot takes, gets
// the default army's unit for that slot, with a warning in the log.
ArmySlots PlayableArmy(engine::Runtime& rt);

// The army lists of a board and the building of both armies from them.
class ArmySetup {
  public:
    explicit ArmySetup(GameBoard& board) : board_(board) {}

    // Slot 1 at index 0 ... slot 6 at index 5; null leaves a slot empty.
    ArmySlots YellowTeam{};
    ArmySlots PurpleTeam{};
    // Set while the matchmaker is joining a match: that counts as online too.
    bool joiningMatch = false;
    // Offline, Purple fields PurpleTeam by slot on its starting cells, as
    // online, instead of an army drawn by the player level.
    bool purpleBySlot = false;
    // Plays the dust and the sound of a landed set-up stone.
    StoneLanded stoneLanded;

    bool Online() const;

    // Yellow from the player's army slots (PlayableArmy; Purple left empty, it
    // is drawn), or the tutorial's fixed armies from the collection's tier lists.
    void LoadOffline(bool tutorial);

    // Fills the skills (offline), spawns and registers both armies, Yellow
    // first. Answers the Purple army, which the computer opponent is given.
    std::vector<UnitEntity*> CreateUnits();
    // YellowSkills from the saved player skills, PurpleSkills from the level.
    void AddSkillEffects();
    std::vector<UnitEntity*> CreateYellowArmy();
    std::vector<UnitEntity*> CreateStockPurpleArmy();
    // Random units sized by the player level, pawns nearest the Yellow King,
    // then set-up stones off the corridor that links every unit.
    std::vector<UnitEntity*> CreateRandomPurpleArmy();

    // The corridor the last random army kept free of stones.
    const std::set<int>& LastCorridor() const { return lastCorridor_; }

  private:
    // The battle tutorial's fixed armies were loaded, for Purple too.
    bool tutorialArmies_ = false;
    GameBoard& board_;
    std::set<int> lastCorridor_;
};

// The cells sorted (stably) by squared distance from cell 3, nearest first.
std::vector<Cell*> GetClosestCellsToKing(const GameBoard& board, std::vector<Cell*> cells);

// The nearest-neighbour chain from army's first unit, which is not included.
// Removes entries from army.
std::vector<UnitEntity*> GetNearestUnits(std::vector<UnitEntity*>& army);

// The unit of army nearest to unit, skipping those on unit's cell; ties go to
// the earlier one. Null when none is left.
UnitEntity* GetNearestUnit(const UnitEntity& unit, const std::vector<UnitEntity*>& army);

// The union of the greedy walks between consecutive units of the list.
std::set<int> GetConnectingPath(const GameBoard& board,
                                const std::vector<UnitEntity*>& connectingUnits);

// The cells of a greedy walk from unit's cell to the cell of the unit at
// targetUnitIndex: every cell stepped onto, the target's included.
std::set<int> GetShortestPath(const GameBoard& board, const UnitEntity& unit,
                              const std::vector<UnitEntity*>& connectingUnits,
                              std::size_t targetUnitIndex);

// Offers one candidate cell to the best (cell, squared distance) pair; the
// target's own cell always wins with -1.
void DistanceToTarget(const GameBoard& board, int cellIndex, const UnitEntity& targetUnit,
                      std::pair<Cell*, float>& closestCellToTarget);

}  // namespace game
