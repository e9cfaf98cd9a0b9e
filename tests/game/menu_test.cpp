// The main menu's pieces: the confirmation prompt, the daily-win crowns, the
// player info panel, the loading screen and the menu tree the flow drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "game/economy/Currency.h"
#include "game/online/Elo.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/presentation/DailyWins.h"
#include "game/presentation/LoadMainScene.h"
#include "game/scene/MenuLayout.h"
#include "game/scene/MenuScreens.h"
#include "game/scene/PlayerInfoMain.h"

namespace {

using game::ConfirmationPrompt;

// Keeps the log off stderr, so tests that provoke errors on purpose stay quiet. Log hooks still
// receive the messages, which is how the loading tests below read them.
engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// A menu built on its own runtime. The runtime is declared before the screens, so it is created
// first and destroyed last, after the handles that refer to objects inside it.
struct Menu {
    Menu() : rt(std::make_unique<engine::Runtime>(Quiet())) {
        screens = game::BuildMenuScreens(*rt);
    }
    // The path has to name an existing object that carries a Button, because both pointers are
    // dereferenced. The expectation prints the path, which is what tells a misspelt lookup from a
    // missing component.
    engine::Button& ButtonAt(const std::string& path) {
        engine::SceneObject* object = rt->FindPath(path);
        EXPECT_NE(object, nullptr) << path;
        return *object->GetComponent<engine::Button>();
    }
    // Looks the handle up on each call, so it may be used only while the prompt exists. The
    // destruction test takes its button reference beforehand for that reason.
    ConfirmationPrompt& Prompt() { return *screens.confirmationPrompt.Get(); }

