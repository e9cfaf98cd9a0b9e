// Eggs and the egg shop's account side: the roll tables, the draw within a
// tier, paying for an egg, hatching a copy or dust, the first-egg guidance's
// free Warlord, the shop's four places, and the held eggs in the prefs store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Random.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/economy/Eggs.h"
#include "game/economy/LotteryManager.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "support/FixtureCatalogue.h"
#include "support/TempDir.h"

namespace {

using game::EggType;
using game::LotteryManager;
using game::UnitTier;

// Builds the state the economy tests start from. The definitions must be loaded before the
// collection is initialized from them. The checks are EXPECT because ASSERT returns without a
// value and cannot be used in a function that returns one, so a missing assets folder is reported
// and the code carries on. Two runtimes given the same dataDir, one after the other, stand for a
// restart of the game.
std::unique_ptr<engine::Runtime> MakeRuntime(const std::filesystem::path& dataDir = {}) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    options.dataDir = dataDir;
    auto rt = std::make_unique<engine::Runtime>(options);
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    EXPECT_FALSE(assets.empty()) << error;
    EXPECT_NE(game::Definitions::Load(*rt, assets), nullptr);
    game::Collection::Of(*rt).Initialize();
    game::CloudSaver::Of(*rt).LoadLocalCopy();
    EXPECT_TRUE(game::CloudSaver::Of(*rt).HasStore());
    return rt;
}

// Reads the balance through Currency, while SetGold writes the save entry directly, so the tests
// also rely on Currency reading the entry named "Gold".
int Gold(engine::Runtime& rt) {
    return game::Currency::Of(rt).Gold();
}

// ASSERT_TRUE leaves only this helper when the write fails; the calling test is marked as failed
// but runs on with the old balance.
void SetGold(engine::Runtime& rt, int gold) {
    ASSERT_TRUE(game::CloudSaver::Of(rt).SetInt("Gold", gold));
}

// The number of copies owned is a save entry whose key is the unit's own name.
int Copies(engine::Runtime& rt, const std::string& name) {
    return game::CloudSaver::Of(rt).GetInt(name);
}

// Matches a part of the text in the recent entries at any level, so a caller need not know the
// whole line.
bool LoggedContaining(engine::Runtime& rt, std::string_view part) {
    const auto& recent = rt.Logger().Recent();
    return std::any_of(recent.begin(), recent.end(), [&](const engine::Log::Entry& e) {
        return e.text.find(part) != std::string::npos;
    });
}

// A seed whose generator rolls `roll` first on a draw of 0 to 99.
int SeedRollingFirst(int roll) {
    // Each seed gets a fresh generator, so a caller that builds its own from the returned seed
    // sees the same first draw. This steers the code under test only as long as that code draws
    // its 0 to 99 roll before anything else.
    for (int seed = 0; seed < 100000; ++seed) {
        engine::Random random(seed);
        if (random.Range(0, 100) == roll) {
            return seed;
        }
    }
    // ADD_FAILURE is allowed in a function that returns a value; the test then goes on with seed 0
    // and will probably fail its later checks too.
    ADD_FAILURE() << "no seed rolls " << roll << " first";
    return 0;
}

// The kinds in shop order with the ids dropped, so that two shops can be compared although their
// ids may differ.
std::vector<EggType> Held(const LotteryManager& shop) {
    std::vector<EggType> kinds;
    for (const auto& egg : shop.EggList()) {
        kinds.push_back(egg.type);
    }
    return kinds;
}

// ---------------------------------------------------------------- rolls

struct RollCase {
    // One row of the roll table: breaking this egg on this roll, 0 to 99, must give a unit of this
    // tier.
    EggType egg;
    int roll;
    UnitTier tier;
};

class EggRolls : public ::testing::TestWithParam<RollCase> {};

// Checks the table twice: directly through TierForRoll, then through GetRandomUnit with a
// generator whose first roll is known. The second check fails if the draw takes another random
// number before the tier roll or picks the unit from the wrong tier's list.
TEST_P(EggRolls, TheSeededRollPicksTheTierOfTheTable) {
    const RollCase c = GetParam();
    EXPECT_EQ(game::TierForRoll(c.egg, c.roll), c.tier);
    auto rt = MakeRuntime();
    engine::Random random(SeedRollingFirst(c.roll));
    const game::Unit* unit =
        LotteryManager::GetRandomUnit(c.egg, random, game::Collection::Of(*rt));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Tier(), c.tier) << unit->Name();
}

