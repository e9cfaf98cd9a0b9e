// Replays of online matches: both devices keep one, and a divergence between
// them is caught the turn it happens and leaves its state dump on both. The
// menu's offline match and the battle tutorial re-run from theirs too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/OnlinePair.h"
#include "flows/TutorialPlay.h"
#include "game/online/MatchMessages.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayCheck.h"
#include "game/scene/ReplayRecorder.h"
#include "game/scene/ReplayViewer.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"

namespace {

using flowtest::FlowDriver;
using flowtest::OnlinePair;
using State = game::GameBoard::GameState;
namespace fs = std::filesystem;

void AddAutoplayer(FlowDriver& device, std::int32_t seed) {
    device.Rt()
        .CreateObject("Autoplayer")
        .AddComponent<game::Autoplayer>()
        .Configure(*device.Match(), seed);
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            files.push_back(it->path());
        }
    }
    return files;
}

// The one replay of a kind of match in a data folder. (The pair's devices may
// share a folder; the host's wait against the computer leaves one too.)
game::Replay OnlyReplay(const fs::path& data, const std::string& mode) {
    std::vector<game::Replay> found;
    for (const fs::path& file : FilesIn(data / "replays", ".jsonl")) {
        std::string error;
        auto replay = game::ReadReplayFile(file, error);
        EXPECT_TRUE(replay) << error;
        if (replay && replay->mode == mode) {
            found.push_back(*replay);
        }
    }
    EXPECT_EQ(found.size(), 1u) << data << " " << mode;
    return found.empty() ? game::Replay{} : found.front();
}

std::vector<fs::path> DumpsOf(const fs::path& data, const std::string& mode) {
    std::vector<fs::path> dumps;
    for (const fs::path& file : FilesIn(data / "replays", ".dump.txt")) {
        if (file.filename().string().find("-" + mode + "-") != std::string::npos) {
            dumps.push_back(file);
        }
    }
    return dumps;
}

std::vector<std::uint64_t> Hashes(const game::Replay& replay) {
    std::vector<std::uint64_t> hashes;
    for (const auto& turn : replay.turns) {
        hashes.push_back(turn.hash);
    }
    return hashes;
}

std::vector<game::AppliedInput> Inputs(const game::Replay& replay) {
    std::vector<game::AppliedInput> inputs;
    for (const auto& in : replay.inputs) {
        inputs.push_back(in.input);
    }
    return inputs;
}

// Plays one online match to its end on both devices; with `tamper`, called
// once on the client as its given turn settles. `watch` sees every step.
void PlayMatch(OnlinePair& pair, std::int32_t seed, int tamperTurn = 0,
               const std::function<void()>& watch = {}) {
    pair.Launch();
    pair.host->Rt().Rng().InitState(seed);
    pair.HostWaits();
    pair.ClientJoins();
    pair.Accept();
    AddAutoplayer(*pair.host, seed);
    AddAutoplayer(*pair.client, seed + 1000);
    bool tampered = false;
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            game::StateManager& client = pair.client->Match()->Match();
            if (tamperTurn != 0 && !tampered && client.TurnsPlayed() == tamperTurn - 1 &&
                client.TurnInProgress()) {
                // A clock that parts from the host's during the play-out:
                // nothing the match decides on, but the next hash differs.
                tampered = true;
                client.SetPlayer1Time(client.Player1Time() - 7.0f);
            }
            if (watch) {
                watch();
            }
            return pair.host->State() == State::MatchEnd && pair.client->State() == State::MatchEnd;
        },
        // A slower client stretches the match in the host's time.
        pair.clientSkip != 0 ? 4000.0 : 1500.0));
    // The recorders see the end on their next tick.
    pair.Run(0.1);
}