    std::unique_ptr<engine::Runtime> rt;
    game::MenuScreens screens;
};

// ------------------------------------------------------------------ prompt

TEST(ConfirmationPrompt, ASecondRequestWhileShownIsIgnoredAndTheFirstActionsStay) {
    Menu m;
    std::vector<std::string> ran;
    m.Prompt().Activate(
        "Play the tutorial?", "", [&] { ran.push_back("first confirm"); },
        [&] { ran.push_back("first decline"); });
    ASSERT_TRUE(m.Prompt().Shown());
    // Made while the first request is still open. Neither its texts nor its actions may replace
    // the first ones, or a player could confirm something other than what the header asks.
    m.Prompt().Activate(
        "Exit Tarnhollow?", "later", [&] { ran.push_back("second confirm"); },
        [&] { ran.push_back("second decline"); });
    EXPECT_EQ(m.Prompt().headerText->GetText(), "Play the tutorial?");
    EXPECT_EQ(m.Prompt().descriptionText->GetText(), "");
    // Clicking the real button instead of calling Confirm also covers the wiring between the
    // button and the prompt.
    ASSERT_TRUE(m.ButtonAt("Confirmation Prompt/Panel/Confirm").Click());
    EXPECT_EQ(ran, std::vector<std::string>{"first confirm"});
}

// The expected `ran` list holds what the click itself has to run, and it must stay the same after
// the extra Confirm and Cancel calls that follow.
struct PromptCase {
    const char* name;
    bool withDecline;
    bool confirm;  // else cancel
    std::vector<std::string> ran;
};

TEST(ConfirmationPrompt, ConfirmAndCancelRunTheirActionThenClearAndHide) {
    const PromptCase cases[] = {
        {"confirm", false, true, {"confirm"}},
        {"confirm with a decline", true, true, {"confirm"}},
        {"cancel without a decline only hides", false, false, {}},
        {"cancel runs the decline", true, false, {"decline"}},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh menu for each case, so an action left behind by one case cannot run in the next.
        Menu m;
        std::vector<std::string> ran;
        // Stays an empty std::function when the case has no decline. The prompt is then handed
        // something it must not call: an empty function throws bad_function_call, while the third
        // case expects Cancel just to hide.
        std::function<void()> decline;
        if (c.withDecline) {
            decline = [&] { ran.push_back("decline"); };
        }
        m.Prompt().Activate(
            "Opponent found! Accept?", "", [&] { ran.push_back("confirm"); }, decline);
        ASSERT_TRUE(m.ButtonAt(std::string("Confirmation Prompt/Panel/") +
                               (c.confirm ? "Confirm" : "Cancel"))
                        .Click());
        EXPECT_EQ(ran, c.ran);
        EXPECT_FALSE(m.Prompt().Shown());
        // Cleared: running either again does nothing.
        m.Prompt().Confirm();
        m.Prompt().Cancel();
        EXPECT_EQ(ran, c.ran);
    }
}

// The second request leaves the decline argument out, so its default has to overwrite the stored
// action rather than leave the old one in place.
TEST(ConfirmationPrompt, AnEarlierDeclineDoesNotCarryOverToALaterRequestWithout) {
    Menu m;
    int declines = 0;
    m.Prompt().Activate(
        "Opponent found! Accept?", "", [] {}, [&] { ++declines; });
    // Closes the first request through Confirm because Cancel would run the decline legitimately
    // and make the count 1.
    m.Prompt().Confirm();
    m.Prompt().Activate("Exit Tarnhollow?", "", [] {});
    m.Prompt().Cancel();
    EXPECT_EQ(declines, 0);
}

TEST(ConfirmationPrompt, EachActivationRestartsTheOpeningAndAnActionMayOpenItAgain) {
    Menu m;
    engine::Animator& opening = *m.Prompt().openingAnimator;
    m.Prompt().Activate("Play the tutorial?", "", [] {});
    // Lets the opening state run well past 0.5 seconds. The check for less than 0.01 below then
    // proves a restart and not just a state that had hardly begun.
    m.rt->RunFor(1.0);
    EXPECT_GT(opening.CurrentStateTime(), 0.5f);
    int second = 0;
    // The prompt is still open here, and a request made while it is shown is ignored, so it has to
    // be cleared before the next Activate can take effect.
    m.Prompt().ClearAction();
    // The confirm action opens another request from inside itself. The counter belongs to that
    // inner request, so it moves on the second Confirm and not on the first.
    m.Prompt().Activate("Opponent found! Accept?", "",
                        [&] { m.Prompt().Activate("Exit Tarnhollow?", "", [&] { ++second; }); });
    EXPECT_TRUE(opening.IsInState(ConfirmationPrompt::kOpenState));
    EXPECT_LT(opening.CurrentStateTime(), 0.01f);
    // Confirm has to clear and hide the prompt before it runs the action. If it did so afterwards,
    // the inner request would be ignored as a duplicate or wiped as soon as it was made.
    m.Prompt().Confirm();
    ASSERT_TRUE(m.Prompt().Shown()) << "the action's own request opens the prompt";
    EXPECT_EQ(m.Prompt().headerText->GetText(), "Exit Tarnhollow?");
    m.Prompt().Confirm();
    EXPECT_EQ(second, 1);
}

// The button outlives the prompt, so a handler left on it would call into a destroyed object. The
// test compares handler counts around the destruction and then clicks.
TEST(ConfirmationPrompt, ADestroyedPromptIsUnwiredFromItsButtons) {
    Menu m;
    int confirms = 0;
    m.Prompt().Activate("Exit Tarnhollow?", "", [&] { ++confirms; });
    // Taken while the prompt still exists, since Prompt() cannot be used once it has been
    // destroyed.
    engine::Button& confirm = *m.Prompt().confirmButton;
    const std::size_t before = confirm.OnClick().HandlerCount();
    m.Prompt().Destroy();
    // Carries the pending destruction out now, so that the count below is read after the prompt
    // has let go of the button.
    m.rt->FlushDestroyed();
    // One handler fewer, not zero: handlers that others put on the button must survive.
    EXPECT_EQ(confirm.OnClick().HandlerCount(), before - 1);
    confirm.Click();
    EXPECT_EQ(confirms, 0);
}

// ------------------------------------------------------------------ crowns

TEST(DailyWins, CrownsWhitenForOneToThreeClaimsAndNeverDarkenAgain) {
    const engine::Color dark = game::menu_layout::palette::CrownDark;
    const engine::Color white = engine::Color::White();
    // Each case feeds its calls in order to one DailyWins and lists which crowns end up white.
    // Values outside 1 to 3 are ignored, not clamped: 4 leaves all three crowns dark instead of
    // lighting three. A lower count after a higher one changes nothing, so 2 then 1 still shows
    // two.
    const struct {
        const char* name;
        std::vector<int> calls;
        bool white[3];
    } cases[] = {
        {"none yet", {}, {false, false, false}},
        {"0 changes nothing", {0}, {false, false, false}},
        {"1", {1}, {true, false, false}},
        {"2", {2}, {true, true, false}},
        {"3", {3}, {true, true, true}},
        {"4 changes nothing", {4}, {false, false, false}},
        {"-1 changes nothing", {-1}, {false, false, false}},
        {"2 then 1 keeps two", {2, 1}, {true, true, false}},
        {"3 then 0 keeps three", {3, 0}, {true, true, true}},
        {"1 then 3", {1, 3}, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The crowns do not darken again, so each case needs a new menu to start from three dark
        // ones.
        Menu m;
        game::DailyWins& wins = *m.screens.dailyWins.Get();
        for (int claimed : c.calls) {
            wins.SetCrowns(claimed);
        }
        const engine::Image* crowns[] = {wins.crown1Image, wins.crown2Image, wins.crown3Image};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(crowns[k]->GetColor(), c.white[k] ? white : dark) << "crown " << k + 1;
        }
        // The panel has to be the direct parent of the crown images and the same object the path
        // finds, which ties the component to the built tree.
        EXPECT_EQ(wins.WinsPanel(), crowns[0]->Object().Parent());
        EXPECT_EQ(wins.WinsPanel(), m.rt->FindPath("Main Menu/Daily Wins/Crowns"));
    }
}

// ------------------------------------------------------------------ player info

TEST(PlayerInfoMain, ShowsTheNameAndTheStoredRatingAndFollowsItsChanges) {
    // A stored value of 0 stands for nothing saved, and the rating then falls back to 1200. The
    // rank title follows the number: 1200 is a Novice and 1650 an Adept.
    const struct {
        const char* name;
        int stored;
        std::string elo;
        std::string rank;
    } cases[] = {
        {"a new player has the starting rating", 0, "1200 (Elo)", "Novice"},
        {"a stored rating", 1650, "1650 (Elo)", "Adept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Menu m;
        // The saver needs its store before a rating can be put into it, so this comes ahead of
        // SetInt and of the panel's Initialize.
        game::CloudSaver::Of(*m.rt).Initialize({nullptr, nullptr});
        if (c.stored != 0) {
            game::CloudSaver::Of(*m.rt).SetInt(game::Elo::EloKey, c.stored);
        }
        // Replaces the source of the user's name, and has to be set before Initialize, which reads
        // it.
        game::Elo::Of(*m.rt).localUserName = [] { return std::string("Rowan"); };
        game::PlayerInfoMain& info = *m.screens.playerInfo.Get();
        // Building the screens alone must not show a rating. The text and MyElo both report that
        // none is known until Initialize runs.
        EXPECT_EQ(info.eloText->GetText(), "No rating") << "before any rating is known";
        EXPECT_EQ(info.MyElo(), game::PlayerPanel::NoRating);
        info.Initialize();
        EXPECT_EQ(info.playerNameText->GetText(), "Rowan");
        EXPECT_EQ(info.eloText->GetText(), c.elo);
        EXPECT_EQ(info.rankingText->GetText(), c.rank);

        // Initialize is not called again, so the panel must follow the change by itself. For the
        // first case a win over an equal 1200 adds 16, which turns the line into "1216 (Elo)".
        game::Elo::Of(*m.rt).CalculateElo(game::Elo::Of(*m.rt).MyElo(), 1200, true);
        EXPECT_EQ(info.eloText->GetText(), game::PlayerInfoMain::EloLine(info.MyElo()));
        EXPECT_NE(info.eloText->GetText(), c.elo) << "a win moves the rating";
    }
    EXPECT_EQ(game::PlayerInfoMain::EloLine(game::PlayerPanel::NoRating), "No rating");
    // A negative number is still printed as a rating, so being below zero is not in itself what
    // yields "No rating".
    EXPECT_EQ(game::PlayerInfoMain::EloLine(-5), "-5 (Elo)");
}

// ------------------------------------------------------------------ loading screen

struct Loading {
    // Sets up a loading screen whose target scene only counts how often it is built. The scene
    // builder and the log hook capture `this`, so a Loading must stay where it was constructed and
    // not be moved.
    Loading() : rt(std::make_unique<engine::Runtime>(Quiet())) {
        rt->RegisterScene("Game Board", [this](engine::Runtime&) { ++boardBuilt; });
        // Collects messages of Error level alone, in the order they are logged, so that tests can
        // compare both their number and their exact text.
        token = rt->Logger().AddHook([this](engine::Log::Level level, const std::string& text) {
            if (level == engine::Log::Level::Error) {
                errors.push_back(text);
            }
        });
        engine::SceneObject& root = game::BuildLoadingScreen(*rt);
        // Kept, so the test can read it after the board scene replaces it.
        root.KeepAcrossLoads();
        // These pointers refer to components owned by the runtime's scene. They stay usable after
        // the board loads because the root is kept across loads.
        loader = root.GetComponent<game::LoadMainScene>();
        bar = rt->FindPath("Loading Screen/Progress Bar")->GetComponent<engine::Image>();
        step = rt->FindPath("Loading Screen/Step Text")->GetComponent<engine::Text>();
    }
    std::unique_ptr<engine::Runtime> rt;
    game::LoadMainScene* loader = nullptr;
    engine::Image* bar = nullptr;
    engine::Text* step = nullptr;
    engine::EventToken token;
    std::vector<std::string> errors;
    int boardBuilt = 0;
};

// Follows one load from start to end: the initial wait, a step in each tick, then the scene.
// Progress is the finished weight over the total, 1 + 2 + 1 for the steps plus 1 for the scene
// load.
TEST(LoadMainScene, StartsAfterHalfASecondRunsAStepATickAndEndsByLoadingTheBoard) {
    Loading l;
    std::vector<std::string> ran;
    l.loader->AddStep("Content", 1.0f, [&] { ran.push_back("Content"); });
    l.loader->AddStep("Sounds", 2.0f, [&] { ran.push_back("Sounds"); });
    l.loader->AddStep("Collection", 1.0f, [&] { ran.push_back("Collection"); });
    EXPECT_EQ(l.loader->sceneName, "Game Board");

    // Stops just short of the half second, where nothing may have run and the bar must still be
    // empty.
    l.rt->RunFor(0.45);
    EXPECT_TRUE(ran.empty()) << "nothing before half a second";
    EXPECT_FLOAT_EQ(l.loader->Progress(), 0.0f);

    // Steps weigh 1, 2 and 1, the scene load 1: a fifth of the bar is 1.
    const struct {
        // The finished weights add up to 1, 3 and 4 out of 5, which gives 0.2, 0.6 and 0.8.
        std::size_t ran;
        float progress;
        const char* step;
    } expected[] = {{1, 0.2f, "Content"}, {2, 0.6f, "Sounds"}, {3, 0.8f, "Collection"}};
    // Returns on the tick in which the first step ran, so the loop below starts in line with it.
    ASSERT_TRUE(l.rt->RunUntil([&] { return !ran.empty(); }, 1.0));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.step);
        ASSERT_EQ(ran.size(), e.ran);
        EXPECT_NEAR(l.loader->Progress(), e.progress, 1e-5f);
        EXPECT_NEAR(l.bar->FillAmount(), e.progress, 1e-5f);
        // The bar shows its progress twice, as the fill amount and as the horizontal scale, and
        // the two have to agree.
        EXPECT_NEAR(l.bar->GetTransform().LocalScale().x, e.progress, 1e-5f);
        EXPECT_FLOAT_EQ(l.bar->GetTransform().LocalScale().y, 1.0f) << "other scales kept";
        EXPECT_EQ(l.step->GetText(), e.step);
        // Advancing exactly one tick per round is what proves that steps are not run together: the
        // next round expects one more entry in `ran`.
        l.rt->Tick();
    }
    EXPECT_EQ(l.boardBuilt, 0) << "the scene load comes last";
    ASSERT_TRUE(l.rt->RunUntil([&] { return l.loader->Finished(); }, 1.0));
    EXPECT_EQ(l.boardBuilt, 1);
    EXPECT_EQ(l.rt->SceneName(), "Game Board");
    EXPECT_FLOAT_EQ(l.loader->Progress(), 1.0f);
    EXPECT_TRUE(l.errors.empty());
}