// Each pair of neighbouring rolls pins the edge between two tiers. For White, 85 is the last Pawn
// and 86 the first Knight, 95 the last Knight and 96 the first King, which makes 86, 10 and 4
// rolls in a hundred. For Rainbow the edges at 35 and 68 make 35, 33 and 32. The two Total rows
// expect the same tiers as White on those rolls.
INSTANTIATE_TEST_SUITE_P(Boundaries, EggRolls,
                         ::testing::Values(RollCase{EggType::White, 0, UnitTier::Pawn},
                                           RollCase{EggType::White, 85, UnitTier::Pawn},
                                           RollCase{EggType::White, 86, UnitTier::Knight},
                                           RollCase{EggType::White, 95, UnitTier::Knight},
                                           RollCase{EggType::White, 96, UnitTier::King},
                                           RollCase{EggType::White, 99, UnitTier::King},
                                           RollCase{EggType::Blue, 0, UnitTier::King},
                                           RollCase{EggType::Blue, 10, UnitTier::King},
                                           RollCase{EggType::Blue, 11, UnitTier::Knight},
                                           RollCase{EggType::Blue, 99, UnitTier::Knight},
                                           RollCase{EggType::Gold, 0, UnitTier::King},
                                           RollCase{EggType::Gold, 99, UnitTier::King},
                                           RollCase{EggType::Rainbow, 34, UnitTier::Pawn},
                                           RollCase{EggType::Rainbow, 35, UnitTier::Knight},
                                           RollCase{EggType::Rainbow, 67, UnitTier::Knight},
                                           RollCase{EggType::Rainbow, 68, UnitTier::King},
                                           RollCase{EggType::Total, 85, UnitTier::Pawn},
                                           RollCase{EggType::Total, 96, UnitTier::King}));

// The edges at 61, 81 and 91 give White 61 rolls in a hundred, Blue 20, Gold 10 and Rainbow 9.
// Each roll is tried on the table itself and then through a seeded generator, as for the tiers.
TEST(EggKinds, RandomKindsFollowTheirRollsAndOutOfRangeValuesAreRefused) {
    struct {
        int roll;
        EggType kind;
    } const cases[] = {{0, EggType::White},    {60, EggType::White},  {61, EggType::Blue},
                       {80, EggType::Blue},    {81, EggType::Gold},   {90, EggType::Gold},
                       {91, EggType::Rainbow}, {99, EggType::Rainbow}};
    for (const auto& c : cases) {
        EXPECT_EQ(game::Eggs::EggForRoll(c.roll), c.kind) << c.roll;
        engine::Random random(SeedRollingFirst(c.roll));
        EXPECT_EQ(game::Eggs::GetRandomEgg(random), c.kind) << c.roll;
    }
    // Rolls run from 0 to 99, so 100 and -1 are the nearest values outside. Total is stored as 4,
    // which makes 5 the first number that names no kind.
    EXPECT_THROW(game::Eggs::EggForRoll(100), std::invalid_argument);
    EXPECT_THROW(game::TierForRoll(EggType::White, -1), std::invalid_argument);
    EXPECT_THROW(game::KindOf(static_cast<EggType>(5)), std::invalid_argument);
    EXPECT_THROW(game::Eggs::GetEggOfType(static_cast<EggType>(9)), std::invalid_argument);
    // Total is a valid argument here but never comes back as the egg's type: the egg made from it
    // is White.
    EXPECT_EQ(game::Eggs::GetEggOfType(EggType::Total).type, EggType::White);
    EXPECT_EQ(game::KindOf(EggType::White).price, 100);
    EXPECT_EQ(game::KindOf(EggType::Blue).price, 200);
    EXPECT_EQ(game::KindOf(EggType::Gold).price, 350);
    EXPECT_EQ(game::KindOf(EggType::Rainbow).price, 150);
}

