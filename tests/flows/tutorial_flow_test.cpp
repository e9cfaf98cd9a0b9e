// The battle tutorial from a first launch, played through the real input
// path: taps on the board through the camera and presses of the ability
// panel's buttons, as a new player would make them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flows/FlowDriver.h"
#include "flows/TutorialPlay.h"
#include "game/cpu/AI.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/BattleTutorial.h"
#include "game/tutorial/TutorialUI.h"
#include "support/TempDir.h"

namespace {

using flowtest::Aim;
using flowtest::FlowDriver;
using flowtest::kPurpleTurns;
using flowtest::kStages;
using flowtest::PlayStages;
using flowtest::TutorialRun;
using game::BoardFlow;
using State = game::GameBoard::GameState;

TEST(BattleTutorial, AFirstLaunchIsLedThroughEveryStageInOrder) {
    TutorialRun run;
    run.Launch();
    EXPECT_TRUE(run.d->Board().TutorialInProgress);
    // The first second belongs to the board: no stage, no input.
    EXPECT_EQ(run.Ui()->TutorialStageIndex(), -1);
    EXPECT_FALSE(run.Input().Enabled());
    game::PlayerPanel* panel = run.d->Flow().Objects().match.localPanel.Get();
    EXPECT_FALSE(panel->PassTurnButton()->Object().ActiveInHierarchy())
        << "no passing while the tutorial leads";

    PlayStages(run, 0, 15, false);

    // The last assist fills the third turn: the end waits for the fourth.
    EXPECT_FALSE(run.Ui()->Ended());
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    EXPECT_EQ(run.Match().TurnsPlayed(), 3);
    EXPECT_FALSE(run.d->Board().TutorialInProgress);
    EXPECT_EQ(run.MainText(), game::TutorialUI::kEndText);
    EXPECT_EQ(run.SecondText(), game::TutorialUI::kEndSecondText);
    EXPECT_TRUE(panel->PassTurnButton()->Object().ActiveInHierarchy());
    EXPECT_FALSE(run.Ui()->PointerShown());
    run.Run(6.5);
    EXPECT_EQ(run.MainState(), "In") << "the end texts stay for seven seconds";
    run.Run(0.6);
    EXPECT_EQ(run.MainState(), "Out");
    EXPECT_EQ(run.SecondState(), "Out");

    // Free play: the clock runs and the player may pass.
    const float clock = run.Match().Player1Time();
    run.Run(2.0);
    EXPECT_LT(run.Match().Player1Time(), clock);
}

TEST(BattleTutorial, WrongPressesAtEveryStageChangeNothing) {
    TutorialRun run;
    run.Launch();
    PlayStages(run, 0, 15, true);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
}

TEST(BattleTutorial, PurplePlaysItsScriptForThreeTurnsThenTheComputerTakesOver) {
    TutorialRun run;
    run.Launch();
    game::AI& cpu = run.d->Match()->Cpu();
    EXPECT_FALSE(cpu.Enabled());
    PlayStages(run, 0, 15, false);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    ASSERT_EQ(run.purpleTurns.size(), 3u);
    for (std::size_t t = 0; t < kPurpleTurns.size(); ++t) {
        ASSERT_EQ(run.purpleTurns[t].size(), kPurpleTurns[t].size()) << "turn " << t + 1;
        for (std::size_t k = 0; k < kPurpleTurns[t].size(); ++k) {
            const Aim& want = kPurpleTurns[t][k];
            const Aim& got = run.purpleTurns[t][k];
            EXPECT_EQ(got.unit, want.unit) << "turn " << t + 1 << " action " << k;
            EXPECT_EQ(got.ability, want.ability) << "turn " << t + 1 << " action " << k;
            EXPECT_EQ(got.cell, want.cell) << "turn " << t + 1 << " action " << k;
        }
    }
    EXPECT_EQ(run.Script()->Turn(), 6);
    EXPECT_TRUE(cpu.Enabled());

    // The fourth turn: the player passes, the computer fills Purple's list.
    game::PlayerPanel* panel = run.d->Flow().Objects().match.localPanel.Get();
    run.Run(0.5);  // the panel slides in
    ASSERT_TRUE(run.d->Click(panel->PassTurnButton()));
    ASSERT_TRUE(run.RunUntil([&] { return run.purpleTurns.size() == 4; }, 30.0));
    EXPECT_EQ(run.purpleCounts[3], run.Match().PurpleMaxActions());
    EXPECT_EQ(run.Script()->Turn(), 6) << "the script has nothing more to play";
}

TEST(BattleTutorial, ItsMatchEndsAsAnyMatchAndWritesTheFirstLaunch) {
    TutorialRun run;
    run.Launch();
    PlayStages(run, 0, 15, false);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    EXPECT_FALSE(run.d->Rt().Prefs().HasKey(BoardFlow::FirstLaunchKey));
    // From here the player plays on as in any match.
    run.d->Rt()
        .CreateObject("Autoplayer")
        .AddComponent<game::Autoplayer>()
        .Configure(*run.d->Match(), 11);
    ASSERT_TRUE(run.RunUntil([&] { return run.d->State() == State::MatchEnd; }, 600.0))
        << "the match never ended";
    EXPECT_TRUE(run.d->Rt().Prefs().HasKey(BoardFlow::FirstLaunchKey));
    engine::RuntimeOptions ro;
    ro.dataDir = run.dir.path();
    ro.logToStderr = false;
    engine::Runtime reader(ro);
    EXPECT_TRUE(reader.Prefs().HasKey(BoardFlow::FirstLaunchKey)) << "not on disk";
}

TEST(BattleTutorial, AStrayTapAfterATurnsLastAimDoesNotHoldTheNextStageBack) {
    TutorialRun run;
    run.Launch();
    PlayStages(run, 0, 1, false);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->TutorialStageIndex() == 1; }, 10.0));
    run.Run(0.5);
    // The move fills the first turn; at once a tap lands elsewhere.
    run.d->TapCell(17);
    run.d->TapCell(24);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->TutorialStageIndex() == 2; }, 40.0))
        << "the tutorial stalled after the first turn";
}

