/*
 * Reads unit copies from the key store and turns dust into further copies. Craft tests the cap,
 * then the dust, and asks Currency for the balance the spend would leave. That balance and the new
 * count go into one write, and Currency is told of the change once it has succeeded.
 */
#include "game/economy/Crafting.h"

#include "engine/core/Runtime.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/Unit.h"

namespace game::crafting {

int Copies(engine::Runtime& runtime, const Unit& unit) {
    return CloudSaver::Of(runtime).GetInt(unit.Name());
}

bool HasFreeCopy(engine::Runtime& runtime, const Collection& collection, const Unit& unit) {
    const int copies = Copies(runtime, unit);
    // With 2 copies and 2 active the answer is false; a third copy makes it true.
    return copies > 0 && collection.ActiveCount(unit) < copies;
}

bool SlotTakes(int slot, const Unit& unit) {
    const UnitTier tier = Collection::SlotTier(slot);
    // Without the None test, a slot that has no tier would match a unit that has none.
    return tier != UnitTier::None && tier == unit.Tier();
}

CraftResult Craft(engine::Runtime& runtime, const Unit& unit) {
    const int copies = Copies(runtime, unit);
    if (copies >= unit.MaxQuantity()) {
        return CraftResult::AtMaximum;
    }
    Currency& currency = Currency::Of(runtime);
    if (currency.Dust() < unit.CraftValue()) {
        return CraftResult::NotEnoughDust;
    }
    const auto dust = currency.Planned(Currency::CurrencyType::Dust, -unit.CraftValue());
    if (!dust) {
        return CraftResult::Refused;
    }
    // The dust and the copy in one save: a crash never keeps one without the other.
    if (!CloudSaver::Of(runtime).SetInts({*dust, {unit.Name(), copies + 1}})) {
        return CraftResult::Refused;
    }
    // The new balance is already stored, so this updates the display; AddCurrency here would
    // charge a second time.
    currency.Changed(Currency::CurrencyType::Dust, -unit.CraftValue());
    return CraftResult::Crafted;
}

}  // namespace game::crafting
