// The cost of one CPU play on a full board (six units a side), in
// microseconds against the goal of 50 µs for the median play (the 16.7 ms of
// a frame would hide any slowness), and the allocations a play makes. The
// board is detached from the match, so each play decides afresh and its aim
// goes nowhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/core/Camera.h"
#include "game/board/Armies.h"
#include "game/board/GameBoard.h"
#include "game/cpu/AI.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace {

constexpr double kGoalMicroseconds = 50.0;

// Every allocation, counted for the figure per play. The hook lives in the
// benchmark only; the game never counts.
std::uint64_t gAllocations = 0;

// The order of the constructor matters: the definitions supply the army slots, the grid is created
// before units are spawned on it, and the match gets its screens before Init.
struct CpuBoard {
    CpuBoard() {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        definitions = game::Definitions::Load(*rt, game::FindAssetsDir());
        if (definitions == nullptr) {
            throw std::runtime_error("content did not load");
        }
        // Must come before the Instantiate call below, which looks the template up by name.
        game::StateManager::RegisterTemplates(*rt);
        rt->CreateObject("Main Camera").AddComponent<engine::Camera>();
        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        board->CreateGrid();
        auto yellow =
            game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialYellow),
                            game::UnitTeam::Yellow, 0, nullptr);
        auto purple =
            game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialPurple),
                            game::UnitTeam::Purple, 6, nullptr);
        std::vector<game::UnitEntity*> all = yellow;
        all.insert(all.end(), purple.begin(), purple.end());
        game::RegisterUnits(*board, all);

        match =
            rt->Instantiate(game::StateManager::kTemplateName).GetComponent<game::StateManager>();
        match->SetScreens(game::BuildMatchScreens(*rt));
        match->Init(20240601);
        ai = &rt->CreateObject("CPU").AddComponent<game::AI>();
        // The CPU is handed the purple units alone; the yellow ones are its opponents on the same
        // board.
        ai->Initialize(purple, *board);
        board->SetMatch(nullptr);
    }

    // Owns the runtime. The board, match and ai pointers below refer to components inside it, so
    // they must not be deleted or used after it is gone.
    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
    game::StateManager* match = nullptr;
    game::AI* ai = nullptr;
};

struct Plays {
    std::vector<double> micros;
    std::uint64_t allocations = 0;
};

void Report(benchmark::State& state, Plays& measured) {
    std::vector<double>& plays = measured.micros;
    if (plays.empty()) {
        return;
    }
    state.counters["allocs_per_play"] =
        static_cast<double>(measured.allocations) / static_cast<double>(plays.size());
    std::sort(plays.begin(), plays.end());
    const auto at = [&plays](double q) {
        return plays[static_cast<std::size_t>(q * static_cast<double>(plays.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p95_us"] = at(0.95);
    state.counters["goal_us"] = kGoalMicroseconds;
    // Above 1 the median play misses the goal by that factor.
    state.counters["median_over_goal"] = at(0.5) / kGoalMicroseconds;
}

void TimedPlay(CpuBoard& b, Plays& plays) {
    const std::uint64_t allocations = gAllocations;
    const auto start = std::chrono::steady_clock::now();
    b.ai->PlayTurn();
    const auto end = std::chrono::steady_clock::now();
    plays.allocations += gAllocations - allocations;
    plays.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
}

// The first play of a planning phase, which reads the whole board.
void BM_CpuPlayTurn(benchmark::State& state) {
    CpuBoard b;
    Plays plays;
    plays.micros.reserve(1u << 20);
    for (auto _ : state) {
        TimedPlay(b, plays);
        state.PauseTiming();
        b.ai->ClearTemporary();
        state.ResumeTiming();
    }
    Report(state, plays);
}
BENCHMARK(BM_CpuPlayTurn)->Unit(benchmark::kMicrosecond);

// A later play of the same phase, on the board the first play read.
void BM_CpuLaterPlayOfAPhase(benchmark::State& state) {
    CpuBoard b;
    Plays plays;
    plays.micros.reserve(1u << 20);
    for (auto _ : state) {
        state.PauseTiming();
        b.ai->ClearTemporary();
        b.ai->PlayTurn();
        state.ResumeTiming();
        TimedPlay(b, plays);
    }
    Report(state, plays);
}
BENCHMARK(BM_CpuLaterPlayOfAPhase)->Unit(benchmark::kMicrosecond);

}  // namespace

// The replaced operators pair malloc with free themselves; the compiler sees
// only a new matched with a free once it has inlined them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++gAllocations;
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
