// The collection screen with the whole catalogue, offscreen at 1280 × 720:
// opening it from the main menu (the press, the screen's build and its first
// drawn and finished frame), then its frame time while the grid scrolls up
// and down without pause (median and 95th percentile of 600 frames, each one
// tick drawn and read back). Goals: open within 100 ms, frames at the 95th
// percentile within 8 ms on the software renderer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/UiHitTest.h"
#include "game/economy/Collection.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/CollectionScreen.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/units/ContentLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction, so a duration of 1,500 µs comes back as 1.5.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// An unset and an empty TMPDIR both fall back to /tmp. PrepareDataDir and ToMainMenu each call
// this, and must get the same path for the saved flags to be found.
std::filesystem::path DataDir() {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
           "tarnhollow-collection-bench";
}

// Starts from an emptied folder, so nothing saved by an earlier run carries over. The runtime made
// here is local and is gone before ToMainMenu opens its own on the same folder.
void PrepareDataDir() {
    std::filesystem::remove_all(DataDir());
    std::filesystem::create_directories(DataDir());
    engine::RuntimeOptions options;
    options.dataDir = DataDir();
    options.logToStderr = false;
    engine::Runtime rt(options);
    // The same three flags that the menu benchmark sets for a returning player, past the tutorial
    // and the storage notice.
    for (const char* key : {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
                            game::BoardFlow::OverviewLaunchKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    if (!rt.Prefs().Save()) {
        throw std::runtime_error("the bench's data folder cannot be written");
    }
}

struct Session {
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::render::FrontEnd> front;
    std::shared_ptr<game::LoadingProblems> problems = std::make_shared<game::LoadingProblems>();

    // Members would otherwise be destroyed in reverse order, the front end first. The explicit
    // resets take the runtime down while the front end still exists.
    ~Session() {
        rt.reset();
        front.reset();
    }

    void Frame() {
        front->PumpEvents(*rt);
        rt->Tick();
        // The time handed over is one fixed tick, however long the frame really took.
        front->Render(*rt, engine::Clock::kTickSeconds);
        front->Present();
        // Waits for the drawing itself; without it a timing around Frame() would cover little more
        // than handing the work over.
        front->Finish();
    }
};

// Returns a session whose collection button can already be pressed, or throws. The caller can
// therefore use the flow and the button without null checks.
std::unique_ptr<Session> ToMainMenu() {
    auto session = std::make_unique<Session>();
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    options.dataDir = DataDir();
    session->rt = std::make_unique<engine::Runtime>(options);
    engine::Runtime& rt = *session->rt;
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        throw std::runtime_error(error);
    }
    engine::render::FrontEndOptions frontOptions;
    frontOptions.window.hidden = true;
    // Waiting for a display refresh would otherwise be counted in the frame times.
    frontOptions.window.vsync = false;
    frontOptions.followDisplaySettings = false;
    session->front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!session->front) {
        throw std::runtime_error("no offscreen window: " + error);
    }
    game::ServiceSettings& services = game::ServiceSettings::Of(rt);
    services.worldClockUrl.clear();
    services.worldClockBackupUrl.clear();
    services.configUrl.clear();
    game::RegisterGameScene(rt, {});
    // The loading steps share the problems object with the session, which is how the loop below
    // learns that loading failed.
    game::RegisterLoadingScene(rt, game::ContentSteps(rt, assets, session->problems));
    rt.LoadScene(game::LoadingSceneName);
    for (int frames = 0;; ++frames) {
        game::BoardFlow* flow = game::BoardFlow::Find(rt);
        engine::Button* button =
            flow != nullptr ? flow->Objects().menu.collectionButton.Get() : nullptr;
        // The button may exist before it can be used, so the menu state and its reachability by
        // pointer are checked too.
        if (button != nullptr &&
            flow->Board().CurrentGameState == game::GameBoard::GameState::MainMenu &&
            engine::ReachableByPointer(rt, *button)) {
            break;
        }
        // Gives up after 901 frames, about 15 seconds of game time at 60 ticks a second, instead
        // of looping forever.
        if (session->problems->Failed() || frames > 900) {
            throw std::runtime_error("the main menu never came up");
        }
        session->Frame();
    }
    return session;
}

void BM_OpenAndScrollTheCollection(benchmark::State& state) {
    PrepareDataDir();
    double openMs = 0.0;
    std::size_t units = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        auto session = ToMainMenu();
        engine::Runtime& rt = *session->rt;
        game::BoardFlow& flow = *game::BoardFlow::Find(rt);
        units = game::Collection::Of(rt).AllUnits().size();

        const auto begin = Clock::now();
        if (!flow.Objects().menu.collectionButton.Get()->Click()) {
            throw std::runtime_error("the collection button did not take the press");
        }
        session->Frame();
        // Read before the lookup below, so the figure holds only the press and one whole frame.
        openMs = Ms(Clock::now() - begin);
        game::CollectionScroll* scroll = game::CollectionScroll::Find(rt);
        if (scroll == nullptr) {
            throw std::runtime_error("the collection did not open");
        }
        engine::ScrollArea& area = *scroll->Scroll();
        // With no scroll range every offset would be 0 and the frames would measure a still grid.
        if (!(area.MaxScrollOffset() > 0.0f)) {
            throw std::runtime_error("the catalogue fits without scrolling");
        }

        constexpr int kFrames = 600;
        frames.clear();
        for (int i = 0; i < kFrames; ++i) {
            // Down and up once every two seconds, as a drag would.
            const float phase = static_cast<float>(i % 120) / 120.0f;
            // A triangle wave: i = 30 gives 0.5, i = 60 gives 1, i = 90 gives 0.5 again, and i =
            // 120 starts over at 0. The 600 frames make five such rounds.
            const float share = phase < 0.5f ? phase * 2.0f : 2.0f - phase * 2.0f;
            // Set before the timer starts, so the frame's response to the new offset is timed but
            // not this call.
            area.SetScrollOffset(share * area.MaxScrollOffset());
            const auto t0 = Clock::now();
            session->Frame();
            frames.push_back(Ms(Clock::now() - t0));
        }
    }
    std::sort(frames.begin(), frames.end());
    // Needs sorted, non-empty frames, and rounds the position down: with 600 entries, 0.5 picks
    // index 299 and 0.95 picks index 569.
    const auto at = [&frames](double q) {
        return frames[static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1))];
    };
    state.counters["units"] = static_cast<double>(units);
    state.counters["open_ms"] = openMs;
    // Goals are reported beside the measurements for comparison; missing one does not fail the
    // run.
    state.counters["open_goal_ms"] = 100.0;
    state.counters["scroll_frame_median_ms"] = at(0.5);
    state.counters["scroll_frame_p95_ms"] = at(0.95);
    state.counters["frame_goal_p95_ms"] = 8.0;
}
// One iteration holds the whole launch, the opening and all 600 scroll frames, so the library's
// own time mixes them; the counters carry the separate figures.
BENCHMARK(BM_OpenAndScrollTheCollection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include "OffscreenMain.h"
