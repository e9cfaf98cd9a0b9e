// Engine costs that bound a match: one tick of a busy scene, and the probes
// the board runs many times per turn.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/platform/PrefsStore.h"

namespace {

// Measures a scene tick, two physics queries and a round trip of the preferences file, each on
// objects it builds for itself. Quiet turns off logging to stderr for the runtimes. AddColliders
// lays the same grid for the tick and for both queries, whose origins and layer mask are chosen to
// fit that grid. The counters report what was found or running, which shows that the timed work
// was real.
engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// A minimal component with work in every tick: it moves its object 0.01 units per second of game
// time along z.
class Drift : public engine::Component {
  protected:
    void Update() override {
        GetTransform().Translate({0.0f, 0.0f, 0.01f * GetRuntime().Time().DeltaTime()});
    }
};

// Never ends by itself, so the count of running routines stays steady during the measurement. It
// keeps a reference to the transform across its waits, so the transform must outlive it.
engine::Routine Bob(engine::Transform& t) {
    while (true) {
        co_await engine::WaitSeconds{0.05};
        t.Rotate({0.0f, 5.0f, 0.0f});
        co_await engine::NextTick{};
    }
}

// A grid of 100 cell boxes on layer 8, the shape the board probes work on.
void AddColliders(engine::Runtime& rt, int count) {
    auto& grid = rt.CreateObject("Grid");
    for (int i = 0; i < count; ++i) {
        auto& cell = rt.CreateObject("Cell", &grid);
        cell.SetLayer(8);
        // Ten cells to a row, 1.4 apart: i = 37 lands at x = 3 * 1.4 = 4.2 and z = 7 * 1.4 = 9.8.
        cell.GetTransform().SetPosition(
            {1.4f * static_cast<float>(i / 10), 0.1f, 1.4f * static_cast<float>(i % 10)});
        cell.AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{1.0f, 0.2f, 1.0f});
    }
}

void BM_TickBusyScene(benchmark::State& state) {
    engine::Runtime rt(Quiet());
    for (int i = 0; i < 400; ++i) {
        auto& o = rt.CreateObject("Object");
        o.AddComponent<Drift>();
        // The first 100 objects get a second Drift that hosts a routine, which makes 500 Drift
        // components and 100 routines.
        if (i < 100) {
            auto& host = o.AddComponent<Drift>();
            host.StartRoutine(Bob(o.GetTransform()));
        }
    }
    AddColliders(rt, 100);  // 500 objects in all
    rt.SetTimeScale(0.75f);
    for (auto _ : state) {
        rt.Tick();
    }
    state.counters["objects"] = static_cast<double>(rt.ObjectCount());
    state.counters["routines"] = static_cast<double>(rt.Routines().RunningCount());
}
BENCHMARK(BM_TickBusyScene);

void BM_OverlapSphere100(benchmark::State& state) {
    engine::Runtime rt(Quiet());
    AddColliders(rt, 100);
    std::size_t found = 0;
    for (auto _ : state) {
        // The centre is that of cell 55, at 5 * 1.4 = 7 on both axes. The mask 256 is 1 << 8, the
        // bit of the layer the cells are on; another layer in AddColliders would need another mask
        // here.
        auto hits = rt.Physics().OverlapSphere({7.0f, 0.1f, 7.0f}, 0.5f, 256u);
        found = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_OverlapSphere100);

void BM_RaycastAll100(benchmark::State& state) {
    engine::Runtime rt(Quiet());
    AddColliders(rt, 100);
    std::size_t found = 0;
    for (auto _ : state) {
        // Runs along x at z = 7, through the ten cells whose index ends in 5. Their centres lie
        // from x = 0 to 12.6, and the ray goes from -2 to 18, so it passes the whole row.
        auto hits = rt.Physics().RaycastAll({-2.0f, 0.1f, 7.0f}, {1.0f, 0.0f, 0.0f}, 20.0f, 256u);
        found = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RaycastAll100);

// Loading and saving the preferences file at the store's key limit: the
// start-up and every flush of a player whose file was filled to the brim.
void BM_PrefsLoadSaveAtKeyLimit(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time from sharing a file.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tarnhollow-bench-prefs-" + std::to_string(::getpid()));
    const auto file = folder / "prefs.json";
    engine::Log log;
    log.SetStderrEnabled(false);
    {
        // This store lives in its own block, so it is gone before the timed loop opens the same
        // file.
        engine::PrefsStore prefs(log, file);
        for (std::size_t i = 0; i < engine::PrefsStore::kMaxKeys; ++i) {
            prefs.SetString("key" + std::to_string(i), "value");
        }
        prefs.Save();
    }
    for (auto _ : state) {
        engine::PrefsStore prefs(log, file);
        prefs.SetInt("touched", static_cast<int>(state.iterations()));
        benchmark::DoNotOptimize(prefs.Save());
    }
    state.counters["keys"] = static_cast<double>(engine::PrefsStore::kMaxKeys);
    // Stays after the loop because each pass reads the file again.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PrefsLoadSaveAtKeyLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
