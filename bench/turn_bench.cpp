// The cost of playing one whole turn out, six units a side and three actions
// each, fast-forwarded: every tick from the moment both lists are full until
// planning opens again.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "engine/core/Camera.h"
#include "game/board/Armies.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace {

// One planned play: the unit, the index into its Abilities(), and the number of the target cell.
struct Aim {
    game::UnitEntity* unit;
    std::size_t ability;
    int cell;
};

// Purple's plans, handed out one play at a time as the computer would.
class QueuedOpponent : public game::IMatchOpponent {
  public:
    // Each call makes exactly one play. An empty queue still answers, with an empty action, which
    // is how Purple passes the turns that open the match.
    void PlayTurn() override {
        if (aims.empty()) {
            match->AddEmptyCpuAction();
            return;
        }
        const Aim aim = aims.front();
        // The aim is copied and removed before Trigger, so a call that came back here from inside
        // it would take the next aim rather than repeat this one.
        aims.pop_front();
        aim.unit->Abilities().at(aim.ability)->Trigger(*board->CellAt(aim.cell));
    }
    void ClearTemporary() override {}

    // Neither pointer is owned. Both must be set before the match first calls PlayTurn.
    game::GameBoard* board = nullptr;
    game::StateManager* match = nullptr;
    std::deque<Aim> aims;
};

// Builds a headless match with both tutorial armies and plays it up to the first three-action
// turn. After that, PlanTurn and RunUntilPlanningOpens alternate, one pair per turn.
struct OfflineMatch {
    OfflineMatch() {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        definitions = game::Definitions::Load(*rt, game::FindAssetsDir());
        if (definitions == nullptr) {
            throw std::runtime_error("content did not load");
        }
        game::StateManager::RegisterTemplates(*rt);
        rt->CreateObject("Main Camera").AddComponent<engine::Camera>();
        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->CurrentGameState = game::GameBoard::GameState::PlayOffline;
        board->CreateGrid();
        yellow = game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialYellow),
                                 game::UnitTeam::Yellow, 0, nullptr);
        purple = game::SpawnArmy(*board, game::SlotsByName(*definitions, game::kTutorialPurple),
                                 game::UnitTeam::Purple, 6, nullptr);
        std::vector<game::UnitEntity*> all = yellow;
        all.insert(all.end(), purple.begin(), purple.end());
        game::RegisterUnits(*board, all);

        match =
            rt->Instantiate(game::StateManager::kTemplateName).GetComponent<game::StateManager>();
        match->SetScreens(game::BuildMatchScreens(*rt));
        // The opponent gets its pointers before the match learns of it, so it is ready for the
        // first request.
        opponent.board = board;
        opponent.match = match;
        match->SetOpponent(&opponent);
        match->Init(20240601);
        // Two passed turns open the three-action turns.
        for (int turn = 0; turn < 2; ++turn) {
            match->PassTurn();
            RunUntilPlanningOpens();
        }
    }

    // Three moves and a heal for Yellow against three moves for Purple, the
    // movers going forth one turn and back the next.
    void PlanTurn(bool forth) {
        // A mover with its two cells. For purple[3] a forth turn aims at 32 and the next turn at
        // 39 again, so two turns bring the movers home and the benchmark can run for as many
        // iterations as it likes.
        struct Shuttle {
            game::UnitEntity* unit;
            int home, away;
        };
        const auto to = [forth](const Shuttle& s) {
            return Aim{s.unit, 0, forth ? s.away : s.home};
        };
        // Purple's plays are queued before Yellow triggers anything; asked with an empty queue,
        // the opponent would pass instead.
        for (const Shuttle& s :
             {Shuttle{purple[3], 39, 32}, Shuttle{purple[4], 38, 31}, Shuttle{purple[5], 37, 30}}) {
            opponent.aims.push_back(to(s));
        }
        for (const Aim& aim : {to(Shuttle{yellow[3], 9, 16}), to(Shuttle{yellow[4], 10, 17}),
                               Aim{yellow[2], 1, 3}}) {
            aim.unit->Abilities().at(aim.ability)->Trigger(*board->CellAt(aim.cell));
        }
    }

    // Ticks until a further turn is counted and none is in progress. Both tests are needed: the
    // second alone could already hold before the turn gets going. The count is read on entry, so
    // the turn must not have been counted by then. Reaching the limit throws.
    void RunUntilPlanningOpens() {
        const int before = match->TurnsPlayed();
        if (!rt->RunUntil([&] { return match->TurnsPlayed() > before && !match->TurnInProgress(); },
                          120.0)) {
            throw std::runtime_error("the turn did not play out");
        }
    }

    // Declared before rt, so it is destroyed after it: the match in the runtime holds a pointer to
    // this object.
    QueuedOpponent opponent;
    std::unique_ptr<engine::Runtime> rt;
    game::Definitions* definitions = nullptr;
    game::GameBoard* board = nullptr;
    game::StateManager* match = nullptr;
    std::vector<game::UnitEntity*> yellow;
    std::vector<game::UnitEntity*> purple;
};

void BM_TurnPlayOut(benchmark::State& state) {
    OfflineMatch m;
    std::uint64_t ticks = 0;
    double gameSeconds = 0.0;
    bool forth = true;
    // Building the match happens above the loop and is not timed; planning the turn is.
    for (auto _ : state) {
        const std::uint64_t frames = m.rt->Time().FrameCount();
        const double start = m.rt->Time().UnscaledTime();
        m.PlanTurn(forth);
        m.RunUntilPlanningOpens();
        ticks += m.rt->Time().FrameCount() - frames;
        gameSeconds += m.rt->Time().UnscaledTime() - start;
        forth = !forth;
    }
    // The total is divided by the iterations: turns of 500 and 520 ticks report 510.
    state.counters["ticks/turn"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
    // A rate divides by the measured time, which is wall time here because of UseRealTime: 1020
    // ticks in half a second report 2040.
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["game-s/s"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurnPlayOut)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
