// The whole offline game from launch, driven as a player drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Renderers.h"
#include "engine/services/SignIn.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/board/Armies.h"
#include "game/board/BoardRegistry.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/progression/PlayerLevel.h"
#include "game/turn/StateManager.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using State = game::GameBoard::GameState;

// Sets only the data folder. Tests that need a platform or a network setting change the returned
// options before they build the driver.
FlowDriver::Options In(const testsupport::TempDir& dir) {
    FlowDriver::Options options;
    options.dataDir = dir.path();
    return options;
}

// The device's data folder read afresh, as the next launch would read it.
std::unique_ptr<engine::Runtime> OnDisk(const testsupport::TempDir& dir) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    return std::make_unique<engine::Runtime>(ro);
}

// A data folder past the battle tutorial and the storage notice.
void MarkReturningPlayer(const testsupport::TempDir& dir) {
    auto rtDevice = OnDisk(dir);
    engine::Runtime& rt = *rtDevice;
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        // The third key is the one the menu tour leaves at its end. Without it the tutorial button
        // ignores a press, as RestartIsIgnoredWhileAFirstUseTutorialIsUnfinished shows.
        rt.Prefs().SetInt(key, 1);
    }
    ASSERT_TRUE(rt.Prefs().Save());
}

// The names of one team's units, sorted so that two armies compare equal whatever order the
// registry lists them in. Empty entries are skipped and duplicates kept, so a missing second copy
// of a unit shows up as a shorter list.
std::vector<std::string> ArmyNames(game::GameBoard& board, game::UnitTeam team) {
    std::vector<std::string> names;
    for (const game::UnitEntity* unit : board.Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == team && unit->Unit() != nullptr) {
            names.push_back(unit->Unit()->Name());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Puts a fixed army into the form ArmyNames returns: owned strings in the same order, duplicates
// included, so the two vectors can be compared directly.
std::vector<std::string> Sorted(const std::array<std::string_view, 6>& army) {
    std::vector<std::string> names(army.begin(), army.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Exit, then the resign control while it is out.
void Surrender(FlowDriver& d) {
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.exitButton));
    // The resign control cannot be pressed while it is tucked away, so it needs this time to slide
    // out.
    d.Run(0.5);
    ASSERT_TRUE(d.Click("Match Screens/Exit Button/Resign/Resign Button"));
    d.Run(0.5);
}

// The end of a match won by the local side, through the match's own end.
void Win(FlowDriver& d) {
    ASSERT_NE(d.Match(), nullptr);
    // Yellow is the local side. Ending the match directly spares the test from playing it, and the
    // half second after it lets the end screen come up before a caller presses anything there.
    d.Match()->Match().EndMatch(game::UnitTeam::Yellow, game::StateManager::WinCondition::Regicide);
    d.Run(0.5);
}

TEST(FirstLaunch, PlaysTheTutorialWithItsFixedArmiesAndNeverTheMenu) {
    testsupport::TempDir dir;
    FlowDriver d(In(dir));
    double boardBuiltAt = -1.0;
    // Subscribed before Launch because the scene loads during it. The unscaled clock keeps a
    // changed time scale from distorting the measured gap.
    auto built = d.Rt().SceneLoaded().Subscribe(
        [&](const std::string&) { boardBuiltAt = d.Rt().Time().UnscaledTime(); });
    d.Launch();
    // The start shows the board at once: no blocker waits out its half second.
    EXPECT_LT(d.Rt().Time().UnscaledTime() - boardBuiltAt, BoardFlow::EnableInputDelay);
    EXPECT_FALSE(d.Shown("Input Blocker"));
    d.Run(1.0);
    // Counting over the states entered so far also catches a menu that came up briefly and went
    // again, which a look at the current state would miss.
    EXPECT_EQ(std::count(d.statesEntered.begin(), d.statesEntered.end(), State::MainMenu), 0);
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_FALSE(d.Flow().Objects().menu.waitingPanel.Get()->ActiveInHierarchy());
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Yellow), Sorted(game::kTutorialYellow));
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Purple), Sorted(game::kTutorialPurple));
    EXPECT_TRUE(d.Board().TutorialInProgress);
}