// Work that needs something made on another thread waits for it with the
// screen drawn and the step named; the steps after it wait too.
TEST(LoadMainScene, AStepWaitsTickByTickUntilItIsReady) {
    Loading l;
    std::vector<std::string> ran;
    int asked = 0;
    bool made = false;
    l.loader->AddStep("Content", 1.0f, [&] { ran.push_back("Content"); });
    // The work records whether it ran too soon, and the second function is the readiness check. It
    // counts how often it is asked, so the test can tell repeated polling from a single check.
    l.loader->AddStep(
        "Music", 1.0f, [&] { ran.push_back(made ? "Music" : "Music too early"); },
        [&] {
            ++asked;
            return made;
        });
    l.loader->AddStep("Collection", 1.0f, [&] { ran.push_back("Collection"); });
    // By the time the check is first asked, Content has already run. From here on the loader is
    // held at Music.
    ASSERT_TRUE(l.rt->RunUntil([&] { return asked > 0; }, 1.0));
    for (int tick = 0; tick < 5; ++tick) {
        l.rt->Tick();
    }
    // Five more ticks have neither run Music nor let Collection overtake it.
    EXPECT_EQ(ran, std::vector<std::string>{"Content"});
    EXPECT_GE(asked, 5) << "asked again every tick";
    EXPECT_EQ(l.step->GetText(), "Music");
    // Four equal weights, counting the scene load, put the end of Content at 1/4. The label names
    // Music already, although its share is not yet added.
    EXPECT_NEAR(l.loader->Progress(), 0.25f, 1e-5f) << "the bar waits at the step before";
    made = true;
    ASSERT_TRUE(l.rt->RunUntil([&] { return l.loader->Finished(); }, 1.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"Content", "Music", "Collection"}));
    EXPECT_EQ(l.boardBuilt, 1);

    // A readiness check that throws fails its step like its work would, and
    // loading goes on.
    Loading broken;
    bool after = false;
    // The work does nothing and the check throws. Exactly one error is expected, so a failed check
    // ends its step instead of being asked again on later ticks.
    broken.loader->AddStep(
        "Music", 1.0f, [] {}, []() -> bool { throw std::runtime_error("no bank"); });
    broken.loader->AddStep("Collection", 1.0f, [&] { after = true; });
    ASSERT_TRUE(broken.rt->RunUntil([&] { return broken.loader->Finished(); }, 2.0));
    EXPECT_TRUE(after);
    ASSERT_EQ(broken.errors.size(), 1u);
    EXPECT_NE(broken.errors[0].find("'Music' failed: no bank"), std::string::npos)
        << broken.errors[0];
}

