// The egg shop from the main menu, pressed as a player presses it: the
// first-egg guidance's free Warlord, breaking an egg for its price, the held
// eggs across a restart, and a damaged "Eggs" value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/Files.h"
#include "engine/platform/PrefsStore.h"
#include "game/persistence/CloudData.h"

#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/Eggs.h"
#include "game/economy/LotteryManager.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/EggShop.h"
#include "game/turn/MatchHooks.h"
#include "game/units/Unit.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using game::EggType;

// Two drivers built one after the other on the same directory share their files, which is how a
// restart is played.
FlowDriver::Options In(const testsupport::TempDir& dir) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    return options;
}

// A bare runtime without the game flow, used to write files before a driver launches on the same
// directory.
std::unique_ptr<engine::Runtime> OnDisk(const testsupport::TempDir& dir) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    return std::make_unique<engine::Runtime>(ro);
}

// Past the battle tutorial and the storage notice; with firstEgg also past
// the first-egg guidance, holding these eggs and this much gold.
void Prepare(const testsupport::TempDir& dir, bool firstEgg, const std::string& eggs, int gold) {
    // Local on purpose: the runtime is gone when this function returns, before the caller's driver
    // opens the same files.
    auto rt = OnDisk(dir);
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        rt->Prefs().SetInt(key, 1);
    }
    if (firstEgg) {
        rt->Prefs().SetInt(BoardFlow::FirstEggKey, 1);
    }
    if (!eggs.empty()) {
        rt->Prefs().SetString(game::SavedEggs::Key, eggs);
    }
    // A failed ASSERT only leaves this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(rt->Prefs().Save());
    game::CloudSaver& store = game::CloudSaver::Of(*rt);
    // Gold lives in the account store while the held eggs live in the preferences. The two are
    // saved separately, which is what the crash test further down is about.
    store.Initialize({nullptr, nullptr});
    ASSERT_TRUE(store.SetInt("Gold", gold));
    // The day's free egg is already handed out, so the held eggs show.
    ASSERT_TRUE(store.SetInt("DailyEggsClaimedKey", 1));
    store.DeInit();
}

// Registers the service if none exists yet, so a test can raise RewardNewEgg without playing a
// match first.
game::MatchRewards& Rewards(engine::Runtime& rt) {
    if (auto* rewards = rt.Services().Find<game::MatchRewards>()) {
        return *rewards;
    }
    return rt.Services().Emplace<game::MatchRewards>();
}

// Looks the shop up on every call instead of keeping a pointer, since tests leave and re-enter the
// menu between calls. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
game::EggShop& Shop(FlowDriver& d) {
    game::EggShop* shop = d.Flow().Objects().menu.eggShop.Get();
    EXPECT_NE(shop, nullptr);
    return *shop;
}

// Places count from 1 while the egg list counts from 0, so place 2 shows EggList()[1].
// HolderPath(2, "Buy") gives "Egg Shop/Holder 2/Buy".
std::string HolderPath(int n, const char* part) {
    return "Egg Shop/Holder " + std::to_string(n) + "/" + part;
}

// Presses the egg in place n and its break button, then waits out the break.
void BreakEgg(FlowDriver& d, int n) {
    ASSERT_TRUE(d.Click(HolderPath(n, "Tile"))) << "the egg cannot be pressed";
    // The button fades in before it can be pressed.
    d.Run(0.3);
    ASSERT_TRUE(d.Click(HolderPath(n, "Buy"))) << "the break button cannot be pressed";
    // Has to be checked before time runs on: outside the guidance the flag drops again by itself
    // during the wait below.
    EXPECT_TRUE(Shop(d).IsBuyingEgg());
    // The wait is the sum of the lottery's own stage times plus half a second, so it follows along
    // when those constants change.
    d.Run(game::LotteryManager::EggTravelTime + game::LotteryManager::BreakDelay +
          game::LotteryManager::ShowDelay + 0.5);
}