// The menu's tutorial button, for a player who has seen every first-use
// tutorial and for one who has not.
TEST(BattleTutorial, TheMenuRestartsItOnlyOnceEveryFirstUseTutorialIsDone) {
    const char* keys[] = {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                          BoardFlow::OverviewLaunchKey};
    for (const char* missing : {BoardFlow::FirstNotificationKey, BoardFlow::OverviewLaunchKey,
                                static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(missing != nullptr ? missing : "none missing");
        testsupport::TempDir dir;
        {
            engine::RuntimeOptions ro;
            ro.dataDir = dir.path();
            ro.logToStderr = false;
            engine::Runtime rt(ro);
            for (const char* key : keys) {
                if (missing == nullptr || std::string(key) != missing) {
                    rt.Prefs().SetInt(key, 1);
                }
            }
            rt.Prefs().SetInt(BoardFlow::FirstEggKey, 1);
            ASSERT_TRUE(rt.Prefs().Save());
        }
        FlowDriver::Options options;
        options.dataDir = dir.path();
        FlowDriver d(options);
        d.Launch();
        d.Run(1.0);
        ASSERT_EQ(d.State(), State::MainMenu);
        d.Flow().RestartTutorial();
        d.Run(0.5);
        game::ConfirmationPrompt* prompt = d.Flow().Objects().menu.confirmationPrompt.Get();
        if (missing != nullptr) {
            EXPECT_FALSE(prompt->Shown());
            EXPECT_EQ(d.State(), State::MainMenu);
            continue;
        }
        ASSERT_TRUE(prompt->Shown());
        EXPECT_EQ(prompt->headerText->GetText(), "Play the tutorial?");
        ASSERT_TRUE(d.Click(prompt->confirmButton));
        d.Run(0.5);
        for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                                BoardFlow::OverviewLaunchKey, BoardFlow::FirstEggKey}) {
            EXPECT_FALSE(d.Rt().Prefs().HasKey(key)) << key;
        }
        ASSERT_EQ(d.State(), State::PlayOffline);
        EXPECT_TRUE(d.Board().TutorialInProgress);
        engine::SceneObject* holder =
            d.Find(std::string("Match Screens/") + game::kBattleTutorialName);
        ASSERT_NE(holder, nullptr);
        game::TutorialUI* ui = holder->GetComponent<game::TutorialUI>();
        ASSERT_TRUE(d.Rt().RunUntil([&] { return ui->TutorialStageIndex() == 0; }, 5.0));
        EXPECT_EQ(ui->descriptionText.Get()->GetText(), kStages[0].main);
    }
}

}  // namespace

namespace {

// A phone says "Tap" where a desktop says "Click", in every stage, and the
// tutorial plays to its end there just the same.
TEST(BattleTutorial, OnAPhoneEveryStageSaysTap) {
    for (const auto platform :
         {game::CloudSaver::Platform::Android, game::CloudSaver::Platform::Ios}) {
        SCOPED_TRACE(platform == game::CloudSaver::Platform::Ios ? "iOS" : "Android");
        TutorialRun run(platform);
        run.Launch();
        PlayStages(run, 0, 15, false);
        ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    }
}

// The end texts slide away on their own; a unit the player picked in the
// meantime stays picked.
TEST(BattleTutorial, TheEndTextsLeaveThePlayersSelectionAlone) {
    TutorialRun run;
    run.Launch();
    PlayStages(run, 0, 15, false);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    run.Run(1.0);
    run.TapCell(run.CellOf(0));
    ASSERT_EQ(run.Input().SelectedUnit(), run.Unit(0)) << "free play cannot pick the King";
    run.Run(game::TutorialUI::kEndTextSeconds);
    EXPECT_EQ(run.MainState(), "Out");
    EXPECT_EQ(run.Input().SelectedUnit(), run.Unit(0));
}

// The undo button shows once a turn has an action planned, but the tutorial's
// counts are its own: a press takes nothing back and holds nothing up.
TEST(BattleTutorial, TheUndoButtonTakesNothingBackWhileTheTutorialLeads) {
    TutorialRun run;
    run.Launch();
    PlayStages(run, 0, 10, false);
    for (int i = 10; i < 15; ++i) {
        SCOPED_TRACE("stage " + std::to_string(i));
        ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->TutorialStageIndex() == i; }, 40.0));
        run.Run(0.5);
        game::ActionBar* bar = run.d->Flow().Objects().match.actionBar.Get();
        ASSERT_NE(bar, nullptr);
        const TutorialRun::Snapshot before = run.Now();
        EXPECT_GT(before.yellow, 0);
        ASSERT_TRUE(run.d->Click(bar->undoButton)) << "the undo button is out of reach";
        run.Run(0.5);
        EXPECT_EQ(run.Now(), before);
        PlayStages(run, i, i + 1, false);
    }
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    EXPECT_EQ(run.Match().TurnsPlayed(), 3);
}

}  // namespace
