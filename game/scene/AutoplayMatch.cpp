/*
 * Plays one whole match without a window and answers a report of how it went. The online variant
 * walks through loading scene and main menu like a player and meets its opponent over a relay,
 * while the offline one sets up content, saves and board itself and has both sides played locally.
 * Both advance the Runtime tick by tick, note the planned actions when a play-out starts and stop
 * at the match's end or at a limit. Failures come back in the report's error, and trouble with
 * saving is reported separately, beside the result.
 */
#include "game/scene/AutoplayMatch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkLayer.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/online/MatchMessages.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/CpuSide.h"
#include "game/scene/GameScene.h"
#include "game/scene/LoadingScene.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/OnlinePlay.h"
#include "game/scene/ReplayRecorder.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Definitions.h"
#include "game/units/EffectHooks.h"
#include "game/units/ObjectPool.h"
#include "game/units/StatusEffect.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
// The registry's list can hold null entries and units that are no longer alive, so both are
// filtered out.
int Alive(const GameBoard& board, UnitTeam team) {
    int alive = 0;
    for (const UnitEntity* unit : board.Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == team && unit->IsAlive()) {
            ++alive;
        }
    }
    return alive;
}
// The planned counts come from the caller because the turn's lists have already shrunk by the time
// the line is written; the living units are counted at the moment of the call.
std::string TurnLine(int turn, int plannedYellow, int plannedPurple, const GameBoard& board) {
    return "turn " + std::to_string(turn) + ": planned yellow " + std::to_string(plannedYellow) +
           " purple " + std::to_string(plannedPurple) + ", alive yellow " +
           std::to_string(Alive(board, UnitTeam::Yellow)) + " purple " +
           std::to_string(Alive(board, UnitTeam::Purple));
}

// Yellow is 0 and Purple is 1, the order in which the tally's per-side arrays are filled. Any
// other team also lands on 0.
std::size_t SideIndex(UnitTeam team) {
    return team == UnitTeam::Purple ? 1 : 0;
}

// The armies the options ask for, or an error naming the slot that cannot stand.
std::string ChooseArmies(const AutoplayOptions& options, const Collection& collection,
                         ArmySlots& yellow, ArmySlots& purple) {
    if (options.armies == AutoplayOptions::Armies::Random) {
        // A stream of its own, so the armies are the seed's whoever plays.
        engine::Random draw;
        // Combining the seed with a fixed constant starts this stream in a different state from
        // the Runtime's generator, which gets the bare seed. The same seed and catalogue still
        // give the same armies.
        draw.InitState(options.seed ^ 0x41524d59);
        // Yellow's slots are all drawn before Purple's from one stream, so changing this order
        // changes the armies a seed stands for.
        for (ArmySlots* army : {&yellow, &purple}) {
            for (std::size_t i = 0; i < army->size(); ++i) {
                const auto& tier = collection.TierUnits(Collection::kSlotTiers[i]);
                // An empty tier has no valid index to draw, so it must be caught before Range is
                // called.
                if (tier.empty()) {
                    return "the catalogue has no unit for slot " + std::to_string(i + 1);
                }
                (*army)[i] =
                    tier[static_cast<std::size_t>(draw.Range(0, static_cast<int>(tier.size())))];
            }
        }
        return "";
    }
    const std::array<const std::array<std::string, 6>*, 2> names{&options.yellowArmy,
                                                                 &options.purpleArmy};
    const std::array<ArmySlots*, 2> armies{&yellow, &purple};
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < 6; ++i) {
            const Unit* unit = collection.FindUnit((*names[side])[i]);
            // A unit that exists but has the wrong tier for its slot is refused just like an
            // unknown name.
            if (unit == nullptr || unit->Tier() != Collection::kSlotTiers[i]) {
                return std::string(side == 0 ? "Yellow" : "Purple") + " slot " +
                       std::to_string(i + 1) + " holds no " +
                       std::string(EnumName(Collection::kSlotTiers[i])) + " named \"" +
                       (*names[side])[i] + "\"";
            }
            (*armies[side])[i] = unit;
        }
    }
    return "";
}

// The separator is four characters long, hence the + 4. Without a separator the whole outcome
// becomes the victory and the condition stays empty.
void SplitOutcome(AutoplayReport& report) {
    const auto space = report.outcome.find(" by ");
    report.victory = report.outcome.substr(0, space);
    report.condition = space == std::string::npos ? "" : report.outcome.substr(space + 4);
}

}  // namespace

