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
    return copies > 0 && collection.ActiveCount(unit) < copies;
}

bool SlotTakes(int slot, const Unit& unit) {
    const UnitTier tier = Collection::SlotTier(slot);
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
    if (!currency.AddCurrency(Currency::CurrencyType::Dust, -unit.CraftValue())) {
        return CraftResult::Refused;
    }
    if (!CloudSaver::Of(runtime).SetInt(unit.Name(), copies + 1)) {
        // The copy was not kept: neither is the price.
        static_cast<void>(currency.AddCurrency(Currency::CurrencyType::Dust, unit.CraftValue()));
        return CraftResult::Refused;
    }
    return CraftResult::Crafted;
}

}  // namespace game::crafting