TEST(LoadMainScene, TheSceneLoadsProgressFillsTheLastStretch) {
    Loading l;
    // A weight of 3 beside the scene load's 1 ends the step at 3/4. The load's own 0.9 then puts
    // the bar at 0.75 + 0.25 × 0.9 = 0.975, the value looked for below.
    l.loader->AddStep("Content", 3.0f, [] {});
    std::vector<float> seen;
    ASSERT_TRUE(l.rt->RunUntil(
        [&] {
            // The condition doubles as a probe: it records the progress each time RunUntil
            // evaluates it, up to and including the finished state.
            seen.push_back(l.loader->Progress());
            return l.loader->Finished();
        },
        2.0));
    // 0 while waiting, 0.75 after the step, then the load's 0.9 of the last quarter.
    EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                           [](float p) { return std::abs(p - (0.75f + 0.25f * 0.9f)) < 1e-5f; }),
              seen.end());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar never goes back";
}

TEST(LoadMainScene, AThrowingStepIsLoggedWithItsNameAndLoadingGoesOn) {
    Loading l;
    bool after = false;
    l.loader->AddStep("Content", 1.0f, [] { throw std::runtime_error("units/archer.json: bad"); });
    // An int is not a std::exception and carries no text, so the loader needs a catch for anything
    // else as well. Its message then ends after "failed", with no reason added.
    l.loader->AddStep("Unknown", 1.0f, [] { throw 42; });
    l.loader->AddStep("Sounds", 1.0f, [&] { after = true; });
    ASSERT_TRUE(l.rt->RunUntil([&] { return l.loader->Finished(); }, 2.0));
    EXPECT_TRUE(after);
    EXPECT_EQ(l.boardBuilt, 1);
    ASSERT_EQ(l.errors.size(), 2u);
    EXPECT_EQ(l.errors[0], "Loading step 'Content' failed: units/archer.json: bad");
    EXPECT_EQ(l.errors[1], "Loading step 'Unknown' failed");
}

