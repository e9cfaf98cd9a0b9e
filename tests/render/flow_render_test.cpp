// The offline game's path through a real offscreen window, looked at frame by
// frame: the loading screen, the storage notice, the main menu, the settings
// panel, a resign and a won match's reward. Each stop checks what the
// renderer drew; with TARNHOLLOW_SHOTS_DIR set the frames are also written
// there as PNGs to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/board/Settings.h"
#include "game/economy/Currency.h"
#include "game/presentation/DailyWins.h"
#include "game/turn/StateManager.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using State = game::GameBoard::GameState;

// Each test gets its own front end, opened in SetUp and kept in the fixture. A test builds its
// FlowDriver as a local, so the driver and its runtime are gone before the window closes. Checks
// read the list of widgets from the last rendered frame, so a test must draw frames after a click
// or a scene change before it looks for the result.
class FlowRenderTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, which is why the helpers use front_
    // without a null check. Offscreen video has to be chosen before the window is opened.
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << error;
    }

    // One tick drawn, as the game's loop draws it.
    void Frame(FlowDriver& d) {
        // Events go in before the tick and drawing comes after it, so the widgets listed
        // afterwards show the state this tick left behind.
        front_->PumpEvents(d.Rt());
        d.Rt().Tick();
        front_->Render(d.Rt(), engine::Clock::kTickSeconds);
        front_->Present();
    }
    void Frames(FlowDriver& d, int count) {
        for (int i = 0; i < count; ++i) {
            Frame(d);
        }
    }

    // The text drawn last frame that says exactly this, or null.
    const engine::Text* DrawnText(const std::string& text) const {
        // The comparison takes in rich text markup, so a caller must pass the colour tags too.
        // With several matches the first one drawn is returned.
        for (const auto& drawn : front_->Ui().Drawn()) {
            const auto* t = dynamic_cast<const engine::Text*>(drawn.widget);
            if (t != nullptr && t->GetText() == text) {
                return t;
            }
        }
        return nullptr;
    }
    bool WasDrawn(const engine::Widget* widget) const {
        // One local holds the list so that begin and end belong to the same container even if
        // Drawn returns a new one on each call.
        const auto drawn = front_->Ui().Drawn();
        return std::any_of(drawn.begin(), drawn.end(),
                           [widget](const auto& d) { return d.widget == widget; });
    }

    void Keep(const char* name) {
        // Without the variable nothing is captured, and the checks run the same either way.
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            engine::render::WritePng(front_->Capture(), std::filesystem::path(dir) / name);
        }
    }

    std::unique_ptr<engine::render::FrontEnd> front_;
};

// The data directory starts empty, so no first launch flag is stored and the loading scene leads
// to an offline tutorial match instead of the menu.
TEST_F(FlowRenderTest, AFirstLaunchShowsTheLoadingBarThenTheTutorialThenTheNotice) {
    testsupport::TempDir dir;
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    d.Rt().LoadScene(game::LoadingSceneName);
    Frame(d);
    EXPECT_NE(DrawnText("Tarnhollow"), nullptr) << "the loading screen names the game";
    // Half a second of the title, then the work starts and the bar grows.
    Frames(d, 32);
    Keep("flow-loading.png");
    engine::SceneObject* bar = d.Find("Loading Screen/Progress Bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(WasDrawn(bar->GetComponent<engine::Image>()));

    // RunUntil does not go through Frame, so the frames after it are needed to bring the drawn
    // list up to the new scene.
    ASSERT_TRUE(
        d.Rt().RunUntil([&] { return d.Rt().SceneName() == game::BoardFlow::SceneName; }, 10.0));
    Frames(d, 90);
    Keep("flow-tutorial.png");
    ASSERT_EQ(d.State(), State::PlayOffline);
    // The tutorial leads: its first text, and no passing yet.
    EXPECT_NE(DrawnText("Click on your <color=#42D32B>Pawn</color> to select it."), nullptr);
    EXPECT_EQ(DrawnText("Pass Turn"), nullptr);
    EXPECT_EQ(DrawnText("Battle"), nullptr) << "the menu stays away on a first launch";

    // Resigning takes two clicks: the exit button brings up the resign choice, and the button
    // inside it ends the match.
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.exitButton));
    Frames(d, 20);
    Keep("flow-resign.png");
    EXPECT_NE(DrawnText("Resign"), nullptr);
    ASSERT_TRUE(d.Click("Match Screens/Exit Button/Resign/Resign Button"));
    Frames(d, 40);
    Keep("flow-surrendered.png");
    EXPECT_NE(DrawnText("by Surrender"), nullptr);

    ASSERT_TRUE(d.Click(d.Flow().Objects().match.continueButton));
    Frames(d, 60);
    Keep("flow-notice.png");
    const engine::Text* notice = d.Flow().Objects().menu.storageNoticeText.Get();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(WasDrawn(notice));
    // Only a part of the notice is looked for, so the rest of its wording can change freely.
    EXPECT_NE(notice->GetText().find("Steam account"), std::string::npos);
}

TEST_F(FlowRenderTest, AReturningPlayerWinsClaimsAndSeesTheGoldAndTheCrown) {
    testsupport::TempDir dir;
    {
        // This runtime only seeds the preferences. Its scope ends before the FlowDriver opens the
        // same directory, and Save must have succeeded by then for the flags to be found.
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        // With these three flags set, loading ends in the main menu rather than the tutorial.
        for (const char* key :
             {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
              game::BoardFlow::OverviewLaunchKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver::Options options;
    options.dataDir = dir.path();
    FlowDriver d(options);
    d.Rt().LoadScene(game::LoadingSceneName);
    ASSERT_TRUE(
        d.Rt().RunUntil([&] { return d.Rt().SceneName() == game::BoardFlow::SceneName; }, 10.0));
    Frames(d, 60);
    Keep("flow-menu.png");
    ASSERT_EQ(d.State(), State::MainMenu);
    for (const char* label : {"Battle", "Collection", "Tutorial", "Settings"}) {
        EXPECT_NE(DrawnText(label), nullptr) << label;
    }

    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.settingsButton));
    Frames(d, 30);
    Keep("flow-settings.png");
    game::SettingsUI* settings = d.Flow().Objects().menu.settingsPanel.Get();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(WasDrawn(settings->soundSlider));
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.settingsCloseButton));
    Frames(d, 10);

    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    Frames(d, 60);
    ASSERT_NE(d.Match(), nullptr);
    // The match is ended directly, with no moves played, so the result does not depend on the
    // computer's turns.
    d.Match()->Match().EndMatch(game::UnitTeam::Yellow, game::StateManager::WinCondition::Regicide);
    Frames(d, 60);
    Keep("flow-victory.png");
    EXPECT_NE(DrawnText("by Regicide"), nullptr);
    EXPECT_NE(DrawnText("30"), nullptr) << "the reward on offer is the first daily win's";
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.rewardButton));
    Frames(d, 60);
    Keep("flow-claimed.png");
    ASSERT_EQ(d.State(), State::MainMenu);
    // The fresh directory starts with no gold, so one claim of 30 gives exactly 30; a reward paid
    // twice would give 60 and fail.
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 30);
    EXPECT_NE(DrawnText("30"), nullptr) << "the menu shows the new balance";
}

}  // namespace
