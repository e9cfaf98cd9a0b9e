// A replay watched in a real offscreen window: the controls pressed as a
// player presses them (clicks and keys through SDL's queue), the ticks they
// run, and every settled turn checked against the file along the way. With
// TARNHOLLOW_SHOTS_DIR set the frames looked at are written there as PNGs.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ViewerKeys.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Text.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayRecorder.h"
#include "game/scene/ReplayViewer.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using game::ReplayViewer;

// One autoplayed match's replay, as the game leaves it in its data folder.
struct Recorded {
    fs::path file;
    game::Replay replay;
};

Recorded RecordMatch(const fs::path& data, std::int32_t seed) {
    std::string error;
    game::AutoplayOptions options;
    options.seed = seed;
    options.assetsDir = game::FindAssetsDir(&error);
    options.dataDir = data;
    const game::AutoplayReport report = game::PlayAutoplayMatch(options);
    EXPECT_TRUE(report.finished) << report.error;
    Recorded out;
    out.file = report.replayPath;
    auto replay = game::ReadReplayFile(out.file, error);
    EXPECT_TRUE(replay) << error;
    if (replay) {
        out.replay = *replay;
    }
    return out;
}

class ReplayViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        OpenWindow(1280, 720);
        std::string error;
        assets_ = game::FindAssetsDir(&error);
        ASSERT_FALSE(assets_.empty()) << error;
    }

    void OpenWindow(int width, int height) {
        viewer_.reset();
        front_.reset();
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.window.resizable = false;
        options.window.width = width;
        options.window.height = height;
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << error;
        width_ = width;
        height_ = height;
    }

    void Open(const game::Replay& replay) {
        std::string refusal;
        viewer_ = ReplayViewer::Open(replay, "test.jsonl", assets_, width_, height_, refusal);
        ASSERT_NE(viewer_, nullptr) << refusal;
        // Drawn once, so that the first clicks find the panel.
        Frame();
    }

    // One frame as the window's loop runs it: the viewer's keys, the
    // events, the frame's ticks, the drawing.
    void Frame() {
        for (game::ViewerKey key : app::PendingViewerKeys()) {
            viewer_->Press(key);
        }
        front_->PumpEvents(viewer_->Rt());
        viewer_->Frame();
        front_->Render(viewer_->Rt(), engine::Clock::kTickSeconds);
        front_->Present();
    }
    // Frames until `done` holds, at most `limit`; whether it came.
    template <class Done>
    bool FramesUntil(Done done, int limit = 20000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            Frame();
        }
        return done();
    }

    std::uint64_t Ticks() { return viewer_->Rt().Time().FrameCount(); }

    // Presses and releases the left button over the middle of the widget as
    // last drawn, through SDL's queue like a real mouse, then one frame.
    void ClickOn(const std::string& path) {
        engine::SceneObject* object = viewer_->Rt().FindPath(path);
        ASSERT_NE(object, nullptr) << path;
        const engine::Widget* widget = object->GetComponent<engine::Widget>();
        const engine::render::UiRenderer::DrawnWidget* drawn = nullptr;
        const auto all = front_->Ui().Drawn();
        for (const auto& d : all) {
            if (d.widget == widget) {
                drawn = &d;
            }
        }
        ASSERT_NE(drawn, nullptr) << path << " was not drawn";
        const int x = static_cast<int>(std::lround((drawn->min.x + drawn->max.x) / 2.0f));
        const int y = static_cast<int>(std::lround((drawn->min.y + drawn->max.y) / 2.0f));
        SDL_Window* window = front_->GetWindow().Handle();
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(window);
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
        event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = SDL_GetWindowID(window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
        event.type = SDL_MOUSEBUTTONUP;
        event.button.state = SDL_RELEASED;
        SDL_PushEvent(&event);
        Frame();
    }
    void PressKey(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(front_->GetWindow().Handle());
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
        Frame();
    }

    bool DrawnText(const std::string& text) const {
        for (const auto& drawn : front_->Ui().Drawn()) {
            const auto* t = dynamic_cast<const engine::Text*>(drawn.widget);
            if (t != nullptr && t->GetText().find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Every turn settled so far came out as recorded.
    void ExpectAllMatched() {
        EXPECT_FALSE(viewer_->Run().Difference().has_value())
            << viewer_->Run().Difference()->message;
        EXPECT_EQ(viewer_->Run().TurnsChecked(), viewer_->Run().TurnsSettled());
        EXPECT_TRUE(viewer_->DifferenceLine().empty());
    }

    // The hash the re-run's own recorder took as the last turn settled.
    std::uint64_t LastSettledHash() {
        const game::OfflineMatch* scene = viewer_->Run().Scene();
        if (scene == nullptr || scene->Recorder()->Current().turns.empty()) {
            return 0;
        }
        return scene->Recorder()->Current().turns.back().hash;
    }

    void Keep(const char* name) {
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            engine::render::WritePng(front_->Capture(), fs::path(dir) / name);
        }
    }

    std::unique_ptr<engine::render::FrontEnd> front_;
    fs::path assets_;
    int width_ = 1280;
    int height_ = 720;
    std::unique_ptr<ReplayViewer> viewer_;
};

constexpr const char* kPanel = "Replay Controls";

std::string Control(const std::string& name) {
    return std::string(kPanel) + "/" + name;
}

TEST_F(ReplayViewerTest, TheControlsPauseStepSpeedUpSeekAndExitAndEveryHashHolds) {
    testsupport::TempDir dir;
    const Recorded recorded = RecordMatch(dir.path() / "data", 4);
    const game::Replay& replay = recorded.replay;
    ASSERT_GE(replay.turns.size(), 6u);
    const int turns = static_cast<int>(replay.turns.size());
    Open(replay);
    EXPECT_TRUE(DrawnText("Turn 1 / " + std::to_string(turns)));

    // x1: one fixed tick a frame.
    const std::uint64_t before = Ticks();
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    EXPECT_EQ(Ticks() - before, 10u);

    // Pause: the clock stops.
    ClickOn(Control("Play Pause"));
    ASSERT_TRUE(viewer_->Paused());
    const std::uint64_t paused = Ticks();
    for (int i = 0; i < 30; ++i) {
        Frame();
    }
    EXPECT_EQ(Ticks(), paused);
    EXPECT_TRUE(DrawnText("Play"));

    // Next turn: plays until the turn settles and the next one's planning
    // is open, then stops there.
    ClickOn(Control("Next Turn"));
    EXPECT_FALSE(viewer_->Paused());
    ASSERT_TRUE(FramesUntil([&] { return viewer_->Paused(); }));
    EXPECT_EQ(viewer_->Run().TurnsSettled(), 1);
    EXPECT_FALSE(viewer_->Run().Scene()->Match().TurnInProgress());
    EXPECT_EQ(LastSettledHash(), replay.turns[0].hash);
    EXPECT_EQ(viewer_->CurrentTurn(), 2);
    Frame();
    EXPECT_TRUE(DrawnText("Turn 2 / " + std::to_string(turns)));
    const std::uint64_t stepped = Ticks();
    Frame();
    EXPECT_EQ(Ticks(), stepped) << "a step ends paused";
    // The key does the same.
    PressKey(SDLK_RIGHT);
    ASSERT_TRUE(FramesUntil([&] { return viewer_->Paused(); }));
    EXPECT_EQ(viewer_->Run().TurnsSettled(), 2);
    ExpectAllMatched();

    // x4: four fixed ticks a frame, from the button and then the key.
    ClickOn(Control("Speed 4"));
    EXPECT_EQ(viewer_->Speed(), 4);
    PressKey(SDLK_SPACE);
    ASSERT_FALSE(viewer_->Paused());
    std::uint64_t fast = Ticks();
    Frame();
    EXPECT_EQ(Ticks() - fast, 4u);
    PressKey(SDLK_2);
    fast = Ticks();
    Frame();
    EXPECT_EQ(Ticks() - fast, 2u);
    PressKey(SDLK_4);
    Keep("replay-viewer-x4.png");

    // The scrubber: a seek plays the match again from its start up to the
    // chosen turn and pauses there, on the recorded hash.
    const int target = std::min(turns, 5);
    ClickOn(Control("Scrubber/Turn " + std::to_string(target)));
    ASSERT_TRUE(viewer_->Paused());
    EXPECT_EQ(viewer_->Run().TurnsSettled(), target - 1);
    EXPECT_EQ(LastSettledHash(), replay.turns[static_cast<std::size_t>(target - 2)].hash);
    EXPECT_EQ(viewer_->CurrentTurn(), target);
    ExpectAllMatched();
    Frame();
    Keep("replay-viewer-seek.png");
    EXPECT_TRUE(DrawnText("Turn " + std::to_string(target) + " / " + std::to_string(turns)));
    // Back to an earlier turn, which a match can reach only from its start.
    ClickOn(Control("Scrubber/Turn 2"));
    EXPECT_EQ(viewer_->Run().TurnsSettled(), 1);
    EXPECT_EQ(LastSettledHash(), replay.turns[0].hash);

    // To the last turn and on to the end: the result shows and stays.
    ClickOn(Control("Scrubber/Turn " + std::to_string(turns)));
    PressKey(SDLK_SPACE);
    ASSERT_TRUE(FramesUntil([&] { return viewer_->AtEnd(); }));
    EXPECT_TRUE(viewer_->Paused());
    ExpectAllMatched();
    EXPECT_EQ(viewer_->Run().TurnsSettled(), turns);
    const game::ReplayCheckResult verdict = viewer_->Run().Verdict();
    EXPECT_TRUE(verdict.passed) << verdict.message;
    Frame();
    Keep("replay-viewer-end.png");
    EXPECT_TRUE(DrawnText(replay.outcome.substr(replay.outcome.find(" by ") + 1)))
        << replay.outcome;
    const std::uint64_t ended = Ticks();
    PressKey(SDLK_SPACE);
    Frame();
    EXPECT_EQ(Ticks(), ended) << "nothing is left to play";

    // Exit, from the button; Escape does the same.
    ClickOn(Control("Exit"));
    EXPECT_TRUE(viewer_->ExitRequested());
    Open(replay);
    EXPECT_FALSE(viewer_->ExitRequested());
    PressKey(SDLK_ESCAPE);
    EXPECT_TRUE(viewer_->ExitRequested());
}

TEST_F(ReplayViewerTest, ATurnThatDiffersIsShownAndLoggedAndWatchingGoesOn) {
    testsupport::TempDir dir;
    game::Replay replay = RecordMatch(dir.path() / "data", 4).replay;
    ASSERT_GE(replay.turns.size(), 5u);
    replay.turns[2].hash ^= 1;
    Open(replay);
    viewer_->SetSpeed(4);
    ASSERT_TRUE(FramesUntil([&] { return viewer_->Run().TurnsSettled() >= 5; }));
    EXPECT_FALSE(viewer_->Paused()) << "watching goes on past the turn that differs";
    EXPECT_EQ(viewer_->DifferenceLine(), "This replay differs from the match at turn 3");
    Frame();
    EXPECT_TRUE(DrawnText("This replay differs from the match at turn 3"));
    EXPECT_TRUE(viewer_->Rt().Logger().Contains(engine::Log::Level::Error,
                                                "test.jsonl: This replay differs from the match "
                                                "at turn 3"));
    Keep("replay-viewer-differs.png");
    // A seek plays the turn again; the line stays.
    ClickOn(Control("Scrubber/Turn 2"));
    EXPECT_EQ(viewer_->DifferenceLine(), "This replay differs from the match at turn 3");
    EXPECT_EQ(viewer_->Run().TurnsSettled(), 1);
}

// However many turns, the marks stay few, cover every turn once in order,
// and each seeks to its first.
TEST(ReplayScrubber, MarksAreCappedAndCoverEveryTurnInOrder) {
    const struct {
        int turns;
        std::size_t marks;
        ReplayViewer::MarkSpan last;
    } cases[] = {
        {0, 1, {1, 1}},         {1, 1, {1, 1}},         {7, 7, {7, 7}},
        {100, 100, {100, 100}}, {101, 100, {100, 101}}, {19997, 100, {19798, 19997}},
    };
    for (const auto& c : cases) {
        const auto spans = ReplayViewer::ScrubberMarks(c.turns);
        ASSERT_EQ(spans.size(), c.marks) << c.turns;
        EXPECT_EQ(spans.back(), c.last) << c.turns;
        int next = 1;
        for (const auto& span : spans) {
            EXPECT_EQ(span.first, next) << c.turns;
            EXPECT_GE(span.last, span.first) << c.turns;
            next = span.last + 1;
        }
        EXPECT_EQ(next, std::max(c.turns, 1) + 1) << c.turns;
    }
}

// A file of very many turns: the bar draws its hundred marks, and a click
// on one seeks to the first turn it stands for.
TEST_F(ReplayViewerTest, AReplayOfManyTurnsDrawsAHundredMarks) {
    testsupport::TempDir dir;
    const game::Replay recorded = RecordMatch(dir.path() / "data", 4).replay;
    ASSERT_GE(recorded.turns.size(), 4u);
    // Turns past the match's own, as a long file would have them.
    const auto lengthened = [&](std::size_t turns) {
        game::Replay replay = recorded;
        while (replay.turns.size() < turns) {
            game::Replay::Turn turn = recorded.turns.back();
            turn.turn = static_cast<int>(replay.turns.size()) + 1;
            turn.dump.clear();
            replay.turns.push_back(turn);
        }
        return replay;
    };
    Open(lengthened(19997));
    const engine::SceneObject* bar = viewer_->Rt().FindPath(Control("Scrubber"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->ChildCount(), static_cast<std::size_t>(ReplayViewer::kMostMarks));
    EXPECT_TRUE(DrawnText("Turn 1 / 19997"));

    // 250 turns: the second mark stands for turns 3 to 5 and seeks to 3.
    Open(lengthened(250));
    ASSERT_NE(viewer_->Rt().FindPath(Control("Scrubber/Turn 3")), nullptr);
    EXPECT_EQ(viewer_->Rt().FindPath(Control("Scrubber/Turn 4")), nullptr);
    ClickOn(Control("Scrubber/Turn 3"));
    EXPECT_TRUE(viewer_->Paused());
    EXPECT_EQ(viewer_->Run().TurnsSettled(), 2);
    EXPECT_EQ(viewer_->CurrentTurn(), 3);
    EXPECT_EQ(LastSettledHash(), recorded.turns[1].hash);
    Frame();
    EXPECT_TRUE(DrawnText("Turn 3 / 250"));
}

TEST_F(ReplayViewerTest, TheControlsFitSquareAndUprightWindows) {
    testsupport::TempDir dir;
    const game::Replay replay = RecordMatch(dir.path() / "data", 4).replay;
    for (const auto& [w, h] : {std::pair{720, 720}, std::pair{720, 1280}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        OpenWindow(w, h);
        Open(replay);
        Frame();
        Keep(("replay-viewer-" + std::to_string(w) + "x" + std::to_string(h) + ".png").c_str());
        const auto drawn = front_->Ui().Drawn();
        const engine::Widget* panel = viewer_->Rt().Find(kPanel)->GetComponent<engine::Widget>();
        const engine::render::UiRenderer::DrawnWidget* mine = nullptr;
        for (const auto& d : drawn) {
            if (d.widget == panel) {
                mine = &d;
            }
        }
        ASSERT_NE(mine, nullptr);
        EXPECT_GE(mine->min.x, 0.0f);
        EXPECT_GE(mine->min.y, 0.0f);
        EXPECT_LE(mine->max.x, static_cast<float>(w));
        EXPECT_LE(mine->max.y, static_cast<float>(h));
        // Clear of every other panel the match shows.
        for (const auto& d : drawn) {
            const engine::SceneObject* object = &d.widget->Object();
            bool ours = false;
            for (const engine::SceneObject* o = object; o != nullptr; o = o->Parent()) {
                ours = ours || o->Name() == kPanel;
            }
            // Labels over the units and full-window layers move over the board.
            if (ours || !d.widget->Visible() || d.widget->FollowsWorld() ||
                d.max.x - d.min.x >= static_cast<float>(w) - 1) {
                continue;
            }
            const bool overlaps = d.min.x < mine->max.x && d.max.x > mine->min.x &&
                                  d.min.y < mine->max.y && d.max.y > mine->min.y;
            EXPECT_FALSE(overlaps) << object->Name() << " under the replay controls";
        }
        // A control still answers.
        ClickOn(Control("Play Pause"));
        EXPECT_TRUE(viewer_->Paused());
    }
}

}  // namespace
