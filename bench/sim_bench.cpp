// Whole offline matches headless, as the simulator plays them (the
// autoplayer against the CPU): matches per second on one core against the
// goal of 100, game seconds per wall second against 20,000, allocations per
// turn after the first against 500, and how well matches on every core scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "game/scene/AutoplayMatch.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

namespace {

// Every allocation of this thread, counted for the figure per turn. The hook
// lives in the benchmark only; the game never counts. One count per thread, so
// that matches on every core do not meet on one shared counter.
thread_local std::uint64_t tAllocations = 0;

using WallClock = std::chrono::steady_clock;

struct Played {
    double gameSeconds = 0.0;
    int turns = 0;
    // Allocations from the end of turn 1 to the end of the last turn.
    std::uint64_t laterAllocations = 0;
    std::size_t poolGrowth = 0;
};

struct Assets {
    std::filesystem::path dir;
    std::shared_ptr<const game::LoadedContent> content;
};

Played PlayOne(const Assets& assets, std::int32_t seed) {
    game::AutoplayOptions options;
    options.seed = seed;
    options.assetsDir = assets.dir;
    // Read once, as the simulator does.
    options.content = assets.content;
    int turn = 0;
    std::uint64_t afterFirst = 0;
    std::uint64_t afterLast = 0;
    options.onTurn = [&](const std::string&) {
        const std::uint64_t now = tAllocations;
        if (++turn == 1) {
            afterFirst = now;
        }
        afterLast = now;
    };
    const game::AutoplayReport report = game::PlayAutoplayMatch(options);
    if (!report.finished) {
        throw std::runtime_error("match " + std::to_string(seed) + ": " + report.error);
    }
    return {report.gameSeconds, turn, afterLast - afterFirst, report.poolGrowthAfterFirstTurn};
}

Assets FindAssets() {
    std::string error;
    Assets assets;
    assets.dir = game::FindAssetsDir(&error);
    if (assets.dir.empty()) {
        throw std::runtime_error(error);
    }
    std::vector<game::ContentError> errors;
    assets.content = game::LoadedContent::Read(assets.dir, errors);
    if (assets.content == nullptr) {
        throw std::runtime_error(errors.empty() ? "the content did not load" : errors[0].Text());
    }
    return assets;
}

void BM_MatchesOnOneCore(benchmark::State& state) {
    const Assets assets = FindAssets();
    constexpr int kMatches = 20;
    double wall = 0.0;
    double gameSeconds = 0.0;
    std::uint64_t allocations = 0;
    int laterTurns = 0;
    int matches = 0;
    std::size_t poolGrowth = 0;
    for (auto _ : state) {
        const auto start = WallClock::now();
        for (int i = 0; i < kMatches; ++i) {
            const Played p = PlayOne(assets, 1 + i);
            gameSeconds += p.gameSeconds;
            allocations += p.laterAllocations;
            laterTurns += std::max(p.turns - 1, 0);
            poolGrowth += p.poolGrowth;
            ++matches;
        }
        wall += std::chrono::duration<double>(WallClock::now() - start).count();
    }
    state.counters["matches_per_s"] = static_cast<double>(matches) / wall;
    state.counters["matches_goal"] = 100.0;
    state.counters["game_s_per_wall_s"] = gameSeconds / wall;
    state.counters["game_s_goal"] = 20000.0;
    state.counters["allocs_per_turn"] =
        laterTurns > 0 ? static_cast<double>(allocations) / laterTurns : 0.0;
    state.counters["allocs_goal"] = 500.0;
    // Pool copies made after turn 1, per match (copies that take registry
    // ids, the projectiles, grow on purpose).
    state.counters["pool_growth_per_match"] =
        matches > 0 ? static_cast<double>(poolGrowth) / matches : 0.0;
}
BENCHMARK(BM_MatchesOnOneCore)->Iterations(1)->Unit(benchmark::kSecond);

// The same matches on one thread per core, each thread playing as many as the
// single thread did: throughput per thread over the single thread's, where
// 1 is perfect scaling (the goal is 0.85). A machine busy with other work
// reads low.
void BM_MatchesOnEveryCore(benchmark::State& state) {
    const Assets assets = FindAssets();
    constexpr int kMatches = 8;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double single = 0.0;
    double all = 0.0;
    for (auto _ : state) {
        auto start = WallClock::now();
        for (int i = 0; i < kMatches; ++i) {
            PlayOne(assets, 1 + i);
        }
        single = std::chrono::duration<double>(WallClock::now() - start).count();
        start = WallClock::now();
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < cores; ++t) {
            threads.emplace_back([&assets] {
                for (int i = 0; i < kMatches; ++i) {
                    PlayOne(assets, 1 + i);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        all = std::chrono::duration<double>(WallClock::now() - start).count();
    }
    state.counters["threads"] = cores;
    state.counters["matches_per_s_all"] = cores * kMatches / all;
    state.counters["efficiency"] = single / all;
    state.counters["efficiency_goal"] = 0.85;
}
BENCHMARK(BM_MatchesOnEveryCore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// The replaced operators pair malloc with free themselves; the compiler sees
// only a new matched with a free once it has inlined them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
