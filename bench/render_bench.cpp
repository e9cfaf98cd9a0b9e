// Frame cost of the window at 1280 × 720, offscreen: both armies on the
// board, a Yellow unit selected (its move cells highlighted, the ability
// panel open). Reports the median, 95th percentile and worst of 600 completed
// frames (drawn to the end, after glFinish) against the goals of 4 ms, 8 ms
// and 50 ms, the same for the time until the frame was handed over, and the
// time from nothing to the first drawn frame (content, window, shaders,
// scene), and the drawing threads' running time per frame. LP_NUM_THREADS=2
// gives the two-core figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds the software renderer's drawing threads have been running
// (Linux; 0 elsewhere). Their share of a frame is the drawing work itself,
// which other programs on the machine slow down far less than the frame.
double RasterThreadsMs() {
    double total = 0.0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("llvmpipe", 0) != 0) {
            continue;
        }
        std::ifstream stat(task.path() / "schedstat");
        double runNs = 0.0;
        if (stat >> runNs) {
            total += runNs / 1e6;
        }
    }
    return total;
}

struct Session {
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::render::FrontEnd> front;
    game::OfflineMatch* match = nullptr;

    ~Session() {
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
        rt.reset();
        front.reset();
    }

    // Milliseconds until the frame was handed over to the driver.
    double Frame() {
        const auto t0 = Clock::now();
        front->PumpEvents(*rt);
        rt->Tick();
        front->Render(*rt, engine::Clock::kTickSeconds);
        front->Present();
        const double handedOver = Ms(Clock::now() - t0);
        // A frame counts once it is drawn, not when it was handed over.
        front->Finish();
        return handedOver;
    }
};

// Everything the game does before its first frame, then that frame.
std::unique_ptr<Session> Start(const std::string& dataDir) {
    auto session = std::make_unique<Session>();
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    options.dataDir = dataDir;
    session->rt = std::make_unique<engine::Runtime>(options);
    engine::Runtime& rt = *session->rt;
    rt.Rng().InitState(1);
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty() || game::Definitions::Load(rt, assets) == nullptr) {
        throw std::runtime_error("content does not load: " + error);
    }
    engine::render::FrontEndOptions frontOptions;
    frontOptions.window.hidden = true;
    frontOptions.window.vsync = false;
    session->front = engine::render::FrontEnd::Open(frontOptions, &error);
    if (!session->front) {
        throw std::runtime_error("no offscreen window: " + error);
    }
    game::CloudSaver::Of(rt).Initialize({nullptr, nullptr});
    auto& collection = game::Collection::Of(rt);
    collection.Initialize();
    collection.SetMyCollection();
    Session* s = session.get();
    rt.RegisterScene("Game Board",
                     [s](engine::Runtime& r) { s->match = &game::OfflineMatch::Start(r, 1); });
    rt.LoadScene("Game Board");
    if (s->match == nullptr) {
        throw std::runtime_error("the match did not start");
    }
    game::InputHandler& input = s->match->Input();
    engine::render::FrontEnd* front = s->front.get();
    input.hooks.pointerOverUi = [front](int) { return front->PointerOverUi(); };
    s->Frame();
    return session;
}

// Taps the first Yellow unit's cell, as a click would, and lets the
// highlights and the panel settle.
void SelectAUnit(Session& s) {
    for (game::UnitEntity* unit : s.match->Board().Registry().AllUnits()) {
        if (unit == nullptr || unit->Team() != game::UnitTeam::Yellow || !unit->IsAlive() ||
            unit->MyCell() == nullptr) {
            continue;
        }
        const engine::Vec3 world =
            unit->MyCell()->GetTransform().Position() + engine::Vec3{0, 0.1f, 0};
        s.match->Input().OnTap(engine::FindMainCamera(*s.rt)->WorldToScreenPoint(world));
        break;
    }
    for (int i = 0; i < 60; ++i) {
        s.Frame();
    }
    if (s.match->Input().SelectedUnit() == nullptr) {
        throw std::runtime_error("no unit got selected");
    }
}

std::string DataDir() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarnhollow-render-bench";
}

void BM_FrameWithPanelOpen(benchmark::State& state) {
    constexpr int kFrames = 600;
    std::vector<double> frames;
    std::vector<double> handedOver;
    frames.reserve(kFrames);
    handedOver.reserve(kFrames);
    double startupMs = 0.0;
    double rasterMs = 0.0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto session = Start(DataDir());
        startupMs = Ms(Clock::now() - begin);
        SelectAUnit(*session);
        frames.clear();
        handedOver.clear();
        const double rasterBefore = RasterThreadsMs();
        for (int i = 0; i < kFrames; ++i) {
            const auto t0 = Clock::now();
            handedOver.push_back(session->Frame());
            frames.push_back(Ms(Clock::now() - t0));
        }
        rasterMs = (RasterThreadsMs() - rasterBefore) / kFrames;
    }
    const auto over50 =
        std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 50.0; });
    std::sort(frames.begin(), frames.end());
    std::sort(handedOver.begin(), handedOver.end());
    const auto at = [](const std::vector<double>& sorted, double q) {
        const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
        return sorted[index];
    };
    state.counters["median_ms"] = at(frames, 0.5);
    state.counters["median_goal_ms"] = 4.0;
    state.counters["p95_ms"] = at(frames, 0.95);
    state.counters["p95_goal_ms"] = 8.0;
    state.counters["max_ms"] = frames.back();
    state.counters["over_50ms"] = static_cast<double>(over50);
    state.counters["submit_median_ms"] = at(handedOver, 0.5);
    state.counters["submit_p95_ms"] = at(handedOver, 0.95);
    state.counters["submit_max_ms"] = handedOver.back();
    state.counters["startup_ms"] = startupMs;
    state.counters["raster_cpu_ms"] = rasterMs;
}
BENCHMARK(BM_FrameWithPanelOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// Frames of play-outs: the pair's caption, the phase label, units acting and
// flashing, health bars moving, floating numbers. Turns are passed one after
// another and only frames drawn while a play-out runs count.
void BM_PlayOutFrames(benchmark::State& state) {
    constexpr int kFrames = 600;
    std::vector<double> frames;
    frames.reserve(kFrames);
    for (auto _ : state) {
        auto session = Start(DataDir());
        game::StateManager& match = session->match->Match();
        frames.clear();
        for (int guard = 0; frames.size() < kFrames && guard < 20 * kFrames; ++guard) {
            if (session->match->Ended()) {
                break;
            }
            if (!match.TurnInProgress()) {
                match.PassTurn();
            }
            const auto t0 = Clock::now();
            session->Frame();
            if (match.TurnInProgress()) {
                frames.push_back(Ms(Clock::now() - t0));
            }
        }
    }
    if (frames.empty()) {
        state.SkipWithError("no play-out was drawn");
        return;
    }
    std::sort(frames.begin(), frames.end());
    const auto at = [&frames](double q) {
        const auto index = static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1));
        return frames[index];
    };
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = frames.back();
    state.counters["median_goal_ms"] = 4.0;
    state.counters["p95_goal_ms"] = 6.0;
}
BENCHMARK(BM_PlayOutFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include "OffscreenMain.h"
