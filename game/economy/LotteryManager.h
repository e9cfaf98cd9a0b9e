#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/economy/Eggs.h"

namespace engine {
class Random;
class Runtime;
}  // namespace engine

namespace game {

class Collection;
class Unit;

// The egg shop's eggs and what breaking one does to the account: which eggs
// the shop holds (and which are new), the day's fresh egg, the reward egg of a
// won match, paying for an egg, and the unit or dust it hatches. The shop's
// widgets (the scene's EggShop) show it and run the animations around it.
class LotteryManager {
  public:
    static constexpr int MaxDailyEggs = 4;
    static constexpr int FreeDailyEggs = 1;
    static constexpr double EggTravelTime = 0.75;
    static constexpr double BreakDelay = 1.0;
    static constexpr double ShowDelay = 1.0;
    // Key store: 1 once the first-egg guidance's free egg has paid out.
    static constexpr const char* FreebieEggKey = "FreebieEgg";
    // The unit the first-egg guidance's egg always holds.
    static constexpr const char* GuidanceUnitName = "Warlord";

    struct HeldEgg {
        int id = 0;
        EggType type = EggType::White;
    };

    // How the shop was filled at its start-up.
    enum class Fill {
        // Nothing yet: the battle tutorial or the storage notice comes first.
        Nothing,
        // The eggs kept from before (and a waiting reward egg).
        Held,
        // The day's fresh egg replaced what was held.
        Fresh,
        // No network: no eggs, and the day's egg is not used up.
        Empty,
        // The first-egg guidance's free White egg.
        Guidance,
    };

    // What a broken egg gave.
    struct Hatch {
        const Unit* unit = nullptr;
        EggType type = EggType::White;
        // Already at its most copies: turned into DisenchantValue dust.
        bool asDust = false;
        int dust = 0;
        // A copy or dust went into the account (not so when the guidance's
        // egg is broken again after it paid out once).
        bool stored = false;
    };

    explicit LotteryManager(engine::Runtime& runtime) : runtime_(runtime) {}

    // The start-up fill. tutorialsDone: the battle tutorial and the storage
    // notice are behind the player; firstEggDone: "First Egg" exists. A
    // reward egg waiting in rewardNewEgg joins the held eggs when there is room.
    Fill StartUp(bool tutorialsDone, bool firstEggDone, bool networkReachable, bool& rewardNewEgg);
    // The held kinds from "Eggs" (randomize false) or one fresh random kind
    // that replaces them (true, marked new), then a waiting reward egg.
    void GenerateEggs(bool randomize, bool& rewardNewEgg);
    // One random egg, marked new, when the shop has room; a full shop drops
    // the reward. Answers the new egg's id.
    std::optional<int> AddRandomEgg(bool& rewardNewEgg);

    const std::vector<HeldEgg>& EggList() const { return eggList_; }
    const HeldEgg* Find(int id) const;
    // Not looked at yet: it carries the "new" badge.
    bool IsNew(int id) const;
    void MarkSeen(int id);
    const std::vector<int>& NewEggs() const { return newEggs_; }

    // The gold balance covers the egg's price.
    bool CanAfford(int id) const;
    // Breaks a held egg: takes exactly its price in gold (not for the
    // guidance's egg) and hatches a unit, a copy of which goes into the
    // collection and its list of new units, or dust once the unit is at its
    // MaxQuantity; the egg leaves the shop and "Eggs" is rewritten. The
    // payment, the grant and "Eggs" are saved together. Nothing changes (and
    // nullopt comes back, logged, with BreakProblem) when the gold is short,
    // the key store refuses the change or no unit can be drawn.
    std::optional<Hatch> BreakEgg(int id, bool guidance);
    // Why the last BreakEgg gave nothing; empty after one that hatched.
    const std::string& BreakProblem() const { return breakProblem_; }

    // A roll of 0 to 99 picks the tier by the kind's table; the unit is drawn
    // uniformly over that tier's whole list. Null when the tier has no units.
    static const Unit* GetRandomUnit(EggType type, engine::Random& random,
                                     const Collection& collection);

  private:
    int Add(EggType type, bool fresh);
    void StoreHeld();
    std::nullopt_t Refuse(std::string problem);

    engine::Runtime& runtime_;
    std::vector<HeldEgg> eggList_;
    std::vector<int> newEggs_;
    int nextId_ = 1;
    std::string breakProblem_;
};

}  // namespace game