// A refused step must leave nothing behind, since the same loader goes on to finish with no steps
// at all and still builds the board once.
TEST(LoadMainScene, WithNoStepsItLoadsTheBoardAndABadWeightIsRefused) {
    Loading l;
    EXPECT_THROW(l.loader->AddStep("x", -1.0f, [] {}), std::invalid_argument);
    // NaN makes every ordered comparison false, so a plain check for a weight below zero would let
    // it through and spoil the total.
    EXPECT_THROW(l.loader->AddStep("x", std::nanf(""), [] {}), std::invalid_argument);
    ASSERT_TRUE(l.rt->RunUntil([&] { return l.loader->Finished(); }, 2.0));
    EXPECT_EQ(l.boardBuilt, 1);
}

TEST(LoadMainScene, AnUnknownSceneEndsTheLoadingWithAnError) {
    Loading l;
    // Changed before any time passes, so the loader meets the unknown name when it comes to its
    // last stage.
    l.loader->sceneName = "No Such Scene";
    // Finished must become true even though no scene was loaded. Otherwise anything waiting for
    // the loader would wait for ever.
    ASSERT_TRUE(l.rt->RunUntil([&] { return l.loader->Finished(); }, 2.0));
    EXPECT_EQ(l.boardBuilt, 0);
    ASSERT_EQ(l.errors.size(), 1u);
    EXPECT_EQ(l.errors[0], "Scene 'No Such Scene' is not registered");
}