TEST(FirstLaunch, WithoutItsScriptTheTutorialArmiesPlayAnOrdinaryMatch) {
    testsupport::TempDir dir;
    FlowDriver d(In(dir));
    // This has to be set before Launch, since a first launch goes straight into the tutorial
    // match. With no script the fixed armies are still dealt, but nothing leads the player through
    // the match.
    d.configure = [](game::BoardFlow& flow) { flow.tutorialScript = nullptr; };
    d.Launch();
    d.Run(1.0);
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Purple), Sorted(game::kTutorialPurple));

    // The computer plays it as a match the player can play: passing the
    // turn plays it out.
    EXPECT_FALSE(d.Board().TutorialInProgress);
    game::PlayerPanel* panel = d.Flow().Objects().match.localPanel.Get();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(d.Click(panel->PassTurnButton()));
    // RunUntil returns as soon as one turn has been played and gives up after 30 seconds, so a
    // stuck turn fails the test and does not hang it.
    ASSERT_TRUE(d.Rt().RunUntil([&] { return d.Match()->Match().TurnsPlayed() >= 1; }, 30.0))
        << "the first turn never played out";
}

TEST(FirstLaunch, AScriptedTutorialGetsTheMatchWithTheTutorialFlagSet) {
    testsupport::TempDir dir;
    FlowDriver d(In(dir));
    int scripted = 0;
    d.configure = [&](game::BoardFlow& flow) {
        flow.tutorialScript = [&](game::OfflineMatch& match) {
            ++scripted;
            // Checked inside the call, so the flag must already be up when the script receives the
            // match, not merely by the time the launch is over.
            EXPECT_TRUE(match.Board().TutorialInProgress);
        };
    };
    d.Launch();
    EXPECT_EQ(scripted, 1);
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Purple), Sorted(game::kTutorialPurple));
}

TEST(FirstLaunch, ItsEndLeadsThroughTheStorageNoticeToTheMenu) {
    testsupport::TempDir dir;
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    Surrender(d);
    ASSERT_EQ(d.State(), State::MatchEnd);
    {
        // On disk already, before the player leaves the end screen.
        auto readerDevice = OnDisk(dir);
        engine::Runtime& reader = *readerDevice;
        EXPECT_TRUE(reader.Prefs().HasKey(BoardFlow::FirstLaunchKey));
    }

    // The tutorial gives no reward: Continue reloads the board.
    const auto loads = d.Rt().SceneLoadCount();
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.continueButton));
    d.Run(0.2);
    EXPECT_EQ(d.Rt().SceneLoadCount(), loads + 1);
    // Looked up only after the reload, because a reload builds the menu anew and objects taken
    // earlier would belong to the old one.
    const game::MenuScreens& menu = d.Flow().Objects().menu;
    ASSERT_TRUE(menu.storageNotice.Get()->ActiveInHierarchy());
    EXPECT_EQ(menu.storageNoticeText.Get()->GetText(),
              game::StorageNoticeMessage(game::CloudSaver::Platform::Desktop));
    EXPECT_NE(menu.storageNoticeText.Get()->GetText().find("Steam account"), std::string::npos);
    // The notice covers the menu until it is closed.
    EXPECT_FALSE(d.Click(menu.battleButton));

    d.Run(1.0);
    ASSERT_TRUE(d.Click(menu.storageNoticeButton));
    {
        // Read while the game is still running: closing the notice has to save its key at once,
        // not when the game quits.
        auto readerDevice = OnDisk(dir);
        engine::Runtime& reader = *readerDevice;
        EXPECT_TRUE(reader.Prefs().HasKey(BoardFlow::FirstNotificationKey));
    }
    EXPECT_FALSE(menu.storageNotice.Get()->ActiveInHierarchy());
    EXPECT_EQ(d.State(), State::MainMenu);
    // The same press failed while the notice was up, so its success now shows that the notice was
    // what blocked it.
    EXPECT_TRUE(d.Click(menu.battleButton));
}

TEST(MainMenu, BattleWithoutANetworkPlaysTheComputerWithoutTheWaitingPanel) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver::Options options = In(dir);
    // Fixes the answer to no network, so the result does not depend on the machine that runs the
    // test.
    options.services.networkOverride = false;
    FlowDriver d(options);
    d.Launch();
    d.Run(1.0);
    ASSERT_EQ(d.State(), State::MainMenu);
    // The first state entered is checked as well as the current one: a returning player must not
    // pass through a match on the way to the menu.
    EXPECT_EQ(d.statesEntered.front(), State::MainMenu);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(0.5);
    EXPECT_EQ(d.State(), State::PlayOffline);
    EXPECT_FALSE(d.Board().TutorialInProgress);
    EXPECT_FALSE(d.Flow().Objects().menu.waitingPanel.Get()->ActiveInHierarchy());
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Yellow).size(), 6u);
    // A second press from the hidden menu reaches nothing.
    EXPECT_FALSE(d.Click(d.Flow().Objects().menu.battleButton));
}