// Drawing over the whole tier list: the last unit of each tier comes out too.
TEST(EggDraw, EveryUnitOfEachTierCanHatch) {
    auto rt = MakeRuntime();
    const game::Collection& collection = game::Collection::Of(*rt);
    // Each egg is paired with the tier it gives most often: Gold always a King, Blue a Knight on
    // 89 rolls in a hundred, White a Pawn on 86.
    struct {
        EggType egg;
        UnitTier tier;
    } const cases[] = {{EggType::Gold, UnitTier::King},
                       {EggType::Blue, UnitTier::Knight},
                       {EggType::White, UnitTier::Pawn}};
    // One generator with a fixed seed serves all three eggs, so the draws are the same on every
    // run, but changing the order of the cases changes what each egg draws.
    engine::Random random(11);
    for (const auto& c : cases) {
        std::set<std::string> wanted;
        for (const game::Unit* unit : collection.TierUnits(c.tier)) {
            wanted.insert(unit->Name());
        }
        // With a single unit in the tier, a draw that leaves out the last unit of the list could
        // not be told from a correct one.
        ASSERT_GE(wanted.size(), 2u);
        std::set<std::string> hatched;
        // Even White leaves about 1720 of the 2000 draws in its tier, so a unit missing from the
        // result points to the draw and not to luck.
        for (int i = 0; i < 2000; ++i) {
            const game::Unit* unit = LotteryManager::GetRandomUnit(c.egg, random, collection);
            ASSERT_NE(unit, nullptr);
            // Blue and White also hatch other tiers; those units are passed over so that the two
            // sets can be compared for equality.
            if (unit->Tier() == c.tier) {
                hatched.insert(unit->Name());
            }
        }
        EXPECT_EQ(hatched, wanted);
    }
}

// Three times the shipped units: each egg hatches every unit of the tiers its
// table allows, about equally often within a tier, and nothing of another.
TEST(EggDraw, ALargerCatalogueHatchesEveryUnitOfTheAllowedTiersAndNoOther) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    std::vector<game::ContentError> errors;
    // The content is loaded by hand here, not through Definitions::Load, so that units can be
    // added before the definitions are built from it.
    std::optional<game::Content> content = game::LoadContent(assets, errors);
    ASSERT_TRUE(content.has_value() && errors.empty());
    // The definitions have to be in the runtime's services before the collection is initialized,
    // or the extra units would not be in its tier lists. The content is moved from and must not be
    // read after this line.
    rt.Services().Emplace<game::Definitions>(fixture::WithExtraUnits(std::move(*content), 21));
    game::Collection& collection = game::Collection::Of(rt);
    collection.Initialize();
    ASSERT_GE(collection.AllUnits().size(), 21u);
    for (const EggType egg : {EggType::White, EggType::Blue, EggType::Gold, EggType::Rainbow}) {
        SCOPED_TRACE(game::KindOf(egg).name);
        // The chance of each tier is counted from the table itself, 0.01 for each of the hundred
        // rolls: White comes to 0.86 Pawn, 0.10 Knight and 0.04 King. A tier the egg cannot give
        // gets no entry at all, which is how the check below recognises it.
        std::map<UnitTier, double> tierChance;
        for (int roll = 0; roll < 100; ++roll) {
            tierChance[game::TierForRoll(egg, roll)] += 0.01;
        }
        std::map<std::string, int> hatched;
        constexpr int kDraws = 20000;
        // Each kind has its own fixed seed, for example 0 + 5 = 5 for White and 3 + 5 = 8 for
        // Rainbow, so one egg's draws do not depend on the eggs before it.
        engine::Random random(static_cast<std::uint32_t>(egg) + 5u);
        for (int i = 0; i < kDraws; ++i) {
            const game::Unit* unit = LotteryManager::GetRandomUnit(egg, random, collection);
            ASSERT_NE(unit, nullptr);
            ++hatched[unit->Name()];
        }
        for (const game::Unit* unit : collection.AllUnits()) {
            SCOPED_TRACE(unit->Name());
            const auto chance = tierChance.find(unit->Tier());
            // The count is looked up first because reading the map with an absent name would
            // insert it.
            const int count = hatched.count(unit->Name()) ? hatched[unit->Name()] : 0;
            if (chance == tierChance.end()) {
                EXPECT_EQ(count, 0) << "hatched from an egg that does not hold its tier";
                continue;
            }
            // The tier's share of the draws is split evenly over its units. With ten Knights,
            // White would be expected to hatch each one 20000 * 0.10 / 10 = 200 times, and any
            // count from 150 to 250 would pass.
            const double expected = kDraws * chance->second /
                                    static_cast<double>(collection.TierUnits(unit->Tier()).size());
            EXPECT_GT(count, 0) << "never hatched";
            EXPECT_NEAR(count, expected, expected * 0.25) << "not drawn evenly within its tier";
        }
    }
}