TEST(OnlineReplay, BothPeersKeepAReplayAndTheyAgreeTurnForTurn) {
    OnlinePair pair;
    PlayMatch(pair, 42);
    const game::Replay host = OnlyReplay(pair.hostDir.path(), "host");
    const game::Replay client = OnlyReplay(pair.clientDir.path(), "client");
    EXPECT_EQ(host.seed, client.seed);
    EXPECT_EQ(host.yellowArmy, client.yellowArmy);
    EXPECT_EQ(host.purpleArmy, client.purpleArmy);
    ASSERT_GE(host.turns.size(), 2u);
    EXPECT_EQ(Hashes(host), Hashes(client));
    EXPECT_EQ(Hashes(host), OnlinePair::Online(*pair.host).Messages()->TurnHashes());
    // The same inputs in the same order; only the ticks they reached each device differ.
    EXPECT_EQ(Inputs(host), Inputs(client));
    EXPECT_FALSE(host.inputs.empty());
    EXPECT_TRUE(DumpsOf(pair.hostDir.path(), "host").empty());
    EXPECT_TRUE(DumpsOf(pair.clientDir.path(), "client").empty());
    EXPECT_NE(host.outcome.find(" by "), std::string::npos) << host.outcome;

    // Each device's replay re-runs headless on its own to every hash.
    std::string error;
    const fs::path assets = game::FindAssetsDir(&error);
    for (const game::Replay* replay : {&host, &client}) {
        const auto result = game::CheckReplay(*replay, assets);
        EXPECT_TRUE(result.passed) << replay->mode << ": " << result.message << "\n" << result.diff;
        EXPECT_EQ(result.turnsChecked, static_cast<int>(replay->turns.size()));
    }
}

// A slower client opens each planning late: the host's calls wait on it and
// are applied in an Update once its planning opens, where the re-run applies
// them in the network phase of that tick. Both replays still re-run to every
// hash, each on its own.
TEST(OnlineReplay, CallsHeldForASlowerClientReRunOnBothPeers) {
    std::string error;
    const fs::path assets = game::FindAssetsDir(&error);
    for (const auto& [seed, skip] : {std::pair{42, 3}, std::pair{8, 2}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", one tick in " + std::to_string(skip) +
                     " missed");
        OnlinePair pair;
        pair.clientSkip = skip;
        std::size_t held[2] = {0, 0};
        PlayMatch(pair, seed, 0, [&] {
            for (int side = 0; side < 2; ++side) {
                FlowDriver& device = side == 0 ? *pair.host : *pair.client;
                if (const game::MatchMessages* messages = OnlinePair::Online(device).Messages()) {
                    held[side] += messages->DeferredInputs() != 0;
                }
            }
        });
        EXPECT_GT(held[0] + held[1], 0u) << "no call waited: the case is not played";
        const game::Replay host = OnlyReplay(pair.hostDir.path(), "host");
        const game::Replay client = OnlyReplay(pair.clientDir.path(), "client");
        ASSERT_GE(host.turns.size(), 2u);
        EXPECT_EQ(Hashes(host), Hashes(client));
        EXPECT_EQ(Inputs(host), Inputs(client));
        for (const game::Replay* replay : {&host, &client}) {
            const auto result = game::CheckReplay(*replay, assets);
            EXPECT_TRUE(result.passed) << replay->mode << ": " << result.message << "\n"
                                       << result.diff;
            EXPECT_EQ(result.turnsChecked, static_cast<int>(replay->turns.size()));
        }
    }
}

// The window's viewer drives the same re-run with the battle's scenery and the
// match's own buttons locked; neither may change a turn.
TEST(OnlineReplay, EachPeersReplayPlaysInTheViewerSeeksAndEndsOnEveryRecordedHash) {
    OnlinePair pair;
    PlayMatch(pair, 42);
    std::string error;
    const fs::path assets = game::FindAssetsDir(&error);
    for (const game::Replay& replay :
         {OnlyReplay(pair.hostDir.path(), "host"), OnlyReplay(pair.clientDir.path(), "client")}) {
        SCOPED_TRACE(replay.mode);
        ASSERT_GE(replay.turns.size(), 3u);
        std::string refusal;
        auto viewer = game::ReplayViewer::Open(replay, replay.mode, assets, 1280, 720, refusal);
        ASSERT_NE(viewer, nullptr) << refusal;
        viewer->SeekTurn(3);
        viewer->Frame();
        EXPECT_TRUE(viewer->Paused());
        EXPECT_EQ(viewer->Run().TurnsSettled(), 2);
        EXPECT_EQ(viewer->Run().Scene()->Recorder()->Current().turns.back().hash,
                  replay.turns[1].hash);
        viewer->SetSpeed(4);
        viewer->TogglePause();
        for (int frame = 0; frame < 100000 && !viewer->AtEnd(); ++frame) {
            viewer->Frame();
        }
        ASSERT_TRUE(viewer->AtEnd());
        EXPECT_TRUE(viewer->DifferenceLine().empty()) << viewer->DifferenceLine();
        const game::ReplayCheckResult verdict = viewer->Run().Verdict();
        EXPECT_TRUE(verdict.passed) << verdict.message << "\n" << verdict.diff;
        EXPECT_EQ(verdict.turnsChecked, static_cast<int>(replay.turns.size()));
    }
}

