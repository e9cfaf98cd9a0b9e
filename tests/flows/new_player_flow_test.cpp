// A new player from an empty data folder to the end of the main-menu tour in
// one sitting, pressing only what the game points at: the battle tutorial,
// the end of its match, the storage notice, the first egg and its slot, and
// the tour. Each hand-over is where a player would be left stuck.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flows/FirstEggPlay.h"
#include "flows/FlowDriver.h"
#include "flows/TourPlay.h"
#include "flows/TutorialPlay.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/scene/MenuScreens.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using State = game::GameBoard::GameState;

bool OnDisk(const testsupport::TempDir& dir, const char* key) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    return rt.Prefs().HasKey(key);
}

// The tour to its end, each step from its highlighted place.
void FollowTheTour(FlowDriver& d) {
    ASSERT_TRUE(d.Rt().RunUntil([&] { return flowtest::Tour(d).Running(); }, 2.0))
        << "the menu after the first egg gives no tour";
    d.Run(0.8);
    for (std::size_t k = 0; k < flowtest::kSteps.size(); ++k) {
        const flowtest::Step& step = flowtest::kSteps[k];
        SCOPED_TRACE("tour step " + std::to_string(k + 1));
        if (step.press != nullptr) {
            ASSERT_TRUE(d.Click(flowtest::OverlayPath(step.press))) << step.press;
            d.Run(0.4);
        }
        EXPECT_EQ(flowtest::Tour(d).Stage(), static_cast<int>(k));
        EXPECT_EQ(flowtest::MainText(d), step.main);
        EXPECT_EQ(flowtest::SecondText(d), step.second);
        ASSERT_NO_FATAL_FAILURE(flowtest::ExpectPointerBeside(d, step.pointerAt));
        EXPECT_FALSE(d.Rt().Prefs().HasKey(BoardFlow::OverviewLaunchKey));
    }
    ASSERT_TRUE(d.Click(flowtest::OverlayPath("Battle Overlay")));
    d.Run(0.2);
    EXPECT_FALSE(flowtest::Tour(d).Running());
}

TEST(NewPlayer, AnEmptyDataFolderIsLedFromTheTutorialThroughTheFirstEggToTheEndOfTheTour) {
    flowtest::TutorialRun run;
    FlowDriver& d = *run.d;
    ASSERT_NO_FATAL_FAILURE(run.Launch());
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_TRUE(d.Board().TutorialInProgress);

    // The fifteen stages, then free play to the match's end.
    ASSERT_NO_FATAL_FAILURE(flowtest::PlayStages(run, 0, 15, false));
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    EXPECT_FALSE(OnDisk(run.dir, BoardFlow::FirstLaunchKey)) << "written before the match ended";
    run.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.exitButton));
    run.Run(0.5);
    ASSERT_TRUE(d.Click("Match Screens/Exit Button/Resign/Resign Button"));
    ASSERT_TRUE(run.RunUntil([&] { return d.State() == State::MatchEnd; }, 10.0));
    EXPECT_TRUE(OnDisk(run.dir, BoardFlow::FirstLaunchKey));
    run.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.continueButton));
    d.Run(1.0);

    // The storage notice, and nothing of the menu before it is closed.
    const game::MenuScreens& menu = d.Flow().Objects().menu;
    ASSERT_TRUE(menu.storageNotice.Get()->ActiveInHierarchy());
    EXPECT_FALSE(flowtest::Tour(d).Running());
    EXPECT_FALSE(d.Shown(flowtest::kPointer)) << "the egg's guidance over the notice";
    ASSERT_TRUE(d.Click(menu.storageNoticeButton));
    d.Run(1.0);
    EXPECT_TRUE(OnDisk(run.dir, BoardFlow::FirstNotificationKey));
    EXPECT_EQ(d.State(), State::MainMenu);
    EXPECT_FALSE(flowtest::Tour(d).Running()) << "the tour before the first egg";

    // The first egg and its slot, straight on from the notice.
    ASSERT_NO_FATAL_FAILURE(flowtest::BreakTheGuidanceEgg(d));
    ASSERT_NO_FATAL_FAILURE(flowtest::PlaceTheWarlord(d, run.dir));
    EXPECT_TRUE(OnDisk(run.dir, BoardFlow::FirstEggKey));

    // Back in the menu: the tour, once, to its end.
    ASSERT_NO_FATAL_FAILURE(FollowTheTour(d));
    EXPECT_TRUE(OnDisk(run.dir, BoardFlow::OverviewLaunchKey));
    EXPECT_FALSE(d.Flow().AnyTutorialInProgress());
    EXPECT_FALSE(d.Board().MenuTutorialInProgress);
    EXPECT_FALSE(d.Board().TutorialInProgress);

    // Every first-use guide is behind the player: the menu's tutorial button
    // now offers the tutorial again, and the battle button plays a match.
    // (The collection's way back built a new menu.)
    const game::MenuScreens& tourMenu = d.Flow().Objects().menu;
    ASSERT_TRUE(d.Click("Main Menu/Tutorial"));
    d.Run(0.5);
    game::ConfirmationPrompt* prompt = tourMenu.confirmationPrompt.Get();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->Shown());
    ASSERT_TRUE(d.Click(prompt->cancelButton));
    d.Run(0.5);
    EXPECT_TRUE(d.Click(tourMenu.battleButton));
    d.Run(1.0);
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_FALSE(d.Board().TutorialInProgress);
}

}  // namespace
