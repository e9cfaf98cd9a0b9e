#pragma once

#include <array>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "game/board/Armies.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Runtime;
}

namespace game {

class Unit;

// The catalogue of every unit definition grouped by tier, and the player's
// army: which unit stands in each of the six army slots. Owned copies live in
// the key store under the unit's name; the slot choice lives in the device's
// prefs store. One per Runtime.
class Collection {
  public:
    static constexpr int kSlotCount = 6;
    // Slot N (1 to 6) is at index N - 1.
    static constexpr std::array<std::string_view, kSlotCount> kSlotKeys{"slot1", "slot2", "slot3",
                                                                        "slot4", "slot5", "slot6"};
    static constexpr std::array<UnitTier, kSlotCount> kSlotTiers{UnitTier::Pawn, UnitTier::Pawn,
                                                                 UnitTier::Pawn, UnitTier::Knight,
                                                                 UnitTier::King, UnitTier::Knight};
    static constexpr std::array<std::string_view, kSlotCount> kDefaultArmy{
        "Archer", "Warlord", "Archer", "Bomber", "Mage", "Priest"};

    explicit Collection(engine::Runtime& runtime) : runtime_(runtime) {}
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // The Runtime's collection, created on first use.
    static Collection& Of(engine::Runtime& runtime);

    // Builds the catalogue from the Runtime's unit definitions; once per
    // Runtime. Throws std::invalid_argument for two definitions of one name.
    void Initialize();
    bool Initialized() const { return initialized_; }

    // Rebuilds the army from the slot keys, granting the starter units and
    // writing the default army first when any slot key is missing.
    void SetMyCollection();
    // Writes the default army into the six slot keys and flushes the prefs.
    void LoadDefault();
    // Gives one copy of each starter unit the player does not own.
    void LoadCloudDefault();

    // Kings, then Knights, then Pawns, each in definition order.
    const std::vector<const Unit*>& AllUnits() const { return allUnits_; }
    const Unit* FindUnit(std::string_view name) const;
    const std::vector<const Unit*>& AllTier1Units() const { return tier1_; }
    const std::vector<const Unit*>& AllTier2Units() const { return tier2_; }
    const std::vector<const Unit*>& AllTier3Units() const { return tier3_; }
    // The list of King, Knight or Pawn; empty for None.
    const std::vector<const Unit*>& TierUnits(UnitTier tier) const;

    // Slot number (1 to 6) to the unit standing there; a slot whose stored
    // name matches no unit is absent.
    const std::map<int, const Unit*>& MyUnits() const { return myUnits_; }
    // MyUnits as an army, slot 1 at index 0; absent slots are null.
    ArmySlots MyArmy() const;
    // Every catalogue unit with the number of army slots holding it, in
    // AllUnits order.
    const std::vector<std::pair<const Unit*, int>>& ActiveUnitDictionary() const { return active_; }
    // 0 for a unit in no slot or outside the catalogue.
    int ActiveCount(const Unit& unit) const;

    // Units gained from eggs this run and not yet looked at.
    std::vector<const Unit*>& NewlyAddedUnits() { return newlyAdded_; }
    const std::vector<const Unit*>& NewlyAddedUnits() const { return newlyAdded_; }

    // The tier that slot N (1 to 6) accepts; None outside 1 to 6.
    static UnitTier SlotTier(int slot);

  private:
    void ResetActive();

    engine::Runtime& runtime_;
    std::vector<const Unit*> allUnits_;
    std::vector<const Unit*> tier1_;
    std::vector<const Unit*> tier2_;
    std::vector<const Unit*> tier3_;
    std::map<int, const Unit*> myUnits_;
    std::vector<std::pair<const Unit*, int>> active_;
    std::vector<const Unit*> newlyAdded_;
    bool initialized_ = false;
};

}  // namespace game
