// The launch as a returning player sees it, offscreen at 1280 × 720: from
// nothing to the first drawn frame of the loading screen, and on to the
// first frame of the main menu that takes a click; then the main menu's own
// frame time (median and 95th percentile of 600 frames). Each frame is one
// tick drawn and finished (the pixels read back), so the figures are what a
// player would see, not what was only handed to the driver.
//
// The flow waits half a second before it loads and half a second before the
// menu takes input. Here ticks run as fast as frames are drawn, so those
// waits cost only their 60 frames; the counters name that part separately.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiHitTest.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/units/ContentLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::filesystem::path DataDir() {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
           "tarnhollow-menu-bench";
}

// A returning player: past the tutorial and the storage notice.
void PrepareDataDir() {
    std::filesystem::remove_all(DataDir());
    std::filesystem::create_directories(DataDir());
    engine::RuntimeOptions options;
    options.dataDir = DataDir();
    options.logToStderr = false;
    engine::Runtime rt(options);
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

    ~Session() {
        rt.reset();
        front.reset();
    }

    void Frame() {
        front->PumpEvents(*rt);
        rt->Tick();
        front->Render(*rt, engine::Clock::kTickSeconds);
        front->Present();
        // Reading a pixel back waits until the frame is really drawn.
        front->Finish();
    }

    bool MenuTakesClicks() {
        game::BoardFlow* flow = game::BoardFlow::Find(*rt);
        if (flow == nullptr ||
            flow->Board().CurrentGameState != game::GameBoard::GameState::MainMenu) {
            return false;
        }
        engine::Button* battle = flow->Objects().menu.battleButton.Get();
        return battle != nullptr && engine::ReachableByPointer(*rt, *battle);
    }
};

std::unique_ptr<Session> Open() {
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
    frontOptions.window.vsync = false;
    session->front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!session->front) {
        throw std::runtime_error("no offscreen window: " + error);
    }
    game::ServiceSettings& services = game::ServiceSettings::Of(rt);
    services.worldClockUrl.clear();
    services.worldClockBackupUrl.clear();
    services.configUrl.clear();
    game::RegisterGameScene(rt, {});
    game::RegisterLoadingScene(rt, game::ContentSteps(rt, assets, session->problems));
    rt.LoadScene(game::LoadingSceneName);
    return session;
}

void BM_LaunchToMainMenu(benchmark::State& state) {
    PrepareDataDir();
    double loadingMs = 0.0;
    double menuMs = 0.0;
    int menuFrames = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto session = Open();
        session->Frame();
        loadingMs = Ms(Clock::now() - begin);
        menuFrames = 1;
        while (!session->MenuTakesClicks()) {
            if (session->problems->Failed() || menuFrames > 600) {
                throw std::runtime_error("the main menu never came up");
            }
            session->Frame();
            ++menuFrames;
        }
        menuMs = Ms(Clock::now() - begin);

        constexpr int kFrames = 600;
        frames.clear();
        for (int i = 0; i < kFrames; ++i) {
            const auto t0 = Clock::now();
            session->Frame();
            frames.push_back(Ms(Clock::now() - t0));
        }
    }
    std::sort(frames.begin(), frames.end());
    const auto at = [&frames](double q) {
        return frames[static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1))];
    };
    state.counters["loading_first_frame_ms"] = loadingMs;
    state.counters["loading_goal_ms"] = 150.0;
    state.counters["menu_interactive_ms"] = menuMs;
    state.counters["menu_goal_ms"] = 400.0;
    state.counters["frames_to_menu"] = menuFrames;
    state.counters["menu_frame_median_ms"] = at(0.5);
    state.counters["menu_frame_p95_ms"] = at(0.95);
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
}
BENCHMARK(BM_LaunchToMainMenu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include "OffscreenMain.h"