TEST(EggShopFlow, TheFirstEggAlwaysHatchesAWarlordForFreeAndLeadsToTheCollection) {
    // Several seeds show that the Warlord does not hang on one lucky draw.
    for (int seed : {3, 8, 21}) {
        SCOPED_TRACE(seed);
        // Each seed needs its own directory, because a finished run leaves the free egg marked as
        // taken and the unit in the account.
        testsupport::TempDir dir;
        ASSERT_NO_FATAL_FAILURE(Prepare(dir, false, "", 0));
        FlowDriver d(In(dir));
        // Seeded before Launch, so draws made while launching already follow the seed.
        d.Rt().Rng().InitState(seed);
        ASSERT_NO_FATAL_FAILURE(d.Launch());
        d.Run(1.0);
        ASSERT_TRUE(d.Shown("Egg Shop"));
        // Fatal, because the checks that follow only hold when the shop was filled by the
        // guidance.
        ASSERT_EQ(Shop(d).LastFill(), game::LotteryManager::Fill::Guidance);
        EXPECT_TRUE(d.Board().MenuTutorialInProgress);
        EXPECT_TRUE(d.Shown(HolderPath(1, "Tile/New")));
        EXPECT_EQ(d.Find("Egg Shop/Pointer/Text")->GetComponent<engine::Text>()->GetText(),
                  "Click on the egg to get a reward!");

        ASSERT_NO_FATAL_FAILURE(BreakEgg(d, 1));
        ASSERT_TRUE(Shop(d).LastHatch().has_value());
        EXPECT_EQ(Shop(d).LastHatch()->unit->Name(), "Warlord");
        EXPECT_EQ(d.Find("Egg Reveal/Stage/Reveal Items/Unit Name")
                      ->GetComponent<engine::Text>()
                      ->GetText(),
                  "Warlord");
        // The guidance waits for the player before it goes on.
        EXPECT_TRUE(Shop(d).IsBuyingEgg());
        ASSERT_TRUE(d.Click("Egg Reveal/Stage/Continue"));
        d.Run(1.0);
        EXPECT_FALSE(Shop(d).IsBuyingEgg());
        // Prepare gave 0 gold, so a break that asked for a price could not have got this far.
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 0) << "the first egg is on the house";
        // Two separate markers: the account notes at once that the free egg is used, while the
        // preference that ends the guidance is still missing at this point.
        EXPECT_EQ(game::CloudSaver::Of(d.Rt()).GetInt("FreebieEgg"), 1);
        EXPECT_FALSE(d.Rt().Prefs().HasKey(BoardFlow::FirstEggKey))
            << "written only once the Warlord stands in its slot";
        const auto& added = game::Collection::Of(d.Rt()).NewlyAddedUnits();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added.front()->Name(), "Warlord");
        EXPECT_TRUE(d.Shown("Main Menu/Collection/Collection Notification"));
        // Handed over to the collection: the guidance still runs, the battle
        // button waits, the collection button opens.
        EXPECT_TRUE(d.Board().MenuTutorialInProgress);
        EXPECT_NE(d.Find("Egg Shop/Pointer/Text")
                      ->GetComponent<engine::Text>()
                      ->GetText()
                      .find("the collection button to see!"),
                  std::string::npos);
        // Click returns false when the target cannot be pressed, so this line and the next show
        // which way the guidance leaves open.
        EXPECT_FALSE(d.Click("Main Menu/Battle"));
        EXPECT_TRUE(d.Click("Main Menu/Collection"));
    }
}

