// Board costs: the reach of one ability, which the panel, the area hits and
// the CPU compute many times per turn, and building a match's armies.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/board/Armies.h"
#include "game/board/GameBoard.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/UnitEntity.h"

namespace {

// Times two pieces of board work on real content: finding what an ability reaches, and spawning
// both armies. Match holds a runtime, the loaded definitions and the current board. Its
// constructor leaves an empty grid, and SpawnArmies must be called before anything asks the board
// for units. The spawning benchmark clears the scene and calls NewBoard between passes, while the
// reach benchmark keeps one board throughout.
struct Match {
    Match() {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        definitions = game::Definitions::Load(*rt, game::FindAssetsDir());
        if (definitions == nullptr) {
            throw std::runtime_error("content did not load");
        }
        NewBoard();
    }

    // Points board at a new component without removing the old one; a caller that already has a
    // board must destroy it first.
    void NewBoard() {
        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->CreateGrid();
    }

    // Joins the two armies into one list, yellow first, and registers them in a single call.
    // Returns the number of units on both sides.
    std::size_t SpawnArmies() {
        auto all = game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialYellow),
                                   game::UnitTeam::Yellow, 0, nullptr);
        auto purple =
            game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialPurple),
                            game::UnitTeam::Purple, 6, nullptr);
        all.insert(all.end(), purple.begin(), purple.end());
        game::RegisterUnits(*board, all);
        return all.size();
    }

    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
};

// Marks every square, so the reach is computed for the largest pattern the type can hold.
game::Pattern FullPattern() {
    game::Pattern pattern;
    for (int i = 0; i < game::Pattern::kRows; ++i) {
        for (int j = 0; j < game::Pattern::kColumns; ++j) {
            pattern.squares[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
        }
    }
    return pattern;
}

void BM_ReachOfAFullPattern(benchmark::State& state) {
    Match match;
    match.SpawnArmies();
    const game::Pattern pattern = FullPattern();
    // The registry is filled by SpawnArmies, so this lookup must follow it.
    game::UnitEntity* king = match.board->Registry().UnitAt(0);
    game::ShowActionableArea area(*match.board, king->GetTransform(), pattern,
                                  game::ActionType::Attack, true, false, game::UnitTeam::Yellow,
                                  nullptr, false);
    for (auto _ : state) {
        area.GetWorldCoordinates(false, false, false);
        benchmark::DoNotOptimize(area.AffectedCells().data());
    }
    // Read after the loop, these counts describe the last pass; the inputs are the same in each
    // one.
    state.counters["cells"] = static_cast<double>(area.AffectedCells().size());
    state.counters["units"] = static_cast<double>(area.AffectedUnits().size());
}
BENCHMARK(BM_ReachOfAFullPattern);

void BM_SpawnTwoArmiesOnAFreshBoard(benchmark::State& state) {
    Match match;
    std::size_t units = 0;
    for (auto _ : state) {
        units = match.SpawnArmies();
        // Spawning alone is timed; tearing down and laying the next grid happen with the clock
        // stopped.
        state.PauseTiming();
        // Clear the board the way a scene reload does, then lay a fresh one.
        for (engine::SceneObject* root : match.rt->RootObjects()) {
            root->Destroy();
        }
        // Finishes the removal before NewBoard creates a board object under the same name, so old
        // and new do not exist side by side.
        match.rt->FlushDestroyed();
        match.NewBoard();
        state.ResumeTiming();
    }
    state.counters["units"] = static_cast<double>(units);
}
// The count is fixed because the library otherwise picks one from the timed part alone, and the
// untimed clearing could make such a run very long.
BENCHMARK(BM_SpawnTwoArmiesOnAFreshBoard)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
