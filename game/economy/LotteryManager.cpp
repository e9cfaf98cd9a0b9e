/*
 * Runs the stock of the egg shop: fills it at start, adds reward eggs and breaks eggs into units
 * or dust. StartUp empties the lists and chooses how to fill them. Eggs are then addressed by
 * running ids given out in Add, while the preferences keep just their kinds. BreakEgg first works
 * out the whole result, then writes the account changes together, and afterwards updates the new
 * units, the currency display and the list. A break that fails once the egg is found goes through
 * Refuse and leaves the egg held.
 */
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
    // The lists start empty so that a repeated StartUp does not double the eggs. nextId_ runs on,
    // so an id from before finds nothing.
    eggList_.clear();
    newEggs_.clear();
    if (!tutorialsDone) {
        return Fill::Nothing;
    }
    if (!firstEggDone) {
        // This egg is not stored, which is why BreakEgg leaves the saved list alone during
        // guidance.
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
    // The egg is stored before the claim is recorded: a stop between the two leads to another draw
    // at the next start, not to a day without an egg.
    GenerateEggs(true, rewardNewEgg);
    rewards.ClaimEggs();
    return Fill::Fresh;
}

void LotteryManager::GenerateEggs(bool randomize, bool& rewardNewEgg) {
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (randomize) {
        const EggType fresh = Eggs::GetRandomEgg(runtime_.Rng());
        Add(fresh, true);
        // Replaces the whole stored list, so eggs left from before are dropped.
        SavedEggs::Store(prefs, {fresh});
    } else {
        // With no stored value the method returns early and rewardNewEgg stays set; a damaged one
        // arrives as an empty list and goes on to the reward.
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
                // The list already holds the first MaxDailyEggs, so storing it trims the saved
                // value and the warning does not return at the next start.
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
    // Cleared before the room is checked, so a reward that meets a full shop is used up.
    rewardNewEgg = false;
    if (static_cast<int>(eggList_.size()) >= MaxDailyEggs) {
        return std::nullopt;
    }
    const int id = Add(Eggs::GetRandomEgg(runtime_.Rng()), true);
    StoreHeld();
    return id;
}

// The pointer leads into eggList_, so adding or erasing an egg can invalidate it.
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

// An unknown id gives nullopt with breakProblem_ empty; the other failures leave their reason
// there.
std::optional<LotteryManager::Hatch> LotteryManager::BreakEgg(int id, bool guidance) {
    breakProblem_.clear();
    const HeldEgg* held = Find(id);
    if (held == nullptr) {
        return std::nullopt;
    }
    const EggKind& kind = KindOf(held->type);
    const Collection& collection = Collection::Of(runtime_);
    const Unit* unit = guidance ? collection.FindUnit(GuidanceUnitName)
                                : GetRandomUnit(held->type, runtime_.Rng(), collection);
    if (unit == nullptr) {
        return Refuse(std::string("No unit to hatch from a ") + kind.name + " egg.");
    }
    CloudSaver& store = CloudSaver::Of(runtime_);
    Currency& currency = Currency::Of(runtime_);
    Hatch hatch;
    hatch.unit = unit;
    hatch.type = held->type;
    // Everything the break changes in the account, saved as one write.
    std::vector<std::pair<std::string, int>> changes;
    std::optional<std::pair<std::string, int>> dust;
    // A stored 1 means the guidance egg was granted before: the hatch is shown again, but no copy,
    // dust or gold changes.
    const bool replay = guidance && store.GetInt(FreebieEggKey) == 1;
    if (!replay) {
        const int copies = store.GetInt(unit->Name());
        // With a maximum of 3, a stored 2 becomes 3, while a stored 3 stays and the unit turns
        // into dust.
        if (copies < unit->MaxQuantity()) {
            changes.emplace_back(unit->Name(), copies + 1);
        } else {
            hatch.asDust = true;
            hatch.dust = unit->DisenchantValue();
            dust = currency.Planned(Currency::CurrencyType::Dust, hatch.dust);
            if (!dust) {
                return Refuse("The dust could not be added.");
            }
            changes.push_back(*dust);
        }
        // Put in the same write as the unit, so the grant and its mark are saved together.
        if (guidance && store.GetInt(FreebieEggKey) == 0) {
            changes.emplace_back(FreebieEggKey, 1);
        }
    }
    if (!guidance) {
        // Planned would refuse this too, but testing first lets the reason say that gold is short.
        if (currency.Gold() < kind.price) {
            return Refuse(std::string("Not enough gold to break a ") + kind.name + " egg.");
        }
        const auto gold = currency.Planned(Currency::CurrencyType::Gold, -kind.price);
        if (!gold) {
            return Refuse("The gold could not be paid.");
        }
        changes.push_back(*gold);
    }
    // Taken before the write, so the notice can show the dust really added when the balance stops
    // at its upper limit.
    const int dustBefore = currency.Dust();
    // Set now, saved below: on a phone the key store's copy lives in the same
    // preferences, so the egg leaves the shop in the very save that pays for
    // it and grants its unit. The guidance's egg was never among the held ones.
    std::vector<EggType> left;
    // Remembers an absent key as well as a text, since undoing with an empty list would make Load
    // answer differently.
    const std::optional<std::string> heldBefore =
        runtime_.Prefs().HasKey(SavedEggs::Key)
            ? std::optional<std::string>(runtime_.Prefs().GetString(SavedEggs::Key))
            : std::nullopt;
    if (!guidance) {
        for (const HeldEgg& egg : eggList_) {
            // Compared by id, as two held eggs can be of the same kind.
            if (egg.id != id) {
                left.push_back(egg.type);
            }
        }
        SavedEggs::Set(runtime_.Prefs(), left);
    }
    // The list is empty just for a repeated guidance egg, which then succeeds without a write.
    if (!changes.empty() && !store.SetInts(changes)) {
        if (!guidance) {
            if (heldBefore) {
                runtime_.Prefs().SetString(SavedEggs::Key, *heldBefore);
            } else {
                runtime_.Prefs().DeleteKey(SavedEggs::Key);
            }
        }
        return Refuse("The account refused the change; nothing was paid.");
    }
    // On desktop the account and the preferences are two files. The account
    // goes first: a crash between the two leaves the egg in the shop to be
    // broken (and paid for) again, never a paid egg gone without its unit.
    if (!guidance) {
        runtime_.Prefs().Save();
    }
    hatch.stored = !replay;
    if (!replay && !hatch.asDust) {
        auto& added = Collection::Of(runtime_).NewlyAddedUnits();
        // A unit hatched twice before the list is cleared appears in it once.
        if (std::find(added.begin(), added.end(), unit) == added.end()) {
            added.push_back(unit);
        }
    }
    if (hatch.asDust) {
        currency.Changed(Currency::CurrencyType::Dust, currency.Dust() - dustBefore);
    }
    if (!guidance) {
        currency.Changed(Currency::CurrencyType::Gold, -kind.price);
        engine::Analytics::Of(runtime_).Record(
            "EggBreak", {{"Gold", currency.Gold()}, {"EggType", std::string(kind.name)}});
    }
    MarkSeen(id);
    // Comes last because held points into this list; kind refers to the fixed table and hatch has
    // its own copy of the type.
    eggList_.erase(std::remove_if(eggList_.begin(), eggList_.end(),
                                  [id](const HeldEgg& egg) { return egg.id == id; }),
                   eggList_.end());
    return hatch;
}

std::nullopt_t LotteryManager::Refuse(std::string problem) {
    // Logged before the move, which leaves problem without a dependable value.
    runtime_.Logger().Warning(problem + " The egg stays in the shop.");
    breakProblem_ = std::move(problem);
    return std::nullopt;
}

const Unit* LotteryManager::GetRandomUnit(EggType type, engine::Random& random,
                                          const Collection& collection) {
    // The tier is drawn first and the unit evenly within it, so in a tier of 4 units each gets a
    // quarter of the tier's chance.
    const UnitTier tier = TierForRoll(type, random.Range(0, 100));
    const std::vector<const Unit*>& units = collection.TierUnits(tier);
    // An empty tier has to stop here, as there is no element to index below.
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

// Ids and new marks are not stored, so after a restart held eggs get other ids and do not count as
// new.
void LotteryManager::StoreHeld() {
    std::vector<EggType> kinds;
    kinds.reserve(eggList_.size());
    for (const HeldEgg& egg : eggList_) {
        kinds.push_back(egg.type);
    }
    SavedEggs::Store(runtime_.Prefs(), kinds);
}

}  // namespace game