TEST(EggShopFlow, BreakingNeedsTheGoldAndTakesExactlyThePrice) {
    testsupport::TempDir dir;
    // In the saved list 2 is a Gold egg at 350 and 0 a White egg at 100. With 349 gold the first
    // is one short and the second affordable.
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":[2,0]})", 349));
    FlowDriver d(In(dir));
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    d.Run(1.0);
    ASSERT_EQ(Shop(d).LastFill(), game::LotteryManager::Fill::Held);
    ASSERT_TRUE(d.Click(HolderPath(1, "Tile")));
    d.Run(0.3);
    EXPECT_EQ(d.Find(HolderPath(1, "Buy"))->GetComponentInChildren<engine::Text>()->GetText(),
              "Break for 350");
    // Checked beforehand, as the store being shown after the press proves something only if it was
    // hidden before.
    ASSERT_FALSE(d.Shown("Store/Store Panel"));
    ASSERT_TRUE(d.Click(HolderPath(1, "Buy")));
    EXPECT_FALSE(Shop(d).IsBuyingEgg()) << "349 gold do not break a Gold egg";
    EXPECT_TRUE(d.Shown("Store/Store Panel")) << "a player short of gold is led to the store";
    // Long enough for a wrongly started break to finish, so a late charge or a lost egg would show
    // in the next two checks.
    d.Run(3.0);
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 349);
    EXPECT_EQ(Shop(d).Lottery().EggList().size(), 2u);
    ASSERT_TRUE(d.Click("Store/Store Panel/Close"));
    d.Run(0.3);

    // The White egg beside it costs 100: exactly that is taken.
    ASSERT_NO_FATAL_FAILURE(BreakEgg(d, 2));
    EXPECT_FALSE(Shop(d).IsBuyingEgg()) << "outside the guidance the reveal goes by itself";
    // 349 - 100 = 249; the refused Gold egg has cost nothing.
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 249);
    ASSERT_TRUE(Shop(d).LastHatch().has_value());
    // Only the broken egg leaves the saved list: [2,0] becomes [2], and place 2 goes empty.
    EXPECT_EQ(d.Rt().Prefs().GetString(game::SavedEggs::Key), R"({"EggsOfTheDay":[2]})");
    EXPECT_TRUE(d.Shown(HolderPath(1, "Tile")));
    EXPECT_FALSE(d.Shown(HolderPath(2, "Tile")));
}

TEST(EggShopFlow, HeldEggsSurviveARestartAndAWinAddsOneUpToFour) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":[1,3,0]})", 0));
    {
        // This driver lives only inside the block, so the second one below has to read the eggs
        // from disk.
        FlowDriver d(In(dir));
        ASSERT_NO_FATAL_FAILURE(d.Launch());
        Rewards(d.Rt()).RewardNewEgg = true;
        // Returning to the menu is what turns the raised flag into an egg; the flag alone changes
        // nothing in the list.
        d.Flow().Exit(false);
        d.Run(1.0);
        ASSERT_EQ(Shop(d).Lottery().EggList().size(), 4u) << "the reward egg joins the three";
        EXPECT_TRUE(d.Shown(HolderPath(4, "Tile/New")));
        // The new mark belongs to the added egg, not to those already held.
        EXPECT_FALSE(d.Shown(HolderPath(1, "Tile/New")));
        Rewards(d.Rt()).RewardNewEgg = true;
        d.Flow().Exit(false);
        d.Run(1.0);
        EXPECT_EQ(Shop(d).Lottery().EggList().size(), 4u) << "a full shop drops it";
        // The flag is used up even though the egg was dropped, so it cannot turn up later when a
        // place is free.
        EXPECT_FALSE(Rewards(d.Rt()).RewardNewEgg);
    }
    FlowDriver again(In(dir));
    ASSERT_NO_FATAL_FAILURE(again.Launch());
    again.Run(1.0);
    const auto& eggs = Shop(again).Lottery().EggList();
    ASSERT_EQ(eggs.size(), 4u);
    // The saved 1, 3 and 0 come back in their order as Blue, Rainbow and White. The fourth egg
    // came from the reward, and its type is left unchecked.
    EXPECT_EQ(eggs[0].type, EggType::Blue);
    EXPECT_EQ(eggs[1].type, EggType::Rainbow);
    EXPECT_EQ(eggs[2].type, EggType::White);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(again.Shown(HolderPath(n, "Tile")));
    }
}

TEST(EggShopFlow, ADamagedEggsValueStartsAnEmptyShopWithALogLine) {
    testsupport::TempDir dir;
    // The first entry is good and only the second is damaged: the whole list is refused, not just
    // the bad entry.
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":[0,"x"]})", 0));
    FlowDriver d(In(dir));
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    d.Run(1.0);
    EXPECT_TRUE(d.Shown("Egg Shop"));
    EXPECT_TRUE(Shop(d).Lottery().EggList().empty());
    EXPECT_FALSE(d.Shown(HolderPath(1, "Tile")));
    const auto& recent = d.Rt().Logger().Recent();
    EXPECT_TRUE(std::any_of(recent.begin(), recent.end(), [](const engine::Log::Entry& e) {
        return e.text.find("The held eggs under \"Eggs\" are damaged") != std::string::npos;
    }));
    // The damaged text is kept unchanged under a second key, so starting empty does not destroy
    // it.
    EXPECT_EQ(d.Rt().Prefs().GetString(game::SavedEggs::BadKey), R"({"EggsOfTheDay":[0,"x"]})");
    EXPECT_TRUE(d.Click("Main Menu/Battle")) << "the menu stays playable";
}

