// Cost of drawing the 3D scene alone at 1280 × 720 on the software renderer:
// the offline match's board and both armies, with and without the planar
// shadows, with every unit's blob shadow shown, and with a particle effect
// of every style playing over the board. A frame is the draw and the swap,
// as in the game, without the UI.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Window.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ShadowCaster.h"
#include "game/scene/OfflineMatch.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every effect the content and the match play.
constexpr const char* kEffects[] = {
    "arcane_blast", "arcane_swirl",  "blood_spray",  "daze_burst",    "daze_stars",
    "embers",       "fire_burst",    "frenzy_aura",  "frenzy_burst",  "green_smoke",
    "holy_light",   "hush_mark",     "hush_ring",    "ice_block",     "ice_shatter",
    "mirror_flash", "mirror_shards", "poison_cloud", "poison_splash", "rage_aura",
    "rage_wave",    "shield_bubble", "shield_flash", "splinters",     "thorn_bind",
    "thorns",       "wind_gust",     "wind_trail",   "frost_circle",  "Brawl",
    "Dust",         "Pending Action"};

// Keeps one running match together with the window and renderer that draw it. The match is a plain
// pointer into the runtime, so it is valid only while rt lives.
struct Scene {
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::render::Window> window;
    std::unique_ptr<engine::render::SceneRenderer> renderer;
    game::OfflineMatch* match = nullptr;

    // The order matters: the saver is shut down while the runtime that holds it still exists, and
    // the renderer goes before the window it draws into. Left to the members' own reverse order,
    // the window would go before the runtime. The check on rt covers a setup that threw before the
    // runtime was made.
    ~Scene() {
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
        renderer.reset();
        rt.reset();
        window.reset();
    }
};

std::unique_ptr<Scene> StartMatch() {
    auto scene = std::make_unique<Scene>();
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    options.dataDir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarnhollow-scene-bench";
    scene->rt = std::make_unique<engine::Runtime>(options);
    engine::Runtime& rt = *scene->rt;
    // A fixed seed gives each benchmark the same random sequence, so their timings compare the
    // same scene.
    rt.Rng().InitState(1);
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty() || game::Definitions::Load(rt, assets) == nullptr) {
        throw std::runtime_error("content does not load: " + error);
    }
    engine::render::WindowOptions windowOptions;
    // The window stays off the screen, and without vsync the swap inside the timed frame does not
    // wait for a display refresh.
    windowOptions.hidden = true;
    windowOptions.vsync = false;
    scene->window = engine::render::Window::Open(windowOptions, &error);
    if (!scene->window) {
        throw std::runtime_error("no offscreen window: " + error);
    }
    scene->renderer = std::make_unique<engine::render::SceneRenderer>();
    game::CloudSaver::Of(rt).Initialize({nullptr, nullptr});
    auto& collection = game::Collection::Of(rt);
    collection.Initialize();
    collection.SetMyCollection();
    // The callback keeps this raw pointer. Returning the unique_ptr hands over ownership without
    // moving the Scene itself, so the pointer stays good for as long as the Scene lives.
    Scene* s = scene.get();
    rt.RegisterScene("Game Board",
                     [s](engine::Runtime& r) { s->match = &game::OfflineMatch::Start(r, 1); });
    // The callback has to run within this call, since the match is checked right after it.
    rt.LoadScene("Game Board");
    if (s->match == nullptr) {
        throw std::runtime_error("the match did not start");
    }
    // Past the opening camera move.
    rt.RunTicks(120);
    return scene;
}

// Turns on the blob shadow of each registered unit that has one. Call it after StartMatch, which
// sets the match pointer.
void ShowBlobShadows(Scene& scene) {
    for (game::UnitEntity* unit : scene.match->Board().Registry().AllUnits()) {
        if (unit != nullptr && unit->Shadow() != nullptr) {
            unit->Shadow()->SetEnabled(true);
        }
    }
}

// One effect of each style, spread over the units, a little way into its life.
void PlayEveryEffect(Scene& scene) {
    std::vector<engine::Vec3> spots;
    for (game::UnitEntity* unit : scene.match->Board().Registry().AllUnits()) {
        if (unit != nullptr) {
            spots.push_back(unit->GetTransform().Position());
        }
    }
    // Without this check the modulo below would divide by zero.
    if (spots.empty()) {
        throw std::runtime_error("no units to play effects on");
    }
    std::size_t i = 0;
    for (const char* effect : kEffects) {
        auto& object = scene.rt->CreateObject(std::string("Bench ") + effect);
        // The index wraps, so effects share units once each unit has one: with 12 units, effects
        // 0, 12 and 24 land on the same spot.
        object.GetTransform().SetPosition(spots[i++ % spots.size()]);
        auto& system = object.AddComponent<engine::ParticleSystem>(effect, engine::Color::Clear());
        system.Play();
    }
    // Measure runs no ticks of its own, so the particles stay at this age in every timed frame.
    scene.rt->RunTicks(12);
}

// Times 300 single frames within one benchmark iteration and reports their spread. The scene is
// not ticked between frames, so each one draws the same state. Clearing the list per iteration
// means the counters describe the last iteration only.
void Measure(benchmark::State& state, Scene& scene) {
    constexpr int kFrames = 300;
    std::vector<double> frames;
    frames.reserve(kFrames);
    const auto draw = [&scene] {
        scene.renderer->Render(*scene.rt, scene.window->Width(), scene.window->Height());
        scene.window->SwapBuffers();
    };
    draw();  // shaders compile on first use
    for (auto _ : state) {
        frames.clear();
        for (int i = 0; i < kFrames; ++i) {
            const auto t0 = Clock::now();
            draw();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    // With 300 sorted frames the median is entry 150 and this is entry 285, which leaves 14 slower
    // frames above it.
    state.counters["p95_ms"] = frames[frames.size() * 95 / 100];

    state.counters["draws"] = scene.renderer->DrawCount();
}

void BM_SceneBoard(benchmark::State& state) {
    auto scene = StartMatch();
    scene->renderer->SetPlanarShadows(state.range(0) != 0);
    Measure(state, *scene);
}
// Runs once without and once with planar shadows, each on a fresh match. One iteration is enough
// because Measure already draws 300 frames in it; the library's own time therefore covers all of
// them, and the per-frame cost is in the counters.
BENCHMARK(BM_SceneBoard)
    ->ArgName("planar")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SceneBlobShadows(benchmark::State& state) {
    auto scene = StartMatch();
    ShowBlobShadows(*scene);
    Measure(state, *scene);
}
BENCHMARK(BM_SceneBlobShadows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SceneEveryEffect(benchmark::State& state) {
    auto scene = StartMatch();
    PlayEveryEffect(*scene);
    Measure(state, *scene);
}
BENCHMARK(BM_SceneEveryEffect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include "OffscreenMain.h"
