/*
 * Sorts the loaded unit definitions into tier lists and works out from saved slot names which unit
 * stands in each army slot. Initialize must succeed before SetMyCollection can match any name,
 * because both the starter grant and the slot matching search the lists it builds. The lists, the
 * slot map and the active counts hold raw pointers to units that Definitions owns, so those units
 * must outlive this object's use of them. Slot choices pass through the prefs store, while owned
 * copies pass through CloudSaver under the unit's name.
 */
#include "game/economy/Collection.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/core/Runtime.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"

namespace game {
namespace {

struct StarterUnit {
    std::string_view name;
    UnitTier tier;
};

// The tier decides which list LoadCloudDefault searches, so it must match the unit's definition: a
// starter filed under another tier is not found and gets no copy. Barbarian is granted although
// the default army does not use it.
constexpr std::array<StarterUnit, 6> kStarterUnits{{
    {"Archer", UnitTier::Pawn},
    {"Warlord", UnitTier::Pawn},
    {"Bomber", UnitTier::Knight},
    {"Mage", UnitTier::King},
    {"Priest", UnitTier::Knight},
    {"Barbarian", UnitTier::King},
}};

// Lives at namespace scope because TierUnits returns a reference, which must stay valid after the
// call.
const std::vector<const Unit*> kNoUnits;

const Unit* FindIn(const std::vector<const Unit*>& units, std::string_view name) {
    const auto it = std::find_if(units.begin(), units.end(),
                                 [&](const Unit* unit) { return unit->Name() == name; });
    return it == units.end() ? nullptr : *it;
}

}  // namespace

Collection& Collection::Of(engine::Runtime& runtime) {
    if (Collection* existing = runtime.Services().Find<Collection>()) {
        return *existing;
    }
    return runtime.Services().Emplace<Collection>(runtime);
}

void Collection::Initialize() {
    if (initialized_) {
        return;
    }
    // Looked up with Find, not created here, so absent content can be told apart from an empty
    // catalogue.
    const Definitions* definitions = runtime_.Services().Find<Definitions>();
    if (!definitions) {
        // Left uninitialised so a later call still finds the content.
        runtime_.Logger().Warning("Unit definitions are not loaded; the collection stays empty.");
        return;
    }
    std::vector<const Unit*> kings;
    std::vector<const Unit*> knights;
    std::vector<const Unit*> pawns;
    // Units of tier None are left out of every list, so FindUnit cannot find them and a slot
    // naming one stays absent.
    for (const auto& unit : definitions->Units()) {
        switch (unit->Tier()) {
            case UnitTier::King:
                kings.push_back(unit.get());
                break;
            case UnitTier::Knight:
                knights.push_back(unit.get());
                break;
            case UnitTier::Pawn:
                pawns.push_back(unit.get());
                break;
            case UnitTier::None:
                break;
            default:
                throw std::invalid_argument("tier is outside the enumeration");
        }
    }
    std::vector<const Unit*> all;
    // The group order fixes the order of AllUnits and of the active counts. Names are checked
    // across all three tiers, since FindUnit and the slot keys identify a unit by name alone.
    for (const auto* group : {&kings, &knights, &pawns}) {
        for (const Unit* unit : *group) {
            if (FindIn(all, unit->Name())) {
                throw std::invalid_argument("two unit definitions are named \"" + unit->Name() +
                                            "\"");
            }
            all.push_back(unit);
        }
    }
    // Committed only once everything is checked, so a failure changes nothing.
    tier1_ = std::move(kings);
    tier2_ = std::move(knights);
    tier3_ = std::move(pawns);
    allUnits_ = std::move(all);
    // Has to follow the assignment of allUnits_, which it walks to build the zero counts.
    ResetActive();
    initialized_ = true;
}

// Clears the slot map and counts first, so repeated calls do not add up. A single missing slot key
// makes LoadDefault overwrite all six, including any choices still stored.
void Collection::SetMyCollection() {
    myUnits_.clear();
    ResetActive();
    LoadCloudDefault();
    engine::PrefsStore& prefs = runtime_.Prefs();
    const bool anyMissing = std::any_of(kSlotKeys.begin(), kSlotKeys.end(),
                                        [&](std::string_view key) { return !prefs.HasKey(key); });
    if (anyMissing) {
        LoadDefault();
    }
    std::array<std::string, kSlotCount> stored;
    for (std::size_t i = 0; i < kSlotKeys.size(); ++i) {
        stored[i] = prefs.GetString(kSlotKeys[i]);
    }
    // Counts slots, not distinct units: with the default army, Archer matches indexes 0 and 2, so
    // it is entered for slots 1 and 3 and its count ends at 2. A stored name with no match simply
    // adds no entry.
    for (auto& [unit, count] : active_) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (stored[i] == unit->Name()) {
                myUnits_[static_cast<int>(i) + 1] = unit;
                ++count;
            }
        }
    }
}

void Collection::LoadDefault() {
    runtime_.Logger().Info("Loading Default...");
    engine::PrefsStore& prefs = runtime_.Prefs();
    for (std::size_t i = 0; i < kSlotKeys.size(); ++i) {
        prefs.SetString(kSlotKeys[i], kDefaultArmy[i]);
    }
    prefs.Save();
}

void Collection::LoadCloudDefault() {
    CloudSaver& store = CloudSaver::Of(runtime_);
    for (const StarterUnit& starter : kStarterUnits) {
        // A starter missing from the content has nothing to grant.
        const Unit* unit = FindIn(TierUnits(starter.tier), starter.name);
        if (!unit) {
            continue;
        }
        // At least one copy, whatever a damaged store held.
        if (store.GetInt(unit->Name()) <= 0) {
            store.SetInt(unit->Name(), 1);
        }
    }
}

const Unit* Collection::FindUnit(std::string_view name) const {
    return FindIn(allUnits_, name);
}

// Returns the member lists by reference, so a later Initialize that fills them is visible through
// a reference taken earlier.
const std::vector<const Unit*>& Collection::TierUnits(UnitTier tier) const {
    switch (tier) {
        case UnitTier::King:
            return tier1_;
        case UnitTier::Knight:
            return tier2_;
        case UnitTier::Pawn:
            return tier3_;
        default:
            return kNoUnits;
    }
}

// The value-initialised array supplies the nulls for absent slots. Subtracting 1 stays in range
// because SetMyCollection inserts only keys 1 to 6.
ArmySlots Collection::MyArmy() const {
    ArmySlots slots{};
    for (const auto& [slot, unit] : myUnits_) {
        slots[static_cast<std::size_t>(slot - 1)] = unit;
    }
    return slots;
}

// Compares addresses, not names, so a separate Unit object with the same name still counts as 0.
int Collection::ActiveCount(const Unit& unit) const {
    for (const auto& [entry, count] : active_) {
        if (entry == &unit) {
            return count;
        }
    }
    return 0;
}

UnitTier Collection::SlotTier(int slot) {
    if (slot < 1 || slot > kSlotCount) {
        return UnitTier::None;
    }
    return kSlotTiers[static_cast<std::size_t>(slot - 1)];
}

void Collection::ResetActive() {
    active_.clear();
    for (const Unit* unit : allUnits_) {
        active_.emplace_back(unit, 0);
    }
}

}  // namespace game