TEST(OnlineReplay, ADivergenceIsCaughtOnItsTurnOnBothPeersAndTheMatchGoesOn) {
    OnlinePair pair;
    constexpr int kTurn = 3;
    // Once the client's dump is down, another match takes the name its
    // replay was to have: the replay and its dump still go together.
    fs::path taken;
    PlayMatch(pair, 42, kTurn, [&] {
        if (!taken.empty()) {
            return;
        }
        const auto dumps = DumpsOf(pair.clientDir.path(), "client");
        if (!dumps.empty()) {
            const std::string name = dumps.front().filename().string();
            taken = dumps.front().parent_path() / (name.substr(0, name.find(".turn")) + ".jsonl");
            std::ofstream(taken) << game::ReplayText(game::Replay{});
        }
    });
    ASSERT_FALSE(taken.empty());
    std::string takenError;
    EXPECT_TRUE(game::ReadReplayFile(taken, takenError)) << "the other match's file is untouched";
    for (FlowDriver* device : {pair.host.get(), pair.client.get()}) {
        const bool isHost = device == pair.host.get();
        const fs::path data = isHost ? pair.hostDir.path() : pair.clientDir.path();
        const std::string mode = isHost ? "host" : "client";
        const auto dumps = DumpsOf(data, mode);
        ASSERT_EQ(dumps.size(), 1u) << data;
        // The dump is named for its own replay, which is there beside it.
        const std::string dumpName = dumps.front().filename().string();
        const fs::path own =
            data / "replays" / (dumpName.substr(0, dumpName.find(".turn")) + ".jsonl");
        std::string ownError;
        const auto ownReplay = game::ReadReplayFile(own, ownError);
        ASSERT_TRUE(ownReplay) << ownError;
        EXPECT_EQ(ownReplay->mode, mode);
        EXPECT_NE(dumps.front().filename().string().find(".turn" + std::to_string(kTurn) + "."),
                  std::string::npos)
            << dumps.front();
        std::ifstream in(dumps.front());
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first.rfind("turn " + std::to_string(kTurn) + " on the ", 0), 0u) << first;
        const game::Replay replay = OnlyReplay(data, mode);
        ASSERT_GE(replay.turns.size(), static_cast<std::size_t>(kTurn));
        EXPECT_NE(replay.outcome.find(" by "), std::string::npos);
        EXPECT_EQ(replay.outcome.find("Disconnect"), std::string::npos) << replay.outcome;
    }
    const game::Replay host = OnlyReplay(pair.hostDir.path(), "host");
    const game::Replay client = OnlyReplay(pair.clientDir.path(), "client");
    for (int t = 0; t < kTurn - 1; ++t) {
        EXPECT_EQ(host.turns[t].hash, client.turns[t].hash) << "turn " << t + 1;
    }
    EXPECT_NE(host.turns[kTurn - 1].hash, client.turns[kTurn - 1].hash);
    // Only the clocks parted.
    const auto& a = host.turns[kTurn - 1].dump;
    const auto& b = client.turns[kTurn - 1].dump;
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            differing.push_back(a[i]);
        }
    }
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].rfind("clocks ", 0), 0u) << differing[0];
}

