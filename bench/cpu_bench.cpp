// The cost of one CPU play on a full board (six units a side) against the
// 16.7 ms frame it has to fit in. The board is detached from the match, so
// each play decides afresh and its aim goes nowhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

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

// Sets up a match with two armies once, then times the CPU's play on it again and again. CpuBoard
// builds the scene in its constructor, and BM_CpuPlayTurn alternates a timed PlayTurn with an
// untimed ClearTemporary. Besides the usual time, it reports the play as a share of this budget.
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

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

void BM_CpuPlayTurn(benchmark::State& state) {
    CpuBoard b;
    double budgets = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.ai->PlayTurn();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        // Adds this play's share of a frame: a play of 5 ms adds 0.005 * 60 = 0.3. kAvgIterations
        // later divides the sum by the number of plays.
        budgets += spent.count() / kFrameBudgetSeconds;
        // The clean-up runs between plays with the clock stopped, and spent was taken before it,
        // so neither figure includes it.
        state.PauseTiming();
        b.ai->ClearTemporary();
        state.ResumeTiming();
    }
    // Share of one 60 Hz frame a single play takes.
    state.counters["frame-budget"] =
        benchmark::Counter(budgets, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CpuPlayTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