// The key store at its key limit cannot take the dust of a unit already at
// its most copies: the break must take no gold, keep the egg and say so.
TEST(EggShopFlow, AChangeTheAccountRefusesTakesNoGoldKeepsTheEggAndShowsTheFailure) {
    testsupport::TempDir dir;
    // 500 gold is plenty for a White egg at 100, so a refusal here cannot come from the price.
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":[0]})", 500));
    FlowDriver d(In(dir));
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    d.Run(1.0);
    game::CloudSaver& store = game::CloudSaver::Of(d.Rt());
    // With every unit at its most copies, whichever one is drawn has to turn into dust.
    for (const game::Unit* unit : game::Collection::Of(d.Rt()).AllUnits()) {
        ASSERT_TRUE(store.SetInt(unit->Name(), unit->MaxQuantity()));
    }
    // Dust must not be in the store yet: the key limit stops new keys, and paying out dust has to
    // need one.
    ASSERT_FALSE(store.Data()->SavedDataDictionary.Contains("Dust"));
    // Each filler name is new and adds one key, so the loop ends exactly at the limit. It must
    // come after the unit counts, which need room for their own keys.
    for (int i = 0; store.Data()->SavedDataDictionary.Size() < game::CloudData::kMaxKeys; ++i) {
        ASSERT_TRUE(store.SetInt("Filler " + std::to_string(i), 0));
    }
    game::Currency::Of(d.Rt()).GoldUp();

    ASSERT_NO_FATAL_FAILURE(BreakEgg(d, 1));
    EXPECT_FALSE(Shop(d).LastHatch().has_value());
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 500) << "no gold for nothing";
    EXPECT_EQ(game::Currency::Of(d.Rt()).Dust(), 0);
    EXPECT_EQ(d.Rt().Prefs().GetString(game::SavedEggs::Key), R"({"EggsOfTheDay":[0]})");
    EXPECT_TRUE(game::Collection::Of(d.Rt()).NewlyAddedUnits().empty());
    // The failure is on screen, no unit or dust is.
    ASSERT_TRUE(d.Shown("Egg Reveal/Stage/Guidance"));
    EXPECT_FALSE(d.Shown("Egg Reveal/Stage/Reveal Items"));
    EXPECT_EQ(d.Find("Egg Reveal/Stage/Guidance/Line 1")->GetComponent<engine::Text>()->GetText(),
              "The egg could not be broken.");
    ASSERT_TRUE(d.Click("Egg Reveal/Stage/Continue"));
    d.Run(1.0);
    EXPECT_FALSE(Shop(d).IsBuyingEgg());
    EXPECT_EQ(Shop(d).Lottery().EggList().size(), 1u);
    EXPECT_TRUE(d.Shown(HolderPath(1, "Tile"))) << "the egg is back in its place";
}