// ------------------------------------------------------------------ the menu tree

TEST(MenuScreens, EveryPanelIsFoundByItsPathWithItsDefaultVisibility) {
    Menu m;
    // The flag is each object's own and ignores its parents. "Settings Panel/Close" is therefore
    // listed as shown although the panel around it starts hidden.
    const struct {
        const char* path;
        bool shown;
    } cases[] = {
        {"Main Menu", true},
        {"Main Menu/Battle", true},
        {"Main Menu/Collection", true},
        {"Main Menu/Tutorial", true},
        {"Main Menu/Settings", true},
        {"Main Menu/Player Info", true},
        {"Main Menu/Daily Wins", true},
        {"Main Menu/Experience Bar", true},
        {"Main Menu/Prestige", false},
        {"Main Menu/Prestige/Prestige Text", true},
        {"Main Menu/Skill Badge", false},
        {"Currency", true},
        {"Currency/Gold Text", true},
        {"Currency/Dust Text", true},
        {"Settings Panel", false},
        {"Settings Panel/Close", true},
        {"Collection Screen", false},
        {"Collection Screen/Back", true},
        {"Storage Blocker", false},
        {"Storage Notice", false},
        {"Storage Notice/OK", true},
        {"Confirmation Prompt", false},
        {"Update Notice", false},
        {"Update Notice/Close", true},
        {"Waiting Panel", false},
        {"Connecting Indicator", false},
        {"Signing In Indicator", false},
        {"Input Blocker", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        engine::SceneObject* object = m.rt->FindPath(c.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->ActiveSelf(), c.shown);
    }
    // The handles handed out by the builder must refer to the same objects as the paths, not to
    // look-alikes.
    EXPECT_EQ(m.screens.storageNoticeButton.Get(), &m.ButtonAt("Storage Notice/OK"));
    EXPECT_EQ(m.screens.prestigeText.Get()->Object().Parent(), m.screens.prestigeIcon.Get());
}

// One button stands in for the menu: its posed position has to reach the canvas height or beyond
// on "Down", as y grows downwards, and return to the layout's exact value on "Up".
TEST(MenuScreens, TheMenuSlidesDownOffTheCanvasAndBackUp) {
    Menu m;
    engine::Animator& slide = *m.screens.mainMenuAnimator.Get();
    const engine::Widget& battle = *m.screens.battleButton.Get();
    m.rt->RunFor(0.1);
    EXPECT_FLOAT_EQ(engine::PoseWidget(battle).y, game::menu_layout::kBattleButton.y);
    slide.Play("Down");
    m.rt->RunFor(0.5);
    EXPECT_GE(engine::PoseWidget(battle).y, engine::kReferenceCanvasHeight);
    slide.Play("Up");
    m.rt->RunFor(0.5);
    EXPECT_FLOAT_EQ(engine::PoseWidget(battle).y, game::menu_layout::kBattleButton.y);
}

TEST(MenuScreens, TheStorageNoticeNamesThePlatformsAccount) {
    const struct {
        game::CloudSaver::Platform platform;
        const char* account;
    } cases[] = {{game::CloudSaver::Platform::Desktop, "Steam account"},
                 {game::CloudSaver::Platform::Android, "Google Play Games account"},
                 {game::CloudSaver::Platform::Ios, "iCloud account"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        // Uses a bare runtime because Menu builds its screens in its constructor, and here the
        // platform has to be set before the text is made.
        engine::Runtime rt(Quiet());
        game::CloudSaver::Of(rt).SetPlatform(c.platform);
        game::MenuScreens screens = game::BuildMenuScreens(rt);
        EXPECT_EQ(screens.storageNoticeText.Get()->GetText(),
                  std::string("Tarnhollow uses your ") + c.account +
                      " to store Gold, Dust and Army Units obtained with Gold or Dust. \n\n It is "
                      "strongly recommended that you stay signed in so your progress can be "
                      "saved across multiple devices.");
    }
}

// Starts from empty balances, so the texts show just the added amounts. The saver comes first,
// then InitializeCurrency ties the texts to the balances, and the additions must reach them
// without a further call.
TEST(MenuScreens, TheCurrencyShowsTheBalancesInItsTexts) {
    Menu m;
    game::CloudSaver::Of(*m.rt).Initialize({nullptr, nullptr});
    game::InitializeCurrency(m.screens, *m.rt);
    ASSERT_TRUE(game::Currency::Of(*m.rt).AddCurrency(game::Currency::CurrencyType::Gold, 250));
    ASSERT_TRUE(game::Currency::Of(*m.rt).AddCurrency(game::Currency::CurrencyType::Dust, 40));
    EXPECT_EQ(m.screens.goldText.Get()->GetText(), "250");
    EXPECT_EQ(m.screens.dustText.Get()->GetText(), "40");
}

TEST(MenuLayout, TheMainMenuPiecesLieInsideTheCanvasWithoutOverlapping) {
    using game::menu_layout::kMainMenuButtons;
    // Edges may touch the canvas border: a piece ending exactly at the canvas width still counts
    // as inside.
    const auto inside = [](engine::UiRect r) {
        return r.x >= 0 && r.y >= 0 && r.x + r.width <= engine::kReferenceCanvasWidth &&
               r.y + r.height <= engine::kReferenceCanvasHeight;
    };
    // The comparisons are strict, so pieces that share an edge do not overlap. One spanning 0 to
    // 10 and one starting at 10 fail 10 < 10 and are accepted.
    const auto overlap = [](engine::UiRect a, engine::UiRect b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    for (std::size_t i = 0; i < kMainMenuButtons.size(); ++i) {
        SCOPED_TRACE(kMainMenuButtons[i].name);
        EXPECT_TRUE(inside(kMainMenuButtons[i].rect));
        // Starting at i + 1 tests each pair once and keeps a button from being compared with
        // itself.
        for (std::size_t j = i + 1; j < kMainMenuButtons.size(); ++j) {
            EXPECT_FALSE(overlap(kMainMenuButtons[i].rect, kMainMenuButtons[j].rect))
                << "and " << kMainMenuButtons[j].name;
        }
    }
}

}  // namespace