// ---------------------------------------------------------------- breaking

class EggBreaking : public ::testing::TestWithParam<EggType> {};

// Runs the same egg through a refused break and then a paid one. The refusal must leave the gold,
// the egg and the collection as they were, or the second half would start from a changed state.
TEST_P(EggBreaking, NeedsTheGoldAndTakesExactlyThePrice) {
    const EggType kind = GetParam();
    const int price = game::KindOf(kind).price;
    auto rt = MakeRuntime();
    // The held egg is stored before the shop exists, because GenerateEggs fills the shop from the
    // prefs. With the reward flag false nothing is added beside it.
    game::SavedEggs::Store(rt->Prefs(), {kind});
    LotteryManager shop(*rt);
    bool reward = false;
    shop.GenerateEggs(false, reward);
    ASSERT_EQ(shop.EggList().size(), 1u);
    const int id = shop.EggList().front().id;

    // One gold short is the nearest balance that must be refused: 99 for White, 349 for Gold.
    SetGold(*rt, price - 1);
    EXPECT_FALSE(shop.CanAfford(id));
    EXPECT_FALSE(shop.BreakEgg(id, false).has_value());
    EXPECT_EQ(Gold(*rt), price - 1);
    EXPECT_EQ(shop.EggList().size(), 1u) << "a refused break keeps the egg";
    EXPECT_TRUE(game::Collection::Of(*rt).NewlyAddedUnits().empty());

    // The odd 37 left over shows that exactly the price was taken; with a balance equal to the
    // price, a shop that simply emptied the purse would pass as well.
    SetGold(*rt, price + 37);
    EXPECT_TRUE(shop.CanAfford(id));
    const auto hatch = shop.BreakEgg(id, false);
    ASSERT_TRUE(hatch.has_value());
    EXPECT_EQ(Gold(*rt), 37);
    EXPECT_TRUE(shop.EggList().empty());
    // The break itself writes the shorter list to the prefs, so an egg that was paid for cannot
    // come back at the next start.
    EXPECT_EQ(rt->Prefs().GetString("Eggs"), R"({"EggsOfTheDay":[]})");
    ASSERT_NE(hatch->unit, nullptr);
    EXPECT_TRUE(hatch->stored);
    EXPECT_FALSE(hatch->asDust);
    EXPECT_EQ(Copies(*rt, hatch->unit->Name()), 1);
    // The hatched unit is also listed as newly added, exactly once, and the refused break before
    // it has left nothing in that list.
    EXPECT_EQ(game::Collection::Of(*rt).NewlyAddedUnits(),
              std::vector<const game::Unit*>{hatch->unit});
}

// The prices are 100, 200, 350 and 150, so each run has its own edge between refused and paid.
INSTANTIATE_TEST_SUITE_P(EveryKind, EggBreaking,
                         ::testing::Values(EggType::White, EggType::Blue, EggType::Gold,
                                           EggType::Rainbow));