// What a crash could leave on disk at each file replacement during a break:
// the price and the copy it bought are never apart, and the egg never leaves
// the shop's file before the account has paid for it and holds the unit.
TEST(EggShopFlow, ACrashAtAnyMomentOfABreakLosesNeitherGoldNorTheUnit) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":[0,1]})", 500));
    // Every state of the account file as it is about to be installed, and
    // the account file on disk whenever the preferences are replaced.
    std::vector<std::string> accountStates;
    // This list and the next are filled together in the hook, so entry i of both belongs to the
    // same preferences write.
    std::vector<std::string> accountAtPrefsWrites;
    std::vector<std::string> eggsAtPrefsWrites;
    const std::filesystem::path account = dir.path() / game::CloudSaver::DesktopFileName;
    FlowDriver::Options options = In(dir);
    // The hook holds this by reference; it keeps launch writes out, so only those of the break are
    // recorded.
    bool watching = false;
    // Called just before a file is replaced: the new contents are in the ".tmp" beside the target,
    // and the target still holds the old ones.
    options.beforeFileReplace = [&](const std::filesystem::path& target) {
        if (!watching) {
            return;
        }
        std::filesystem::path temp = target;
        temp += ".tmp";
        const auto text = engine::ReadFile(temp);
        if (target == account) {
            accountStates.push_back(text.value_or(""));
        } else if (text && text->find(game::SavedEggs::Key) != std::string::npos) {
            // Read from its final path, this is the account a crash at that moment would leave
            // behind.
            accountAtPrefsWrites.push_back(engine::ReadFile(account).value_or(""));
            eggsAtPrefsWrites.push_back(*text);
        }
    };
    FlowDriver d(std::move(options));
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    d.Run(1.0);
    game::CloudSaver& store = game::CloudSaver::Of(d.Rt());
    // The unit to be hatched is not known yet, so the copies of all units are noted.
    std::map<std::string, int> copiesBefore;
    for (const game::Unit* unit : game::Collection::Of(d.Rt()).AllUnits()) {
        copiesBefore[unit->Name()] = store.GetInt(unit->Name());
    }
    watching = true;
    ASSERT_NO_FATAL_FAILURE(BreakEgg(d, 1));
    watching = false;
    ASSERT_TRUE(Shop(d).LastHatch().has_value());
    const std::string unit = Shop(d).LastHatch()->unit->Name();
    // Dust would leave the copy count unchanged, and the before and after states below could not
    // be told apart by it.
    ASSERT_FALSE(Shop(d).LastHatch()->asDust);
    ASSERT_FALSE(accountStates.empty());
    // Parses a recorded account as a fresh start would. Text that fails to parse gives -1, which
    // matches no expected gold or copy count.
    auto read = [](const std::string& text, const std::string& key) {
        std::string error;
        auto data = game::CloudData::FromJson(text, &error);
        EXPECT_TRUE(data.has_value()) << error;
        if (!data) {
            return -1;
        }
        data->CreateDictionary();
        return static_cast<int>(data->SavedDataDictionary.ValueOr0(key));
    };
    for (const std::string& state : accountStates) {
        const int gold = read(state, "Gold");
        const int copies = read(state, unit);
        // Only two pairs are allowed: 500 gold with the old count, or 400 with one copy more. 400
        // with the old count would be a price paid for nothing, 500 with the new count a free
        // unit.
        const bool before = gold == 500 && copies == copiesBefore[unit];
        const bool after = gold == 400 && copies == copiesBefore[unit] + 1;
        EXPECT_TRUE(before || after) << "gold " << gold << " with " << copies << " " << unit;
    }
    ASSERT_FALSE(eggsAtPrefsWrites.empty());
    for (std::size_t i = 0; i < eggsAtPrefsWrites.size(); ++i) {
        // "[1]" matches only once the White egg is gone; the full list "[0,1]" does not contain
        // it. From that write on, the account on disk must already show 500 - 100 = 400.
        if (eggsAtPrefsWrites[i].find(R"([1])") != std::string::npos) {
            EXPECT_EQ(read(accountAtPrefsWrites[i], "Gold"), 400)
                << "the egg left the shop before the account was paid";
        }
    }
    // The recorded states could all be of the "before" kind, so the finished break is checked as
    // well.
    EXPECT_EQ(store.GetInt("Gold"), 400);
    EXPECT_EQ(store.GetInt(unit), copiesBefore[unit] + 1);
}

TEST(EggShopFlow, ADamagedEggsValueWithNowhereToKeepItIsLoggedAsDropped) {
    testsupport::TempDir dir;
    // Here the whole list is replaced by a string, which is damage of another kind than a single
    // bad entry.
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true, R"({"EggsOfTheDay":"x"})", 0));
    {
        // Preferences at their key limit leave no room for a copy aside.
        auto rt = OnDisk(dir);
        // Prepare has already stored some keys, so the limit is reached before the loop ends and
        // the last calls find no room.
        for (std::size_t i = 0; i < engine::PrefsStore::kMaxKeys; ++i) {
            rt->Prefs().SetInt("k" + std::to_string(i), 1);
        }
        ASSERT_TRUE(rt->Prefs().Save());
    }
    FlowDriver d(In(dir));
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    d.Run(1.0);
    EXPECT_TRUE(Shop(d).Lottery().EggList().empty());
    // With no room for a second key the damaged text is lost, so the log has to say it was
    // dropped, and at Error level.
    EXPECT_TRUE(d.Rt().Logger().Contains(engine::Log::Level::Error,
                                         "could not be kept aside; they are dropped"));
}

}  // namespace
