#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "game/units/ContentTypes.h"

namespace game {

class Ability;
class Definitions;
class GameBoard;
class Unit;
class UnitEntity;

// A six-unit army in army-slot order: slot 1 at index 0 ... slot 6 (the King
// slot is 5) at index 5. A null entry leaves its slot empty.
using ArmySlots = std::array<const Unit*, 6>;

// Units are created in this order of slots; it fixes their ids.
inline constexpr std::array<int, 6> kCreationSlots{5, 6, 4, 3, 2, 1};
// Yellow's starting cells in creation order; Purple stands on 48 − k.
inline constexpr std::array<int, 6> kYellowStartCells{3, 2, 4, 9, 10, 11};

// The fixed armies of the battle tutorial, by slot.
inline constexpr std::array<std::string_view, 6> kTutorialYellow{"Archer", "Warlord", "Archer",
                                                                 "Priest", "Mage",    "Bomber"};
inline constexpr std::array<std::string_view, 6> kTutorialPurple{"Archer",     "Warlord", "Archer",
                                                                 "Deer Devil", "Mage",    "Bomber"};

// The slots of an army given by unit names (first definition of each name;
// an unknown name leaves its slot empty).
ArmySlots SlotsByName(const Definitions& definitions, const std::array<std::string_view, 6>& names);

// Spawns an army on its starting cells in creation order, with unit ids from
// firstUnitId. Only the first unit created (the King) gets the proc abilities.
std::vector<UnitEntity*> SpawnArmy(GameBoard& board, const ArmySlots& slots, UnitTeam team,
                                   std::uint8_t firstUnitId,
                                   const std::vector<const Ability*>* kingProcs);

// Appends the units to the unit registry and then their transforms to the
// transform registry, giving each its UnitId (its place in AllUnits) and its
// TransformId.
void RegisterUnits(GameBoard& board, const std::vector<UnitEntity*>& units);

}  // namespace game