TEST(Resign, OnePressSlidesTheControlOutForThreeSecondsAndASecondSurrenders) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(1.0);

    engine::SceneObject* exit = d.Flow().Objects().match.exitButton.Get();
    auto* exitButton = exit->GetComponent<engine::Button>();
    auto* resign = exit->Child(0).GetComponent<engine::Animator>();
    const char* resignPath = "Match Screens/Exit Button/Resign/Resign Button";
    EXPECT_FALSE(d.Click(resignPath)) << "the resign control waits tucked away";

    ASSERT_TRUE(d.Click(exit));
    EXPECT_FALSE(exitButton->Interactable());
    EXPECT_EQ(resign->CurrentStateName(), "Slide Out");
    EXPECT_EQ(d.State(), State::PlayOffline);
    // The two runs close in on the three seconds from both sides: at 2.9 s the button must still
    // be off, and at 3.1 s it must be back. The control slides in again without having ended the
    // match.
    d.Run(2.9);
    EXPECT_FALSE(exitButton->Interactable());
    d.Run(0.2);
    EXPECT_TRUE(exitButton->Interactable()) << "the exit button comes back after 3 s";
    EXPECT_EQ(resign->CurrentStateName(), "Slide In");
    EXPECT_EQ(d.State(), State::PlayOffline);

    // The first press has run out by itself, so surrendering takes the whole sequence again: exit,
    // time for the slide, then the resign button.
    ASSERT_TRUE(d.Click(exit));
    d.Run(0.5);
    ASSERT_TRUE(d.Click(resignPath));
    d.Run(0.2);
    EXPECT_EQ(d.State(), State::MatchEnd);
    EXPECT_EQ(d.Flow().Objects().match.winConditionText.Get()->GetText(), "by Surrender");
    EXPECT_FALSE(d.Flow().Objects().match.goldRewardText.Get()->Object().ActiveInHierarchy())
        << "a defeat offers no gold, so it shows none";
    EXPECT_EQ(d.Flow().Objects().match.victoryText.Get()->GetText(), "Defeat!");
    EXPECT_TRUE(d.Flow().Objects().match.victoryScreen.Get()->ActiveInHierarchy());
    // After a defeat the claim button cannot be reached, which leaves Continue as the way out; the
    // next check makes sure that it works.
    EXPECT_FALSE(d.Click(d.Flow().Objects().match.rewardButton)) << "a surrender earns nothing";
    EXPECT_TRUE(d.Click(d.Flow().Objects().match.continueButton));
}

TEST(Resign, AControlOutWhenTheMatchEndsStaysOutUnderTheEndScreen) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(1.0);
    engine::SceneObject* exit = d.Flow().Objects().match.exitButton.Get();
    auto* resign = exit->Child(0).GetComponent<engine::Animator>();
    ASSERT_TRUE(d.Click(exit));
    Win(d);
    // Win has already run half a second, so 3.5 s have passed since the press, beyond the three
    // seconds after which the control would slide back. The exit button is released as usual, but
    // the slide back does not happen once the match has ended.
    d.Run(3.0);
    EXPECT_TRUE(exit->GetComponent<engine::Button>()->Interactable());
    EXPECT_EQ(resign->CurrentStateName(), "Slide Out");
}