TEST(EggHatching, AUnitAtItsMaxQuantityTurnsIntoItsDustValue) {
    auto rt = MakeRuntime();
    const game::Collection& collection = game::Collection::Of(*rt);
    // Every unit is filled to its limit because the draw is random: whichever unit hatches, there
    // is no room for another copy.
    for (const game::Unit* unit : collection.AllUnits()) {
        ASSERT_TRUE(game::CloudSaver::Of(*rt).SetInt(unit->Name(), unit->MaxQuantity()));
    }
    // Gold hatches only Kings, so its dust is known beforehand. Blue and White can give more than
    // one tier; -1 skips the fixed value and leaves the check to the unit's own tier.
    struct {
        EggType egg;
        int dust;
    } const cases[] = {{EggType::Gold, 40}, {EggType::Blue, -1}, {EggType::White, -1}};
    for (const auto& c : cases) {
        game::SavedEggs::Store(rt->Prefs(), {c.egg});
        LotteryManager shop(*rt);
        bool reward = false;
        shop.GenerateEggs(false, reward);
        SetGold(*rt, 1000);
        // The three cases share one runtime and the dust adds up from case to case, so each case
        // measures the difference.
        const int dustBefore = game::Currency::Of(*rt).Dust();
        const auto hatch = shop.BreakEgg(shop.EggList().front().id, false);
        ASSERT_TRUE(hatch.has_value());
        const game::Unit& unit = *hatch->unit;
        EXPECT_TRUE(hatch->asDust);
        EXPECT_EQ(hatch->dust, unit.DisenchantValue());
        if (c.dust > 0) {
            EXPECT_EQ(hatch->dust, c.dust);
        }
        EXPECT_EQ(unit.DisenchantValue(), unit.Tier() == UnitTier::King     ? 40
                                          : unit.Tier() == UnitTier::Knight ? 20
                                                                            : 10);
        // The dust is paid out in place of the copy: the count stays at the limit and the egg
        // still costs its full price, for Gold 1000 - 350 = 650 left.
        EXPECT_EQ(game::Currency::Of(*rt).Dust(), dustBefore + hatch->dust);
        EXPECT_EQ(Copies(*rt, unit.Name()), unit.MaxQuantity());
        EXPECT_EQ(Gold(*rt), 1000 - game::KindOf(c.egg).price);
    }
    // Checked after all three breaks: a unit that turned into dust does not count as newly added.
    EXPECT_TRUE(game::Collection::Of(*rt).NewlyAddedUnits().empty());
}

TEST(FirstEggGuidance, TheFreeEggAlwaysHatchesAWarlordOnceAndCostsNothing) {
    // A White egg's tier normally follows the roll, so several seeds show that the guidance's
    // Warlord does not depend on the generator.
    for (int seed : {1, 2, 3, 99, 12345}) {
        SCOPED_TRACE(seed);
        auto rt = MakeRuntime();
        rt->Rng().InitState(seed);
        // The count is set to zero so that the one copy found afterwards can only come from this
        // egg.
        ASSERT_TRUE(game::CloudSaver::Of(*rt).SetInt("Warlord", 0));
        // Five gold is far below White's price of 100, so the break can succeed only if it asks
        // for no payment at all.
        SetGold(*rt, 5);
        LotteryManager shop(*rt);
        bool reward = false;
        // With the second argument false, StartUp fills the shop with the guidance's single White
        // egg; the shop tests below pass true there and get the day's or the held eggs.
        ASSERT_EQ(shop.StartUp(true, false, true, reward), LotteryManager::Fill::Guidance);
        ASSERT_EQ(Held(shop), std::vector<EggType>{EggType::White});
        EXPECT_TRUE(shop.IsNew(shop.EggList().front().id));
        const auto hatch = shop.BreakEgg(shop.EggList().front().id, true);
        ASSERT_TRUE(hatch.has_value());
        EXPECT_EQ(hatch->unit->Name(), "Warlord");
        EXPECT_TRUE(hatch->stored);
        EXPECT_EQ(Gold(*rt), 5) << "the first egg is on the house";
        EXPECT_EQ(Copies(*rt, "Warlord"), 1);
        // The freebie entry in the save records that the Warlord was granted. It outlives this
        // shop object, and the replay below finds it already set.
        EXPECT_EQ(game::CloudSaver::Of(*rt).GetInt(LotteryManager::FreebieEggKey), 1);
        EXPECT_FALSE(rt->Prefs().HasKey("Eggs")) << "the guidance's egg is never held";

        // Played again (a new tutorial): the Warlord shows, nothing is granted.
        LotteryManager again(*rt);
        ASSERT_EQ(again.StartUp(true, false, true, reward), LotteryManager::Fill::Guidance);
        // The replay still returns a hatch, so there is a unit to show, but stored is false and
        // the number of copies stays at 1.
        const auto replay = again.BreakEgg(again.EggList().front().id, true);
        ASSERT_TRUE(replay.has_value());
        EXPECT_EQ(replay->unit->Name(), "Warlord");
        EXPECT_FALSE(replay->stored);
        EXPECT_EQ(Copies(*rt, "Warlord"), 1);
    }
}