// The player's own path: the menu's battle against the computer, some turns
// planned through the input, then Exit and Resign. The replay the match left
// re-runs headless to every hash and to the surrender.
TEST(OfflineReplay, AMenuMatchEndedByResigningReRunsToItsSurrender) {
    testsupport::TempDir dir;
    flowtest::MarkReturning(dir);
    FlowDriver::Options options;
    options.dataDir = dir.path();
    options.services.networkOverride = false;
    FlowDriver d(options);
    d.Launch();
    d.Run(1.0);
    ASSERT_TRUE(d.Click(d.Flow().Objects().menu.battleButton));
    d.Run(0.2);
    ASSERT_NE(d.Match(), nullptr);
    AddAutoplayer(d, 9);
    // Resigned while planning, as a player can.
    ASSERT_TRUE(d.Rt().RunUntil(
        [&] {
            const game::StateManager& match = d.Match()->Match();
            return match.TurnsPlayed() >= 3 && !match.TurnInProgress();
        },
        300.0));
    ASSERT_TRUE(d.Click(d.Flow().Objects().match.exitButton));
    d.Run(0.5);
    ASSERT_TRUE(d.Click("Match Screens/Exit Button/Resign/Resign Button"));
    d.Run(0.5);
    ASSERT_EQ(d.State(), State::MatchEnd);

    const game::Replay replay = OnlyReplay(dir.path(), "offline");
    EXPECT_EQ(replay.outcome, "Defeat by Surrender");
    ASSERT_GE(replay.turns.size(), 3u);
    ASSERT_FALSE(replay.inputs.empty());
    EXPECT_EQ(replay.inputs.back().input.kind, game::AppliedInput::Kind::Surrender);
    std::string error;
    const auto result = game::CheckReplay(replay, game::FindAssetsDir(&error));
    EXPECT_TRUE(result.passed) << result.message << "\n" << result.diff;
    EXPECT_EQ(result.turnsChecked, static_cast<int>(replay.turns.size()));
}

// The turn an input was planned for: the one after the last turn settled
// before it.
int TurnOf(const game::Replay& replay, const game::Replay::Input& input) {
    int turn = 1;
    for (const auto& t : replay.turns) {
        if (t.tick < input.tick) {
            turn = t.turn + 1;
        }
    }
    return turn;
}