TEST(VictoryReward, ThreeDailyWinsGiveThirtyGoldAndACrownEachThenTen) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    const std::vector<int> expected{30, 30, 30, 10};
    // The rounds share one driver and one account, since the fourth result depends on the three
    // claims before it. The state check at the top of the loop also proves that the previous claim
    // led back to the menu.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("claim " + std::to_string(k + 1));
        ASSERT_EQ(d.State(), State::MainMenu);
        // Gold carries over between rounds, so the reward is measured as a difference. Starting
        // from nothing, the purse would stand at 30, 60, 90 and then 100.
        const int gold = game::Currency::Of(d.Rt()).Gold();
        ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
        d.Run(1.0);
        Win(d);
        const game::MatchScreens& match = d.Flow().Objects().match;
        EXPECT_EQ(match.goldRewardText.Get()->GetText(), std::to_string(expected[k]));
        EXPECT_TRUE(match.goldRewardText.Get()->Object().ActiveInHierarchy());
        // Alone in its row, the claim button sits in the middle of the panel.
        const engine::UiRect claim =
            match.rewardButton.Get()->GetComponent<engine::Button>()->Rect();
        // The rect is measured from its left edge, so x plus half the width is the button's
        // centre. A button 200 wide, for example, would have to start at 540.
        EXPECT_FLOAT_EQ(claim.x + claim.width * 0.5f, 640.0f);
        ASSERT_TRUE(d.Click(match.rewardButton));
        d.Run(1.0);
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold() - gold, expected[k]);
        // The counter stops at the daily limit: it reads 1, 2 and 3 after the first three claims
        // and still 3 after the fourth. The explicit int is needed because k is a size_t and
        // std::min takes two arguments of one type.
        EXPECT_EQ(game::DailyRewards::Of(d.Rt()).DailyWinsClaimed(), std::min<int>(k + 1, 3));
    }
}

TEST(VictoryReward, AWinGrantsTheBonusExperienceAndAnEgg) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    game::PlayerLevel& level = game::PlayerLevel::Of(d.Rt());
    const int before = level.CurrentExperience();
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(1.0);
    Win(d);
    // Read before any reward button is pressed, so the experience has to come from the end of the
    // match and not from the claim.
    EXPECT_EQ(level.CurrentExperience() - before, game::PlayerLevel::WinBonus(1));
    auto* rewards = d.Rt().Services().Find<game::MatchRewards>();
    // Find hands back a pointer, so a missing service is reported here and not dereferenced on the
    // next line.
    ASSERT_NE(rewards, nullptr);
    EXPECT_TRUE(rewards->RewardNewEgg);
}

TEST(MainMenu, EscapeAsksToQuitAndCancelOnlyHidesTheQuestion) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    game::ConfirmationPrompt* prompt = d.Flow().Objects().menu.confirmationPrompt.Get();
    ASSERT_NE(prompt, nullptr);
    d.Flow().EscapePressed();
    d.Run(0.5);
    ASSERT_TRUE(prompt->Shown());
    EXPECT_EQ(prompt->headerText->GetText(), "Exit Tarnhollow?");
    EXPECT_TRUE(d.Click(prompt->cancelButton));
    EXPECT_FALSE(prompt->Shown());
    // The driver records the wish to quit as a flag, which lets the test go on after it. Cancel
    // must leave the flag down; the confirm press below must raise it.
    EXPECT_FALSE(d.quitRequested);
    EXPECT_EQ(d.State(), State::MainMenu);

    // Asking a second time shows that a cancelled prompt can be opened again and that its confirm
    // button still works.
    d.Flow().EscapePressed();
    d.Run(0.5);
    EXPECT_TRUE(d.Click(prompt->confirmButton));
    EXPECT_TRUE(d.quitRequested);
}

TEST(Tutorial, RestartIsIgnoredWhileAFirstUseTutorialIsUnfinished) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    {
        auto rtDevice = OnDisk(dir);
        engine::Runtime& rt = *rtDevice;
        // Taking away one of the three keys makes the player unfinished again. It is saved, and
        // this Runtime closed with the block, before the driver opens the folder.
        rt.Prefs().DeleteKey(BoardFlow::OverviewLaunchKey);
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    // The press itself must succeed: the button can be reached, and it is the game that declines
    // to open the prompt.
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.tutorialButton));
    EXPECT_FALSE(d.Flow().Objects().menu.confirmationPrompt.Get()->Shown());
    EXPECT_EQ(d.State(), State::MainMenu);
}

TEST(Tutorial, ConfirmingARestartPlaysTheTutorialArmiesAgain) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.tutorialButton));
    d.Run(0.5);
    game::ConfirmationPrompt* prompt = d.Flow().Objects().menu.confirmationPrompt.Get();
    ASSERT_TRUE(prompt->Shown());
    EXPECT_EQ(prompt->headerText->GetText(), "Play the tutorial?");
    ASSERT_TRUE(d.Click(prompt->confirmButton));
    d.Run(0.5);
    EXPECT_EQ(d.State(), State::PlayOffline);
    // The key that MarkReturningPlayer wrote is gone from the prefs, so a restarted tutorial
    // counts as not yet played, just as on a new install.
    EXPECT_FALSE(d.Rt().Prefs().HasKey(BoardFlow::FirstLaunchKey));
    EXPECT_EQ(ArmyNames(d.Board(), game::UnitTeam::Purple), Sorted(game::kTutorialPurple));
}