// Wall-clock time matters here, unlike in the offline match, because the relay and the other side
// do not follow this Runtime's ticks. Each early return leaves its reason in the report's error.
AutoplayReport PlayOnlineAutoplayMatch(const AutoplayOptions& options,
                                       const OnlineAutoplayOptions& online) {
    using WallClock = std::chrono::steady_clock;
    AutoplayReport report;
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDir = options.dataDir;
    runtimeOptions.logToStderr = true;
    runtimeOptions.stderrLevel = engine::Log::Level::Error;
    // No window: nothing is drawn, so on-screen placement is skipped.
    runtimeOptions.headless = true;
    engine::Runtime rt(runtimeOptions);
    rt.Rng().InitState(options.seed);
    // A returning player: no battle tutorial, no storage notice.
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        // Only absent keys are written, so a data folder that has been used before keeps its
        // values.
        if (!rt.Prefs().HasKey(key)) {
            rt.Prefs().SetInt(key, 1);
        }
    }
    ServiceSettings services;
    services.worldClockUrl.clear();
    services.worldClockBackupUrl.clear();
    services.configUrl.clear();
    services.networkOverride = true;
    // The settings are put in place before the store and the network layer are created below, so
    // both start with them.
    ServiceSettings::Of(rt) = services;
    CloudSaver& store = CloudSaver::Of(rt);
    store.SetPlatform(options.platform);
    RelayAddress relay;
    relay.host = online.relayHost;
    relay.port = online.relayPort;
    engine::net::NetworkLayer& layer = InstallNetworkLayer(rt, relay);
    GameSceneOptions scene;
    scene.platform = options.platform;
    RegisterGameScene(rt, scene);
    // Shared with the loading steps, which fill it while the loop below watches for a failure.
    auto problems = std::make_shared<LoadingProblems>();
    RegisterLoadingScene(rt, ContentSteps(rt, options.assetsDir, problems));
    rt.LoadScene(LoadingSceneName);

    const auto start = WallClock::now();
    std::uint64_t ticks = 0;
    // Each deadline is measured from the common start, not from the previous tick, so a slow tick
    // is caught up instead of adding a lasting delay. At speed 2, tick 100 is due after 50 tick
    // lengths. Speeds below 0.1 count as 0.1, which also keeps zero and negative values out of the
    // division.
    const auto tick = [&] {
        rt.Tick();
        ++ticks;
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(
                        static_cast<double>(ticks) * engine::Clock::kTickSeconds /
                        std::max(online.speed, 0.1))));
    };
    const auto status = [&](const std::string& line) {
        if (online.onStatus) {
            online.onStatus(line);
        }
    };

    // Loading ends in one of three ways: the board is up, a step has failed, or 60 seconds of real
    // time have passed. The check after the loop tells them apart.
    while (rt.SceneName() != BoardFlow::SceneName && !problems->Failed() &&
           WallClock::now() - start < std::chrono::seconds(60)) {
        tick();
    }
    if (problems->Failed() || rt.SceneName() != BoardFlow::SceneName) {
        report.error = problems->Failed() ? problems->lines.front() : "the board never came up";
        return report;
    }
    // The board's scene gets 60 ticks to settle before its state is read; the menu has to be up
    // before online play can be asked for.
    for (int i = 0; i < 60; ++i) {
        tick();
    }
    BoardFlow* flow = BoardFlow::Find(rt);
    if (flow == nullptr || flow->Board().CurrentGameState != GameBoard::GameState::MainMenu) {
        report.error = "the main menu is not up";
        return report;
    }
    // Taken before online play is requested, so a later difference means that the board's scene
    // was left or loaded again.
    const std::uint64_t loads = rt.SceneLoadCount();
    flow->PlayOnline();

    bool announced = false;
    bool started = false;
    int turn = 0;
    int plannedYellow = 0;
    int plannedPurple = 0;
    bool playing = false;
    // The handler assigned later refers to local variables of this function, so the subscription
    // is scoped and ends on every return path.
    engine::ScopedSubscription hashes;
    // One timer serves two waits: first for a match to start, then for each next turn. It is set
    // again when the match starts and whenever a turn's hash arrives.
    auto lastProgress = WallClock::now();
    const auto stall = std::chrono::duration_cast<WallClock::duration>(
        std::chrono::duration<double>(online.stallSeconds));
    // This limit counts game ticks, including those spent waiting for an opponent, so the speed
    // changes how long it takes in real time but not the number of ticks.
    const auto limitTicks =
        static_cast<std::uint64_t>(options.limitSeconds / engine::Clock::kTickSeconds);
    for (std::uint64_t n = 0; n < limitTicks; ++n) {
        tick();
        // This comes before the board's objects are used, because they belong to the scene that
        // was loaded at the start.
        if (rt.SceneLoadCount() != loads) {
            report.error = started ? "the match was left before its end"
                                   : "the online match could not be set up";
            return report;
        }
        OnlinePlay* play = OnlinePlay::Find(rt);
        if (play == nullptr) {
            report.error = "no online play on the board";
            return report;
        }
        if (!announced && layer.IsClient()) {
            announced = true;
            status(layer.IsHost() ? "hosting" : "joining");
        }
        ConfirmationPrompt* prompt = flow->Objects().menu.confirmationPrompt.Get();
        // Only the host answers the prompt; on the joining side it is left alone.
        if (layer.IsHost() && prompt != nullptr && prompt->Shown()) {
            prompt->Confirm();
        }
        // Runs once, on the first tick that sees the match started. Restarting the timer gives the
        // first turn the full stall time, whatever the search for an opponent used up.
        if (!started && play->Started()) {
            started = true;
            lastProgress = WallClock::now();
            status("match " + std::to_string(layer.CurrentMatchId()));
            OfflineMatch* match = flow->CurrentMatch();
            rt.CreateObject("Autoplayer")
                .AddComponent<Autoplayer>()
                .Configure(*match, options.seed);
            // The match pointer is captured by value because it is local to this block, while the
            // counters are captured by reference so that the handler sees their current values.
            hashes = engine::ScopedSubscription(
                play->Messages()->TurnHashed().Subscribe([&, match](int, std::uint64_t hash) {
                    ++turn;
                    lastProgress = WallClock::now();
                    if (options.onTurn) {
                        options.onTurn(
                            TurnLine(turn, plannedYellow, plannedPurple, match->Board()) +
                            " hash=" + HashText(hash));
                    }
                }));
        }
        if (started) {
            StateManager& match = flow->CurrentMatch()->Match();
            // Catches the first tick of a play-out, when the lists are still closest to what was
            // planned. On later ticks of the same play-out the flag keeps the shrinking lists from
            // overwriting the counts.
            if (match.TurnInProgress() && !playing) {
                plannedYellow = match.YellowActionCount();
                plannedPurple = match.PurpleActionCount();
            }
            playing = match.TurnInProgress();
            if (flow->CurrentMatch()->Ended()) {
                report.turns = match.TurnsPlayed();
                report.outcome = flow->CurrentMatch()->Outcome();
                break;
            }
        }
        // Measured in real time, since a silent opponent does not stop the local ticks. Without it
        // a lost connection would use up the whole tick limit.
        if (WallClock::now() - lastProgress > stall) {
            report.error = started
                               ? "no turn for " + std::to_string(online.stallSeconds) + " s"
                               : "no match within " + std::to_string(online.stallSeconds) + " s";
            return report;
        }
    }
    report.gameSeconds = rt.Time().UnscaledTime();
    // The outcome is filled in only when the match has ended, so an empty one means that the loop
    // ran out of ticks.
    if (report.outcome.empty()) {
        report.error = "the match did not end within the limit";
        return report;
    }
    report.finished = true;
    SplitOutcome(report);
    // A player reads the victory screen for a while; leaving at once could
    // cut off the last calls the other side still waits for.
    hashes = {};
    // The wait ends early if the scene changes on its own, and in that case the exit below is
    // skipped too.
    for (int i = 0; i < 120 && rt.SceneLoadCount() == loads; ++i) {
        tick();
    }
    // Leaving the victory screen takes the device off the relay.
    if (rt.SceneLoadCount() == loads) {
        flow->Exit(true);
    }
    rt.Tick();
    // The store is closed before its write problem is read, so trouble during closing is reported
    // as well. A save error does not take back the finished result.
    store.DeInit();
    if (!rt.Prefs().Save()) {
        report.saveError = rt.Prefs().SaveProblem();
    } else if (!store.WriteProblem().empty()) {
        report.saveError = store.WriteProblem();
    }
    return report;
}