std::optional<std::size_t> FirstInput(const game::Replay& replay,
                                      const std::function<bool(const game::Replay::Input&)>& is) {
    for (std::size_t i = 0; i < replay.inputs.size(); ++i) {
        if (is(replay.inputs[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// A first launch's battle tutorial played through its stages by presses, then
// a few turns of free play against the computer and Resign. Its replay holds
// what the script did, and re-runs headless to every hash and the surrender.
TEST(TutorialReplay, APlayedTutorialReRunsToEveryHashAndAChangedInputIsFoundOnItsTurn) {
    using Kind = game::AppliedInput::Kind;
    flowtest::TutorialRun run;
    run.Launch();
    flowtest::PlayStages(run, 0, 15, false);
    ASSERT_TRUE(run.RunUntil([&] { return run.Ui()->Ended(); }, 40.0));
    // The clock runs a while before the first free aim, so a clock started on
    // another tick shows in the turn's hash.
    run.Run(3.0);
    AddAutoplayer(*run.d, 5);
    ASSERT_TRUE(run.RunUntil(
        [&] { return run.Match().TurnsPlayed() >= 6 && !run.Match().TurnInProgress(); }, 300.0));
    ASSERT_TRUE(run.d->Click(run.d->Flow().Objects().match.exitButton));
    run.Run(0.5);
    ASSERT_TRUE(run.d->Click("Match Screens/Exit Button/Resign/Resign Button"));
    run.Run(0.5);
    ASSERT_EQ(run.d->State(), State::MatchEnd);

    const game::Replay replay = OnlyReplay(run.dir.path(), "tutorial");
    ASSERT_EQ(replay.scripted, std::optional<bool>(true));
    EXPECT_EQ(replay.outcome, "Defeat by Surrender");
    ASSERT_GE(replay.turns.size(), 6u);
    // Purple's six scripted aims are the player's kind of input, not the computer's.
    const auto scriptedAims = std::count_if(
        replay.inputs.begin(), replay.inputs.end(), [&](const game::Replay::Input& in) {
            return in.input.kind == Kind::Aim && in.input.team == game::UnitTeam::Purple &&
                   !in.input.cpu && TurnOf(replay, in) <= 3;
        });
    EXPECT_EQ(scriptedAims, 6);
    const auto handOver =
        FirstInput(replay, [](const auto& in) { return in.input.kind == Kind::CpuOn; });
    const auto letGo =
        FirstInput(replay, [](const auto& in) { return in.input.kind == Kind::TutorialEnd; });
    ASSERT_TRUE(handOver && letGo);
    EXPECT_EQ(TurnOf(replay, replay.inputs[*handOver]), 3) << "the script ends with turn 3";
    EXPECT_EQ(TurnOf(replay, replay.inputs[*letGo]), 4) << "the guide lets go as turn 4 opens";

    std::string error;
    const fs::path assets = game::FindAssetsDir(&error);
    const auto result = game::CheckReplay(replay, assets);
    EXPECT_TRUE(result.passed) << result.message << "\n" << result.diff;
    EXPECT_EQ(result.turnsChecked, static_cast<int>(replay.turns.size()));
    // The window's viewer plays it from a seek on the free turns to its end.
    std::string refusal;
    auto viewer = game::ReplayViewer::Open(replay, "tutorial", assets, 1280, 720, refusal);
    ASSERT_NE(viewer, nullptr) << refusal;
    viewer->SeekTurn(5);
    viewer->Frame();
    EXPECT_EQ(viewer->Run().TurnsChecked(), 4);
    viewer->SetSpeed(4);
    viewer->TogglePause();
    for (int frame = 0; frame < 100000 && !viewer->AtEnd(); ++frame) {
        viewer->Frame();
    }
    ASSERT_TRUE(viewer->AtEnd());
    const game::ReplayCheckResult watched = viewer->Run().Verdict();
    EXPECT_TRUE(watched.passed) << watched.message << "\n" << watched.diff;

    // One input changed: every turn before its own still matches, its own does not.
    const auto yellowAim = [&](int from, int to) {
        return FirstInput(replay, [&, from, to](const game::Replay::Input& in) {
            const int turn = TurnOf(replay, in);
            return in.input.kind == Kind::Aim && in.input.team == game::UnitTeam::Yellow &&
                   turn >= from && turn <= to;
        });
    };
    struct Change {
        const char* what;
        std::optional<std::size_t> input;
        std::function<void(game::Replay&, std::size_t)> apply;
        // Turns between the input's own and the first that shows it.
        int shownAfter = 0;
    };
    const auto retarget = [](game::Replay& r, std::size_t i) {
        std::uint8_t& target = r.inputs[i].input.second;
        target = static_cast<std::uint8_t>(target == 0 ? 1 : target - 1);
    };
    const auto later = [](game::Replay& r, std::size_t i) {
        // A second and a half: another phase of the clock's seconds too.
        r.inputs[i].tick += 90;
        std::stable_sort(r.inputs.begin(), r.inputs.end(),
                         [](const auto& a, const auto& b) { return a.tick < b.tick; });
    };
    const auto drop = [](game::Replay& r, std::size_t i) {
        r.inputs.erase(r.inputs.begin() + static_cast<std::ptrdiff_t>(i));
    };
    const std::vector<Change> changes{
        {"a scripted turn's aim sent elsewhere", yellowAim(2, 2), retarget},
        {"the guide letting go later", letGo, later},
        // Handed over as turn 3 fills: the computer's first turn is the 4th.
        {"the hand-over to the computer left out", handOver, drop, 1},
        {"a free turn's aim sent elsewhere", yellowAim(5, 6), retarget},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(change.input.has_value());
        game::Replay changed = replay;
        change.apply(changed, *change.input);
        const auto r = game::CheckReplay(changed, assets);
        EXPECT_FALSE(r.passed);
        EXPECT_FALSE(r.refused) << r.message;
        const int turn = TurnOf(replay, replay.inputs[*change.input]) + change.shownAfter;
        EXPECT_EQ(r.firstDifferingTurn, turn) << r.message;
        EXPECT_EQ(r.turnsChecked, turn - 1) << r.message;
    }

    // A tutorial replay of a build that did not record the script is refused.
    game::Replay old = replay;
    old.scripted.reset();
    const auto refused = game::CheckReplay(old, assets);
    EXPECT_TRUE(refused.refused);
    EXPECT_NE(refused.message.find("battle tutorial"), std::string::npos) << refused.message;
}

}  // namespace
