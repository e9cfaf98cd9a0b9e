#include "game/scene/AutoplayMatch.h"

#include <chrono>
#include <thread>

#include "engine/core/Runtime.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/StateManager.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
int Alive(const GameBoard& board, UnitTeam team) {
    int alive = 0;
    for (const UnitEntity* unit : board.Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == team && unit->IsAlive()) {
            ++alive;
        }
    }
    return alive;
}
}  // namespace

AutoplayReport PlayAutoplayMatch(const AutoplayOptions& options) {
    AutoplayReport report;
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDir = options.dataDir;
    runtimeOptions.logToStderr = true;
    runtimeOptions.stderrLevel = engine::Log::Level::Error;
    engine::Runtime rt(runtimeOptions);
    rt.Rng().InitState(options.seed);
    if (Definitions::Load(rt, options.assetsDir) == nullptr) {
        report.error = "the content in " + options.assetsDir.string() + " has errors";
        return report;
    }

    auto& store = CloudSaver::Of(rt);
    auto& collection = Collection::Of(rt);
    store.SetPlatform(options.platform);
    store.Initialize({nullptr, nullptr});
    collection.Initialize();
    if (options.platform != CloudSaver::Platform::Desktop) {
        // As after a successful sign-in; the saved-game answers come on later ticks.
        store.Synchronize();
        for (int tick = 0; tick < 600 && store.ReadPending(); ++tick) {
            rt.Tick();
        }
    }
    collection.SetMyCollection();

    OfflineMatch* scene = nullptr;
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        scene = &OfflineMatch::Start(r, options.seed);
        r.CreateObject("Autoplayer").AddComponent<Autoplayer>().Configure(*scene, options.seed);
    });
    rt.LoadScene("Game Board");
    if (scene == nullptr) {
        report.error = "the match could not be set up";
        return report;
    }

    StateManager& match = scene->Match();
    int turn = 0;
    // The lists empty pair by pair during a play-out, so they are counted as it starts.
    int plannedYellow = 0;
    int plannedPurple = 0;
    bool playing = false;
    // Raised at the end of each play-out, while the turn's lists still stand.
    match.StartTurnEvent().Subscribe([&] {
        ++turn;
        if (options.onTurn) {
            const GameBoard& board = scene->Board();
            options.onTurn("turn " + std::to_string(turn) + ": planned yellow " +
                           std::to_string(plannedYellow) + " purple " +
                           std::to_string(plannedPurple) + ", alive yellow " +
                           std::to_string(Alive(board, UnitTeam::Yellow)) + " purple " +
                           std::to_string(Alive(board, UnitTeam::Purple)));
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const auto limitTicks =
        static_cast<std::uint64_t>(options.limitSeconds / engine::Clock::kTickSeconds);
    for (std::uint64_t tick = 0; tick < limitTicks && !scene->Ended(); ++tick) {
        rt.Tick();
        if (match.TurnInProgress() && !playing) {
            plannedYellow = match.YellowActionCount();
            plannedPurple = match.PurpleActionCount();
        }
        playing = match.TurnInProgress();
        if (options.realTime) {
            std::this_thread::sleep_until(
                start + std::chrono::duration<double>(static_cast<double>(tick + 1) *
                                                      engine::Clock::kTickSeconds));
        }
    }
    report.turns = match.TurnsPlayed();
    report.gameSeconds = rt.Time().UnscaledTime();
    if (!scene->Ended()) {
        report.error = "the match did not end within the limit";
        return report;
    }
    report.finished = true;
    report.outcome = scene->Outcome();
    const auto space = report.outcome.find(" by ");
    report.victory = report.outcome.substr(0, space);
    report.condition = space == std::string::npos ? "" : report.outcome.substr(space + 4);
    store.DeInit();
    if (!rt.Prefs().Save()) {
        report.saveError = rt.Prefs().SaveProblem();
    } else if (!store.WriteProblem().empty()) {
        report.saveError = store.WriteProblem();
    }
    return report;
}

}  // namespace game