TEST(LevelColor, TheLightFollowsTheLevelAndTheTopLevelPrestiges) {
    struct Case {
        int level;
        bool tinted;
        engine::Color color;
    };
    // Levels 9 and 10 stand on either side of the first tint. Where tinted is false the color is
    // not used and plain white is expected.
    const Case cases[] = {
        {9, false, {}},
        {10, true, {1.0f, 0.89f, 0.61f, 1.0f}},
        {25, true, {0.61f, 0.87f, 1.0f, 1.0f}},
        {39, true, {0.95f, 0.77f, 1.0f, 1.0f}},
        {49, true, {0.63f, 1.0f, 0.63f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        testsupport::TempDir dir;
        MarkReturningPlayer(dir);
        {
            auto rtDevice = OnDisk(dir);
            engine::Runtime& rt = *rtDevice;
            // The level is written to disk before the launch because the light is read straight
            // after Launch, with no further time run. Each case has a folder of its own, so no
            // level carries over into the next.
            rt.Prefs().SetInt(game::PlayerLevel::kLevelKey, c.level);
            ASSERT_TRUE(rt.Prefs().Save());
        }
        FlowDriver d(In(dir));
        d.Launch();
        const engine::Color light = d.Flow().Objects().light.Get()->GetColor();
        const engine::Color expected = c.tinted ? c.color : engine::Color::White();
        // Red, green and blue are compared; alpha is left out.
        EXPECT_FLOAT_EQ(light.r, expected.r);
        EXPECT_FLOAT_EQ(light.g, expected.g);
        EXPECT_FLOAT_EQ(light.b, expected.b);
    }

    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    {
        auto rtDevice = OnDisk(dir);
        engine::Runtime& rt = *rtDevice;
        rt.Prefs().SetInt(game::PlayerLevel::kLevelKey, 50);
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver d(In(dir));
    d.Launch();
    // A stored 50 does not stay: the launch turns it into level 1 with one prestige, and the menu
    // shows the icon with a 1. Level 49, the last case above, still shows its own tint.
    EXPECT_EQ(game::PlayerLevel::Of(d.Rt()).CurrentLevel(), 1);
    EXPECT_EQ(game::PlayerLevel::Of(d.Rt()).PrestigeCount(), 1);
    EXPECT_TRUE(d.Flow().Objects().menu.prestigeIcon.Get()->ActiveInHierarchy());
    EXPECT_EQ(d.Flow().Objects().menu.prestigeText.Get()->GetText(), "1");
}

TEST(Settings, AFreshInstallPlaysMusicAtAQuarterAndChangesSurviveARestart) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    {
        FlowDriver d(In(dir));
        d.Launch();
        d.Run(1.0);
        EXPECT_FLOAT_EQ(engine::AudioPlayer::Of(d.Rt().Services()).MasterVolume(), 0.5f);
        // The music setting is multiplied by the master volume: 0.5 times 0.5 gives the 0.25 of
        // the test's name.
        EXPECT_FLOAT_EQ(game::SettingsUI::MusicVolume(d.Rt().Prefs()) * 0.5f, 0.25f);
        EXPECT_EQ(engine::DisplaySettings::Of(d.Rt()).qualityLevel, 0)
            << "a new install draws everything";
        ASSERT_TRUE(d.Click(d.Flow().Objects().menu.settingsButton));
        game::SettingsUI* panel = d.Flow().Objects().menu.settingsPanel.Get();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->Object().ActiveInHierarchy());
        // Nothing is saved explicitly here, so moving a slider must be enough for the value to
        // last beyond this driver. The two values differ from the defaults and from each other, so
        // a mix-up of the two settings would show.
        panel->soundSlider->SetValue(0.8f);
        panel->musicSlider->SetValue(0.1f);
    }
    FlowDriver d(In(dir));
    d.Launch();
    EXPECT_FLOAT_EQ(engine::AudioPlayer::Of(d.Rt().Services()).MasterVolume(), 0.8f);
    EXPECT_FLOAT_EQ(game::SettingsUI::MusicVolume(d.Rt().Prefs()), 0.1f);
}

TEST(Collection, TheScreenOpensFromTheMenuAndBackReloadsTheBoard) {
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver d(In(dir));
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.collectionButton));
    // Checked with no time run in between, so the press itself has to change the state.
    EXPECT_EQ(d.State(), State::Collection);
    ASSERT_TRUE(d.Flow().Objects().menu.collectionScreen.Get()->ActiveInHierarchy());
    // Counted after the screen has opened, so that only the reload caused by the back button is
    // measured.
    const auto loads = d.Rt().SceneLoadCount();
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.collectionBackButton));
    d.Run(0.2);
    EXPECT_EQ(d.Rt().SceneLoadCount(), loads + 1);
    EXPECT_EQ(d.State(), State::MainMenu);
}

}  // namespace