// ---------------------------------------------------------------- the shop

TEST(EggShopModel, NeverHoldsMoreThanFourEggs) {
    auto rt = MakeRuntime();
    // Three held eggs leave one place free, which the reward egg takes. The flag is passed by
    // reference and comes back false once the reward has been dealt with.
    game::SavedEggs::Store(rt->Prefs(), {EggType::Blue, EggType::Gold, EggType::White});
    LotteryManager shop(*rt);
    bool reward = true;
    shop.GenerateEggs(false, reward);
    EXPECT_EQ(shop.EggList().size(), 4u);
    EXPECT_FALSE(reward);
    // Only the egg added in this call is new, and it stands last; eggs read from the prefs are not
    // new.
    EXPECT_TRUE(shop.IsNew(shop.EggList().back().id));
    EXPECT_FALSE(shop.IsNew(shop.EggList().front().id));

    // The flag is raised again with all four places taken: no egg is returned, yet the flag is
    // still cleared, so the reward does not wait for a free place.
    reward = true;
    EXPECT_FALSE(shop.AddRandomEgg(reward).has_value());
    EXPECT_FALSE(reward) << "a full shop drops the reward egg";
    EXPECT_EQ(shop.EggList().size(), 4u);

    // A value edited to hold six eggs still fills only the four places.
    game::SavedEggs::Store(rt->Prefs(), std::vector<EggType>(6, EggType::Rainbow));
    // A second shop on the same runtime reads the six eggs just written. The first four fill it,
    // so the reward egg finds no place here either.
    LotteryManager edited(*rt);
    reward = true;
    edited.GenerateEggs(false, reward);
    EXPECT_EQ(edited.EggList().size(), 4u);
    EXPECT_FALSE(reward);
    std::string error;
    // The list in the prefs is cut to four as well, so the extra eggs do not turn up once a place
    // becomes free.
    const auto stored = game::SavedEggs::FromJson(rt->Prefs().GetString("Eggs"), error);
    ASSERT_TRUE(stored.has_value()) << error;
    EXPECT_EQ(stored->EggsOfTheDay.size(), 4u);
}

TEST(EggShopModel, StartUpGivesTheDaysEggOnceAndNothingWithoutANetwork) {
    auto rt = MakeRuntime();
    game::SavedEggs::Store(rt->Prefs(), {EggType::Gold, EggType::Blue});
    bool reward = false;

    // The third argument says whether there is a network. Without one the shop stays empty and the
    // daily claim is left open, which is what lets the next shop still receive the day's egg.
    LotteryManager offline(*rt);
    EXPECT_EQ(offline.StartUp(true, true, false, reward), LotteryManager::Fill::Empty);
    EXPECT_TRUE(offline.EggList().empty());
    EXPECT_FALSE(game::DailyRewards::Of(*rt).DailyEggsClaimed()) << "the day's egg waits";

    LotteryManager fresh(*rt);
    EXPECT_EQ(fresh.StartUp(true, true, true, reward), LotteryManager::Fill::Fresh);
    ASSERT_EQ(fresh.EggList().size(), 1u) << "a new day replaces the two held eggs";
    EXPECT_TRUE(fresh.IsNew(fresh.EggList().front().id));
    EXPECT_TRUE(game::DailyRewards::Of(*rt).DailyEggsClaimed());
    // The kind of the day's egg is random, so it is kept here to recognise the same egg in the
    // next shop.
    const std::vector<EggType> day = Held(fresh);

    // The daily claim is now set, so the same call reads the held egg instead of drawing a new
    // one, and the pending reward is added behind it. Only the reward counts as new.
    LotteryManager later(*rt);
    reward = true;
    EXPECT_EQ(later.StartUp(true, true, true, reward), LotteryManager::Fill::Held);
    ASSERT_EQ(later.EggList().size(), 2u) << "the day's egg and the reward egg beside it";
    EXPECT_EQ(later.EggList().front().type, day.front());
    EXPECT_FALSE(later.IsNew(later.EggList().front().id));
    EXPECT_TRUE(later.IsNew(later.EggList().back().id));

    // With the first argument false StartUp fills nothing, although two eggs are held and the
    // network is there.
    LotteryManager early(*rt);
    EXPECT_EQ(early.StartUp(false, true, true, reward), LotteryManager::Fill::Nothing);
    EXPECT_TRUE(early.EggList().empty());
}