// There is no loading scene here, so this function does the start-up work in order: content,
// store, collection, level and skills, and last the board that uses them all.
AutoplayReport PlayAutoplayMatch(const AutoplayOptions& options) {
    AutoplayReport report;
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.dataDir = options.dataDir;
    runtimeOptions.logToStderr = true;
    runtimeOptions.stderrLevel = engine::Log::Level::Error;
    // No window: nothing is drawn, so on-screen placement is skipped.
    runtimeOptions.headless = true;
    engine::Runtime rt(runtimeOptions);
    rt.Rng().InitState(options.seed);
    if (options.content != nullptr) {
        // Content handed in by the caller takes precedence, and the assets folder is then not
        // read. From the folder, null means that the content has errors and no match can be
        // played.
        Definitions::Load(rt, *options.content);
    } else if (Definitions::Load(rt, options.assetsDir) == nullptr) {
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
        // Answers arrive during ticks, so the Runtime has to run while a read is pending. After
        // 600 ticks the match goes on with what has arrived.
        for (int tick = 0; tick < 600 && store.ReadPending(); ++tick) {
            rt.Tick();
        }
    }
    collection.SetMyCollection();
    if (!options.replayFolder.empty()) {
        ReplaySettings::Of(rt).folder = options.replayFolder;
        ReplaySettings::Of(rt).folderSet = true;
        ReplaySettings::Of(rt).keep = options.replayKeep;
    }
    // Zero or less keeps the stored level. This must come before the computer's skills are chosen,
    // because they depend on the current level.
    if (options.level > 0) {
        PlayerLevel::Of(rt).SetCurrentLevel(options.level);
    }
    if (options.yellow == AutoplayOptions::Yellow::Cpu) {
        // The computer on both sides plays with the computer's skills on both,
        // or a level would only ever strengthen Purple. They go where the
        // player's are kept, so the replay's header and its check carry them.
        const std::vector<Skill> cpu =
            LoadSavedSkills(rt, kSavedSkillsCpuKey)
                .value_or(PlayerLevel::CpuSkillsAt(PlayerLevel::Of(rt).CurrentLevel()));
        // This replaces the player's saved list in the data folder. The fallback above is worked
        // out even when a list was saved, so the current level is read either way and an absent
        // one is written as 1.
        SavePlayerSkills(rt.Prefs(), cpu);
    }
    ArmySlots yellowArmy{};
    ArmySlots purpleArmy{};
    const bool chosenArmies = options.armies != AutoplayOptions::Armies::Slots;
    if (chosenArmies) {
        report.error = ChooseArmies(options, collection, yellowArmy, purpleArmy);
        if (!report.error.empty()) {
            return report;
        }
    }
    // Shared with the hook, which the Runtime may outlive this report in.
    const auto kept = std::make_shared<MatchTally>();
    MatchTally& tally = *kept;
    // Statuses are counted for the side of the effect's own unit; the unit passed as the second
    // argument is not looked at. Effects without a unit or an ability are left out.
    EffectHooks::Of(rt).statusApplied = [kept](const StatusEffect& effect, const UnitEntity&) {
        const UnitEntity* owner = effect.MyUnit();
        const AbilityEntity* entity = effect.AbilityEntity();
        if (owner == nullptr || entity == nullptr || entity->Ability() == nullptr) {
            return;
        }
        const auto kind =
            static_cast<std::size_t>(entity->Ability()->Data().entity.statusEffect.kind);
        // The kind is used as an array index, so one beyond the counted kinds is dropped instead
        // of writing past the row.
        if (kind < MatchTally::kStatusKinds) {
            ++kept->statuses[SideIndex(owner->Team())][kind];
        }
    };

    OfflineMatch* scene = nullptr;
    // The builder stores its match in the local pointer. If that is still null after the load, no
    // match was set up.
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        scene = &OfflineMatch::Begin(OfflineMatch::BuildStage(r), options.seed, false, nullptr,
                                     false, chosenArmies ? &yellowArmy : nullptr,
                                     chosenArmies ? &purpleArmy : nullptr);
        if (options.yellow == AutoplayOptions::Yellow::Cpu) {
            r.CreateObject("Yellow CPU").AddComponent<CpuSide>().Configure(*scene, options.seed);
        } else {
            r.CreateObject("Autoplayer").AddComponent<Autoplayer>().Configure(*scene, options.seed);
        }
    });
    rt.LoadScene("Game Board");
    if (scene == nullptr) {
        report.error = "the match could not be set up";
        return report;
    }

    StateManager& match = scene->Match();
    // Names are taken before the first tick, so units that fall later are still listed.
    for (const UnitEntity* unit : scene->Board().Registry().AllUnits()) {
        if (unit != nullptr && unit->Unit() != nullptr) {
            tally.units[SideIndex(unit->Team())].push_back(unit->Unit()->Name());
        }
    }
    BoardRegistry& registry = scene->Board().Registry();
    // Copied before play begins, Yellow first to agree with SideIndex.
    tally.skills = {registry.YellowSkills(), registry.PurpleSkills()};
    const engine::ScopedSubscription aims(
        match.InputApplied().Subscribe([&tally, &registry](const AppliedInput& in) {
            if (in.kind != AppliedInput::Kind::Aim) {
                return;
            }
            // An aim names the place of the ability's entity, which is looked up as the input is
            // applied. If nothing stands there, the use is not counted.
            const AbilityEntity* ability = registry.AbilityAt(in.first);
            if (ability != nullptr && ability->Ability() != nullptr) {
                ++tally.abilityUses[SideIndex(in.team)][ability->Ability()->Data().name];
            }
        }));
    int turn = 0;
    // The lists empty pair by pair during a play-out, so they are counted as it starts.
    int plannedYellow = 0;
    int plannedPurple = 0;
    bool playing = false;
    // Raised at the end of each play-out, while the turn's lists still stand.
    // Counted as each turn ends, so what the end of the match clears away is left out.
    std::size_t copiesAfterFirst = 0;
    // The difference between the two counts is the pool's growth after the first turn: 40 copies
    // after turn one and 43 after the last give 3. A match of a single turn gives 0.
    std::size_t copiesAfterLast = 0;
    match.StartTurnEvent().Subscribe([&] {
        ++turn;
        copiesAfterLast = PoolStats::Of(rt).copiesMade;
        if (turn == 1) {
            copiesAfterFirst = copiesAfterLast;
        }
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
    // Without real time the ticks run as fast as the machine allows; the limit is in game time
    // either way.
    for (std::uint64_t tick = 0; tick < limitTicks && !scene->Ended(); ++tick) {
        rt.Tick();
        // The counts are taken once per play-out, on its first tick, for the turn line written
        // when that play-out ends.
        if (match.TurnInProgress() && !playing) {
            plannedYellow = match.YellowActionCount();
            plannedPurple = match.PurpleActionCount();
        }
        playing = match.TurnInProgress();
        if (options.realTime) {
            // The deadline counts from the start of the match, so sleeping a little too long on
            // one tick does not add up over many.
            std::this_thread::sleep_until(
                start + std::chrono::duration<double>(static_cast<double>(tick + 1) *
                                                      engine::Clock::kTickSeconds));
        }
    }
    // Turns, time and pool growth are filled in before the check for the end, so a match stopped
    // by the limit still reports them; the tally and the outcome are given only for a finished
    // one.
    report.turns = match.TurnsPlayed();
    report.gameSeconds = rt.Time().UnscaledTime();
    // The counts are unsigned, so the comparison keeps a smaller last count from wrapping to a
    // huge number.
    report.poolGrowthAfterFirstTurn =
        copiesAfterLast > copiesAfterFirst ? copiesAfterLast - copiesAfterFirst : 0;
    if (!scene->Ended()) {
        report.error = "the match did not end within the limit";
        return report;
    }
    report.finished = true;
    report.tally = tally;
    report.outcome = scene->Outcome();
    // A match may have no recorder, and the replay path then stays as it was. Finish comes first
    // because the path is that of the written file.
    if (ReplayRecorder* recorder = scene->Recorder()) {
        recorder->Finish();
        report.replayPath = recorder->WrittenPath();
    }
    const auto space = report.outcome.find(" by ");
    report.victory = report.outcome.substr(0, space);
    report.condition = space == std::string::npos ? "" : report.outcome.substr(space + 4);
    store.DeInit();
    // The preferences' problem is reported ahead of the store's, so when both fail only the first
    // is shown.
    if (!rt.Prefs().Save()) {
        report.saveError = rt.Prefs().SaveProblem();
    } else if (!store.WriteProblem().empty()) {
        report.saveError = store.WriteProblem();
    }
    return report;
}

}  // namespace game
