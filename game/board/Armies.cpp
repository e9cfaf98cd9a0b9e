/*
 * Turns a list of six army slots into units standing on the board. SlotsByName looks the slots up
 * by unit name, SpawnArmy creates the units on their side's starting cells, and RegisterUnits then
 * gives them their final ids. The ids handed out at spawning are provisional, because registration
 * overwrites each with its place in the registry.
 */
#include "game/board/Armies.h"

#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

ArmySlots SlotsByName(const Definitions& definitions,
                      const std::array<std::string_view, 6>& names) {
    ArmySlots slots{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        slots[i] = definitions.FindUnit(names[i]);
    }
    return slots;
}

std::vector<UnitEntity*> SpawnArmy(GameBoard& board, const ArmySlots& slots, UnitTeam team,
                                   std::uint8_t firstUnitId,
                                   const std::vector<const Ability*>* kingProcs) {
    std::vector<UnitEntity*> army;
    const float yRot =
        team == UnitTeam::Yellow ? GameBoard::YellowRotation : GameBoard::PurpleRotation;
    for (std::size_t i = 0; i < kCreationSlots.size(); ++i) {
        // Slots count from 1 and the array from 0: the first pass takes slot 5 from index 4 and
        // puts it on cell 3 for Yellow, or 48 - 3 = 45 for Purple.
        const Unit* unit = slots[static_cast<std::size_t>(kCreationSlots[i] - 1)];
        if (unit == nullptr) {
            continue;
        }
        const int yellowCell = kYellowStartCells[i];
        const int cell = team == UnitTeam::Yellow ? yellowCell : 48 - yellowCell;
        Cell* target = board.CellAt(cell);
        if (target == nullptr) {
            continue;
        }
        // Counts the units made so far, not the passes, so an empty slot leaves no gap in the ids.
        const auto id = static_cast<std::uint8_t>(firstUnitId + army.size());
        army.push_back(&unit->Initialize(board, target->GetTransform().Position(), yRot, team, id,
                                         i == 0 ? kingProcs : nullptr));
    }
    return army;
}

void RegisterUnits(GameBoard& board, const std::vector<UnitEntity*>& units) {
    BoardRegistry& registry = board.Registry();
    // Ids name units on both peers through AllUnits, so each is its place
    // there, whatever an army left out.
    for (UnitEntity* unit : units) {
        unit->SetUnitId(registry.AddUnit(*unit));
    }
    for (UnitEntity* unit : units) {
        unit->SetTransformId(registry.AddTransform(unit->GetTransform()));
    }
}

}  // namespace game