TEST(EggShopModel, HeldEggsSurviveARestart) {
    // Declared before both runtimes, so the folder is removed only after they are gone.
    testsupport::TempDir dir;
    std::vector<EggType> left;
    {
        auto rt = MakeRuntime(dir.path());
        game::SavedEggs::Store(rt->Prefs(), {EggType::White, EggType::Rainbow});
        LotteryManager shop(*rt);
        // The reward egg makes a third of random kind. After the White egg in front is broken for
        // 100 of the 500 gold, Rainbow and that random egg remain, in this order.
        bool reward = true;
        shop.GenerateEggs(false, reward);
        ASSERT_EQ(shop.EggList().size(), 3u);
        SetGold(*rt, 500);
        ASSERT_TRUE(shop.BreakEgg(shop.EggList().front().id, false).has_value());
        left = Held(shop);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left.front(), EggType::Rainbow);
    }
    // The first runtime ended with the block above, so what this one knows of the eggs comes from
    // the files in the folder. Equal lists show that the kinds and their order were both kept.
    auto rt = MakeRuntime(dir.path());
    LotteryManager shop(*rt);
    bool reward = false;
    shop.GenerateEggs(false, reward);
    EXPECT_EQ(Held(shop), left);
}

// The parameter is the raw text put under "Eggs", written past SavedEggs so that it can break the
// record's form.
class DamagedEggs : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedEggs, StartAnEmptyShopWithALogLineAndKeepTheTextAside) {
    auto rt = MakeRuntime();
    rt->Prefs().SetString("Eggs", GetParam());
    LotteryManager shop(*rt);
    bool reward = false;
    // Reading a damaged value must not throw, since that would keep the shop from opening. The
    // text moves to "Eggs.bad" and an empty record takes its place under "Eggs".
    ASSERT_NO_THROW(shop.GenerateEggs(false, reward));
    EXPECT_TRUE(shop.EggList().empty());
    EXPECT_TRUE(LoggedContaining(*rt, "The held eggs under \"Eggs\" are damaged"));
    EXPECT_EQ(rt->Prefs().GetString("Eggs.bad"), GetParam());
    EXPECT_EQ(rt->Prefs().GetString("Eggs"), R"({"EggsOfTheDay":[]})");

    // The next start reads cleanly, and a reward egg finds its place.
    LotteryManager next(*rt);
    reward = true;
    next.GenerateEggs(false, reward);
    EXPECT_EQ(next.EggList().size(), 1u);
}

// The texts fail at different depths: no JSON at all, a wrong outer type, a field that is no list,
// a missing field, and entries that are out of range, negative, text or a fraction. One bad entry
// spoils the whole list: in [0,9] the 0 is a valid White egg, but the shop still starts empty.
INSTANTIATE_TEST_SUITE_P(Values, DamagedEggs,
                         ::testing::Values("not json", "[0,1]", R"({"EggsOfTheDay":3})",
                                           R"({"EggsOfTheDay":[0,9]})", R"({"EggsOfTheDay":[-1]})",
                                           R"({"EggsOfTheDay":["Gold"]})",
                                           R"({"EggsOfTheDay":[1.5]})", R"({})", ""));

// Kinds are saved as their enum numbers, White as 0 and Rainbow as 3, so renumbering EggType would
// change the meaning of eggs already saved. Total, 4, is accepted on reading and kept as Total.
TEST(SavedEggsRecord, WritesThePlatformsRecordAndReadsItBack) {
    const game::SavedEggs saved{{EggType::White, EggType::Rainbow}};
    EXPECT_EQ(saved.ToJson(), R"({"EggsOfTheDay":[0,3]})");
    std::string error;
    const auto read = game::SavedEggs::FromJson(R"({"EggsOfTheDay":[0,3,4]})", error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->EggsOfTheDay,
              (std::vector<EggType>{EggType::White, EggType::Rainbow, EggType::Total}));
}

}  // namespace
