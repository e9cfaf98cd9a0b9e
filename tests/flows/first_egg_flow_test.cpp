// The first-egg guidance end to end, pressed as a new player presses it: the
// shop's free White egg, its Warlord, the way to the collection, the Warlord
// into slot 2 and back to the menu; and a player who quits on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FirstEggPlay.h"
#include "flows/FlowDriver.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/LotteryManager.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/CollectionScreen.h"
#include "game/scene/EggShop.h"
#include "game/units/Unit.h"
#include "support/TempDir.h"

namespace {

using flowtest::BreakTheGuidanceEgg;
using flowtest::FirstEggOnDisk;
using flowtest::FlowDriver;
using flowtest::kPointer;
using flowtest::PlaceTheWarlord;
using flowtest::Shop;
using game::BoardFlow;
using game::CollectionScroll;
using game::LotteryManager;
using State = game::GameBoard::GameState;

// Past the battle tutorial and the storage notice, before the first egg.
void PrepareNewPlayer(const testsupport::TempDir& dir) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    // The Runtime is local to this function, so the keys have to reach the folder here; the driver
    // started later on the same folder reads them from there. A failed ASSERT only leaves this
    // helper, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(rt.Prefs().Save());
}

// Handing the driver out by pointer lets a test end one sitting by closing a scope and start the
// next on the same folder.
std::unique_ptr<FlowDriver> Start(const testsupport::TempDir& dir) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    auto d = std::make_unique<FlowDriver>(options);
    d->Launch();
    d->Run(1.0);
    return d;
}

int Warlords(FlowDriver& d) {
    return game::CloudSaver::Of(d.Rt()).GetInt(LotteryManager::GuidanceUnitName);
}

// The menu as a player past the guidance sees it.
void ExpectNoGuidance(FlowDriver& d) {
    EXPECT_NE(Shop(d).LastFill(), LotteryManager::Fill::Guidance);
    EXPECT_FALSE(d.Board().MenuTutorialInProgress);
    EXPECT_FALSE(d.Shown(kPointer));
    // This is a real press that leaves the menu, so it comes last. After this helper, callers look
    // at saved counts and prefs, not at the menu.
    EXPECT_TRUE(d.Click("Main Menu/Battle")) << "the menu is free again";
}

TEST(FirstEggGuidance, PlaysThroughFromTheShopToSlotTwoAndNeverComesBack) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(PrepareNewPlayer(dir));
    int warlords = 0;
    {
        auto d = Start(dir);
        // The count is taken first and compared as a difference, so the check does not depend on
        // what a new account starts with.
        const int before = Warlords(*d);
        ASSERT_NO_FATAL_FAILURE(BreakTheGuidanceEgg(*d));
        warlords = Warlords(*d);
        EXPECT_EQ(warlords, before + 1) << "the Warlord is owned";
        // Other units may be marked new as well, so the list is searched for the Warlord and not
        // compared as a whole.
        const auto& added = game::Collection::Of(d->Rt()).NewlyAddedUnits();
        EXPECT_TRUE(std::any_of(added.begin(), added.end(), [](const game::Unit* unit) {
            return unit->Name() == LotteryManager::GuidanceUnitName;
        })) << "and marked new";
        ASSERT_NO_FATAL_FAILURE(PlaceTheWarlord(*d, dir));
        // Back in the menu after the scene's reload: the day's egg, no guidance.
        ExpectNoGuidance(*d);
    }
    // The first driver went with its block, so what this one shows has come through the data
    // folder.
    auto again = Start(dir);
    ExpectNoGuidance(*again);
    EXPECT_EQ(Warlords(*again), warlords);
    EXPECT_EQ(again->Rt().Prefs().GetString("slot2"), LotteryManager::GuidanceUnitName);
}

TEST(FirstEggGuidance, AQuitBeforeTheSlotStepBringsItBackWithoutASecondWarlord) {
    const struct {
        const char* name;
        bool openedCollection;
    } cases[] = {
        {"quit after the reveal", false},
        {"quit in the collection before the slot", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ASSERT_NO_FATAL_FAILURE(PrepareNewPlayer(dir));
        int warlords = 0;
        {
            auto d = Start(dir);
            ASSERT_NO_FATAL_FAILURE(BreakTheGuidanceEgg(*d));
            warlords = Warlords(*d);
            // The free egg is already recorded as spent at the reveal, while the check after the
            // quit finds no first-egg mark on disk. Together they make the state under test: the
            // guidance has to return, but must not pay again.
            EXPECT_EQ(game::CloudSaver::Of(d->Rt()).GetInt(LotteryManager::FreebieEggKey), 1);
            if (c.openedCollection) {
                ASSERT_TRUE(d->Click("Main Menu/Collection"));
                d->Run(1.0);
                ASSERT_NE(CollectionScroll::Find(d->Rt()), nullptr);
            }
        }
        EXPECT_FALSE(FirstEggOnDisk(dir));
        {
            auto d = Start(dir);
            // The same helper has to succeed a second time, which shows that the egg is offered
            // again. If the first sitting ended with 1 Warlord, this one must still count 1, not
            // 2.
            ASSERT_NO_FATAL_FAILURE(BreakTheGuidanceEgg(*d));
            EXPECT_EQ(Warlords(*d), warlords) << "the free Warlord pays out once";
            EXPECT_TRUE(game::Collection::Of(d->Rt()).NewlyAddedUnits().empty());
            ASSERT_NO_FATAL_FAILURE(PlaceTheWarlord(*d, dir));
            ExpectNoGuidance(*d);
        }
        // A third launch shows that guidance finished at the second attempt stays finished.
        auto last = Start(dir);
        ExpectNoGuidance(*last);
        EXPECT_EQ(Warlords(*last), warlords);
    }
}

}  // namespace
