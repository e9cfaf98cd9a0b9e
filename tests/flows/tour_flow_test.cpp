// The main-menu tour after the first egg, pressed as a player presses it:
// its six explanations in order, each going on only from its highlighted
// place, the key it writes at the end, and never again afterwards.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "flows/TourPlay.h"
#include "game/scene/EggShop.h"
#include "game/scene/OverviewTour.h"
#include "support/TempDir.h"

namespace {

using flowtest::ExpectPointerBeside;
using flowtest::FlowDriver;
using flowtest::kOverlays;
using flowtest::kSteps;
using flowtest::kTour;
using flowtest::MainText;
using flowtest::OverlayPath;
using flowtest::SecondText;
using flowtest::Step;
using flowtest::Tour;
using game::BoardFlow;
using game::OverviewTour;

// Past the battle tutorial, the storage notice and (with firstEgg) the first
// egg and its slot step.
void Prepare(const testsupport::TempDir& dir, bool firstEgg) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    rt.Prefs().SetInt(BoardFlow::FirstLaunchKey, 1);
    rt.Prefs().SetInt(BoardFlow::FirstNotificationKey, 1);
    if (firstEgg) {
        rt.Prefs().SetInt(BoardFlow::FirstEggKey, 1);
    }
    ASSERT_TRUE(rt.Prefs().Save());
}

std::unique_ptr<FlowDriver> LaunchIn(const testsupport::TempDir& dir) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    auto d = std::make_unique<FlowDriver>(options);
    d->Launch();
    return d;
}

TEST(TourFlow, SixExplanationsInOrderEachGoingOnOnlyFromItsPlaceThenOverviewLaunch) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true));
    auto d = LaunchIn(dir);
    d->Run(0.2);
    // Dark from the first frame, but nothing to read or press before the delay.
    EXPECT_TRUE(d->Shown(std::string(kTour) + "/Darken"));
    EXPECT_FALSE(d->Shown(std::string(kTour) + "/Pointer"));
    EXPECT_FALSE(d->Click(OverlayPath("Battle Overlay")));
    d->Run(0.6);

    game::EggShop* shop = d->Flow().Objects().menu.eggShop.Get();
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(shop->tourInProgress);
    EXPECT_TRUE(shop->tourInProgress()) << "the eggs wait for the tour";
    for (const char* menuButton :
         {"Main Menu/Battle", "Main Menu/Collection", "Main Menu/Tutorial", "Main Menu/Skills",
          "Main Menu/Settings", "Main Menu/Store Button"}) {
        EXPECT_FALSE(d->Click(menuButton)) << menuButton << " is pressed through the tour";
    }
    EXPECT_EQ(d->State(), game::GameBoard::GameState::MainMenu);

    for (std::size_t k = 0; k < kSteps.size(); ++k) {
        const Step& step = kSteps[k];
        SCOPED_TRACE("step " + std::to_string(k + 1));
        if (step.press != nullptr) {
            // Every other place is dead: the stage and the texts stay.
            const std::string before = MainText(*d);
            for (const char* other : kOverlays) {
                if (std::string(other) != step.press) {
                    EXPECT_FALSE(d->Click(OverlayPath(other))) << other;
                }
            }
            EXPECT_EQ(Tour(*d).Stage(), static_cast<int>(k) - 1);
            EXPECT_EQ(MainText(*d), before);
            ASSERT_TRUE(d->Click(OverlayPath(step.press))) << step.press;
            d->Run(0.4);
        }
        EXPECT_EQ(Tour(*d).Stage(), static_cast<int>(k));
        EXPECT_EQ(MainText(*d), step.main);
        EXPECT_EQ(SecondText(*d), step.second);
        ASSERT_NO_FATAL_FAILURE(ExpectPointerBeside(*d, step.pointerAt));
        EXPECT_FALSE(d->Rt().Prefs().HasKey(BoardFlow::OverviewLaunchKey));
    }

    // The last explanation names the skill book, but only the battle place ends it.
    EXPECT_FALSE(d->Click("Main Menu/Skills"));
    for (const char* other : kOverlays) {
        if (std::string(other) != "Battle Overlay") {
            EXPECT_FALSE(d->Click(OverlayPath(other))) << other;
        }
    }
    EXPECT_TRUE(Tour(*d).Running());
    ASSERT_TRUE(d->Click(OverlayPath("Battle Overlay")));
    d->Run(0.1);
    EXPECT_FALSE(Tour(*d).Running());
    EXPECT_TRUE(d->Rt().Prefs().HasKey(BoardFlow::OverviewLaunchKey));
    EXPECT_FALSE(d->Flow().AnyTutorialInProgress());
    EXPECT_FALSE(shop->tourInProgress());
    for (const char* gone : {"Darken", "Overlay", "Pointer", "Main Panel", "Second Panel"}) {
        EXPECT_FALSE(d->Shown(std::string(kTour) + "/" + gone)) << gone;
    }
    EXPECT_TRUE(d->Shown("Main Menu/Experience Bar"));
    // The menu takes presses again.
    for (const char* menuButton :
         {"Main Menu/Battle", "Main Menu/Skills", "Main Menu/Collection"}) {
        engine::SceneObject* object = d->Find(menuButton);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(engine::ReachableByPointer(d->Rt(), *object->GetComponent<engine::Widget>()))
            << menuButton;
    }

    // Never again: neither in this menu after a reload nor at the next launch.
    d->Flow().Exit(false);
    d->Run(1.0);
    EXPECT_FALSE(d->Shown(std::string(kTour) + "/Darken"));
    EXPECT_FALSE(Tour(*d).Running());
    d.reset();
    auto again = LaunchIn(dir);
    again->Run(1.5);
    EXPECT_FALSE(again->Shown(std::string(kTour) + "/Darken"));
    EXPECT_FALSE(again->Shown(std::string(kTour) + "/Pointer"));
    EXPECT_FALSE(Tour(*again).Running());
    EXPECT_TRUE(again->Click("Main Menu/Skills")) << "the menu is the player's own";
}

TEST(TourFlow, NoTourBeforeTheFirstEggAndAClosedTourStartsOverFromTheBeginning) {
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, false));
    {
        auto d = LaunchIn(dir);
        d->Run(1.5);
        EXPECT_FALSE(Tour(*d).Running()) << "the first egg comes first";
        EXPECT_FALSE(d->Shown(std::string(kTour) + "/Darken"));
        EXPECT_FALSE(d->Shown(std::string(kTour) + "/Pointer"));
    }
    ASSERT_NO_FATAL_FAILURE(Prepare(dir, true));
    {
        auto d = LaunchIn(dir);
        d->Run(1.0);
        ASSERT_TRUE(d->Click(OverlayPath("Battle Overlay")));
        ASSERT_TRUE(d->Click(OverlayPath("Currency Overlay")));
        EXPECT_EQ(Tour(*d).Stage(), 2);
    }
    // Closed part-way: nothing was kept, so it begins again.
    auto d = LaunchIn(dir);
    d->Run(1.0);
    EXPECT_TRUE(Tour(*d).Running());
    EXPECT_EQ(Tour(*d).Stage(), 0);
    EXPECT_EQ(MainText(*d), kSteps[0].main);
    EXPECT_FALSE(d->Rt().Prefs().HasKey(BoardFlow::OverviewLaunchKey));
}

}  // namespace
