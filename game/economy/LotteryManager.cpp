#include "game/economy/LotteryManager.h"

#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/platform/Random.h"
#include "engine/services/Analytics.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/Unit.h"

namespace game {

LotteryManager::Fill LotteryManager::StartUp(bool tutorialsDone, bool firstEggDone,
                                             bool networkReachable, bool& rewardNewEgg) {
    eggList_.clear();
    newEggs_.clear();
    if (!tutorialsDone) {
        return Fill::Nothing;
    }
    if (!firstEggDone) {
        Add(EggType::White, true);
        return Fill::Guidance;
    }
    if (!networkReachable) {
        return Fill::Empty;
    }
    DailyRewards& rewards = DailyRewards::Of(runtime_);
    if (rewards.DailyEggsClaimed()) {
        GenerateEggs(false, rewardNewEgg);
        return Fill::Held;
    }
    GenerateEggs(true, rewardNewEgg);
    rewards.ClaimEggs();
    return Fill::Fresh;
}

void LotteryManager::GenerateEggs(bool randomize, bool& rewardNewEgg) {
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (randomize) {
        const EggType fresh = Eggs::GetRandomEgg(runtime_.Rng());
        Add(fresh, true);
        SavedEggs::Store(prefs, {fresh});
    } else {
        const std::optional<SavedEggs> saved = SavedEggs::Load(prefs, runtime_.Logger());
        if (!saved) {
            return;
        }
        for (const EggType kind : saved->EggsOfTheDay) {
            if (static_cast<int>(eggList_.size()) >= MaxDailyEggs) {
                // Only a hand-edited value holds more than the shop does.
                runtime_.Logger().Warning("\"Eggs\" holds more than " +
                                          std::to_string(MaxDailyEggs) +
                                          " eggs; the shop keeps the first ones.");
                StoreHeld();
                break;
            }
            Add(kind, false);
        }
    }
    if (rewardNewEgg) {
        AddRandomEgg(rewardNewEgg);
    }
}

std::optional<int> LotteryManager::AddRandomEgg(bool& rewardNewEgg) {
    rewardNewEgg = false;
    if (static_cast<int>(eggList_.size()) >= MaxDailyEggs) {
        return std::nullopt;
    }
    const int id = Add(Eggs::GetRandomEgg(runtime_.Rng()), true);
    StoreHeld();
    return id;
}

const LotteryManager::HeldEgg* LotteryManager::Find(int id) const {
    const auto it = std::find_if(eggList_.begin(), eggList_.end(),
                                 [id](const HeldEgg& egg) { return egg.id == id; });
    return it == eggList_.end() ? nullptr : &*it;
}

bool LotteryManager::IsNew(int id) const {
    return std::find(newEggs_.begin(), newEggs_.end(), id) != newEggs_.end();
}

void LotteryManager::MarkSeen(int id) {
    newEggs_.erase(std::remove(newEggs_.begin(), newEggs_.end(), id), newEggs_.end());
}

bool LotteryManager::CanAfford(int id) const {
    const HeldEgg* egg = Find(id);
    return egg != nullptr && Currency::Of(runtime_).Gold() >= KindOf(egg->type).price;
}

std::optional<LotteryManager::Hatch> LotteryManager::BreakEgg(int id, bool guidance) {
    const HeldEgg* held = Find(id);
    if (held == nullptr) {
        return std::nullopt;
    }
    const EggKind& kind = KindOf(held->type);
    const Collection& collection = Collection::Of(runtime_);
    const Unit* unit = guidance ? collection.FindUnit(GuidanceUnitName)
                                : GetRandomUnit(held->type, runtime_.Rng(), collection);
    if (unit == nullptr) {
        runtime_.Logger().Warning(std::string("No unit to hatch from a ") + kind.name +
                                  " egg; the egg stays in the shop.");
        return std::nullopt;
    }
    CloudSaver& store = CloudSaver::Of(runtime_);
    Currency& currency = Currency::Of(runtime_);
    if (!guidance) {
        // Paid before anything is granted, so a refused payment gives nothing.
        if (currency.Gold() < kind.price ||
            !currency.AddCurrency(Currency::CurrencyType::Gold, -kind.price)) {
            runtime_.Logger().Warning(std::string("Not enough gold to break a ") + kind.name +
                                      " egg; the egg stays in the shop.");
            return std::nullopt;
        }
    }
    Hatch hatch;
    hatch.unit = unit;
    hatch.type = held->type;
    const bool replay = guidance && store.GetInt(FreebieEggKey) == 1;
    if (!replay) {
        hatch.stored = Grant(*unit, hatch);
        if (guidance && store.GetInt(FreebieEggKey) == 0) {
            store.SetInt(FreebieEggKey, 1);
        }
    }
    if (!guidance) {
        engine::Analytics::Of(runtime_).Record(
            "EggBreak", {{"Gold", currency.Gold()}, {"EggType", std::string(kind.name)}});
    }
    MarkSeen(id);
    eggList_.erase(std::remove_if(eggList_.begin(), eggList_.end(),
                                  [id](const HeldEgg& egg) { return egg.id == id; }),
                   eggList_.end());
    // The guidance's egg was never among the held ones.
    if (!guidance) {
        StoreHeld();
    }
    return hatch;
}

bool LotteryManager::Grant(const Unit& unit, Hatch& hatch) {
    CloudSaver& store = CloudSaver::Of(runtime_);
    const int copies = store.GetInt(unit.Name());
    if (copies < unit.MaxQuantity()) {
        if (!store.SetInt(unit.Name(), copies + 1)) {
            return false;
        }
        auto& added = Collection::Of(runtime_).NewlyAddedUnits();
        if (std::find(added.begin(), added.end(), &unit) == added.end()) {
            added.push_back(&unit);
        }
        return true;
    }
    hatch.asDust = true;
    hatch.dust = unit.DisenchantValue();
    return Currency::Of(runtime_).AddCurrency(Currency::CurrencyType::Dust, hatch.dust);
}

const Unit* LotteryManager::GetRandomUnit(EggType type, engine::Random& random,
                                          const Collection& collection) {
    const UnitTier tier = TierForRoll(type, random.Range(0, 100));
    const std::vector<const Unit*>& units = collection.TierUnits(tier);
    if (units.empty()) {
        return nullptr;
    }
    // Over the whole list: every unit of the tier can hatch.
    return units[static_cast<std::size_t>(random.Range(0, static_cast<int>(units.size())))];
}

int LotteryManager::Add(EggType type, bool fresh) {
    const int id = nextId_++;
    eggList_.push_back({id, type});
    if (fresh) {
        newEggs_.push_back(id);
    }
    return id;
}

void LotteryManager::StoreHeld() {
    std::vector<EggType> kinds;
    kinds.reserve(eggList_.size());
    for (const HeldEgg& egg : eggList_) {
        kinds.push_back(egg.type);
    }
    SavedEggs::Store(runtime_.Prefs(), kinds);
}

}  // namespace game