namespace {

// One phone launch to play through. The name becomes part of the test's name, so it must be unique
// in the suite and hold only letters, digits or underscores.
struct PhoneCase {
    const char* name;
    game::CloudSaver::Platform platform;
    bool signInFails;
};

class PhoneLaunch : public ::testing::TestWithParam<PhoneCase> {};

// A phone signs in through its platform's service; the game is playable
// whether that works or not, and the account is there before the menu acts.
TEST_P(PhoneLaunch, SignsInOrGoesOfflineAndTheMenuStaysPlayable) {
    const PhoneCase& c = GetParam();
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    FlowDriver::Options options = In(dir);
    options.platform = c.platform;
    FlowDriver d(options);
    // The outcome has to be chosen before Launch, because signing in starts there; the indicator
    // is already expected right after it.
    engine::SignInStandIn::Of(d.Rt()).failOnDemand = c.signInFails;
    d.Launch();
    EXPECT_TRUE(d.Flow().Objects().menu.signingInIndicator.Get()->ActiveInHierarchy());
    d.Run(2.0);
    EXPECT_FALSE(d.Flow().Objects().menu.signingInIndicator.Get()->ActiveInHierarchy());
    // Exactly one of the two log lines may appear. The screens look alike either way, so the log
    // is what shows that the case took the intended path.
    EXPECT_EQ(d.Rt().Logger().Contains(engine::Log::Level::Info, "Failed to authenticate"),
              c.signInFails);
    EXPECT_EQ(d.Rt().Logger().Contains(engine::Log::Level::Info, "Authentication successful"),
              !c.signInFails);
    ASSERT_EQ(d.State(), State::MainMenu);
    // This must hold after a failed sign-in too; otherwise a phone without an account would be
    // left waiting in the menu.
    EXPECT_FALSE(d.Flow().DataNotReady());
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(0.5);
    EXPECT_EQ(d.State(), State::PlayOffline);
    Win(d);
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.rewardButton));
    d.Run(1.0);
    // The account starts empty, so the total can be compared directly: 30 is the reward for the
    // first daily win.
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 30) << "the reward lands in the account";
}

INSTANTIATE_TEST_SUITE_P(
    Phones, PhoneLaunch,
    ::testing::Values(PhoneCase{"AndroidSignedIn", game::CloudSaver::Platform::Android, false},
                      PhoneCase{"AndroidSignInFails", game::CloudSaver::Platform::Android, true},
                      PhoneCase{"IosSignedIn", game::CloudSaver::Platform::Ios, false},
                      PhoneCase{"IosSignInFails", game::CloudSaver::Platform::Ios, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// What a phone earns signed out is still there when a later launch signs in
// and reads the cloud copy.
TEST(PhoneLaunch, GoldEarnedSignedOutJoinsTheCloudCopyAtTheNextSignIn) {
    // The folder is made outside the loop so that both launches share it, while each pass builds a
    // new driver. The order matters: signed out first, then signed in.
    testsupport::TempDir dir;
    MarkReturningPlayer(dir);
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "signed out" : "signed in");
        FlowDriver::Options options = In(dir);
        options.platform = game::CloudSaver::Platform::Android;
        FlowDriver d(options);
        engine::SignInStandIn::Of(d.Rt()).failOnDemand = failing;
        d.Launch();
        d.Run(2.0);
        ASSERT_EQ(d.State(), State::MainMenu);
        // Only the signed-out launch plays a match. The second earns nothing, so any gold it shows
        // must come from the first.
        if (failing) {
            ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
            d.Run(0.5);
            Win(d);
            ASSERT_TRUE(d.Click(d.Flow().Objects().match.rewardButton));
            d.Run(2.0);
        }
        // Checked in both passes. After the sign-in, 0 would mean that the cloud copy had replaced
        // the local gold, and 60 that the same gold had been added twice.
        EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 30);
    }
}

}  // namespace
