#include "game/scene/ReplayCheck.h"

#include <cstddef>
#include <optional>

#include "engine/core/Runtime.h"
#include "game/board/ArmySetup.h"
#include "game/board/GameBoard.h"
#include "game/cpu/AI.h"
#include "game/economy/Collection.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchStateDump.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ConfigChecker.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/scene/OfflineMatch.h"
#include "game/scene/ReplayRecorder.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Applies a replay's inputs on their ticks, from the place in the tick where
// the game's own players act (a component's Update).
class ReplayDriver : public engine::Component {
  public:
    void Configure(OfflineMatch& scene, const Replay& replay, bool online) {
        scene_ = scene.SelfRef<OfflineMatch>();
        replay_ = &replay;
        online_ = online;
        if (online) {
            // Online every call is applied in the network phase, the host's
            // own too (they come back to it there, a tick after it sent
            // them), but for a call held while a play-out ran: a device
            // applies that in its Update, once planning is open. Planning
            // opens in the play-out's routine, after the Updates, so it is
            // open from the next network phase on, and between that phase and
            // the Update nothing changes the match (the players' own calls
            // only go out). Applied in the network phase, it finds the match
            // as the device did.
            auto self = SelfRef<ReplayDriver>();
            phase_ = engine::ScopedSubscription(GetRuntime().NetworkPhase().Subscribe([self] {
                if (ReplayDriver* driver = self.Get()) {
                    driver->ApplyDue();
                }
            }));
        }
    }

  protected:
    void Update() override {
        if (!online_) {
            ApplyDue();
        }
    }

  private:
    void ApplyDue() {
        OfflineMatch* scene = scene_.Get();
        if (scene == nullptr || replay_ == nullptr) {
            return;
        }
        StateManager& match = scene->Match();
        const std::uint64_t now = GetRuntime().Time().FrameCount();
        const std::uint64_t tick = now >= match.StartFrame() ? now - match.StartFrame() : 0;
        while (next_ < replay_->inputs.size() && replay_->inputs[next_].tick <= tick) {
            Apply(*scene, match, replay_->inputs[next_++].input);
        }
    }

    void Apply(OfflineMatch& scene, StateManager& match, const AppliedInput& in) {
        if (in.cpu) {
            // The computer draws the same choice again from the match stream.
            return;
        }
        switch (in.kind) {
            case AppliedInput::Kind::Aim:
                match.SetTrigger(in.first, in.second);
                return;
            case AppliedInput::Kind::Undo:
                match.CancelActionLocally(in.first);
                return;
            case AppliedInput::Kind::Pass:
                if (online_) {
                    match.RpcPlayOutTurn(in.team);
                } else {
                    match.PassTurn();
                }
                return;
            case AppliedInput::Kind::WakeUp:
                match.WakeUp(false);
                return;
            case AppliedInput::Kind::Barrier:
                match.RpcSyncHealth(in.first != 0);
                return;
            case AppliedInput::Kind::End:
                match.EndMatch(in.team, static_cast<StateManager::WinCondition>(in.first));
                return;
            case AppliedInput::Kind::CpuPlay:
                match.PlayCpuTurn();
                return;
            case AppliedInput::Kind::Surrender:
                match.EndMatch(in.team, StateManager::WinCondition::Surrender);
                return;
            case AppliedInput::Kind::Empty:
                match.AddEmptyCpuAction();
                return;
            case AppliedInput::Kind::CpuOn:
                if (scene.HasCpu()) {
                    scene.Cpu().SetEnabled(true);
                }
                return;
            case AppliedInput::Kind::TutorialEnd:
                scene.Board().TutorialInProgress = false;
                match.TutorialKeepAlive();
                return;
        }
    }

    engine::Ref<OfflineMatch> scene_;
    const Replay* replay_ = nullptr;
    std::size_t next_ = 0;
    bool online_ = false;
    engine::ScopedSubscription phase_;
};

// An online match's sending side, silent: every call the match made and took
// is in the replay as the input it became, and comes from there.
class SilentNetwork : public IMatchNetwork {
  public:
    explicit SilentNetwork(MatchRole role) : role_(role) {}
    MatchRole Role() const override { return role_; }
    void SendTrigger(std::uint8_t, std::uint8_t) override {}
    void SendCancelAction(std::uint8_t) override {}
    void SendPlayOutTurn(UnitTeam) override {}
    void SendSyncHealth() override {}
    void SendWakeUp() override {}

  private:
    MatchRole role_;
};

// Starts the match from inside a tick, as a menu button does.
class ReplayStarter : public engine::Component {
  public:
    std::function<void()> start;

  protected:
    void Update() override {
        if (auto run = std::exchange(start, {})) {
            run();
        }
    }
};

std::string SkillsText(const std::vector<Skill>& skills) {
    std::string text;
    for (const Skill& s : skills) {
        text +=
            (text.empty() ? "" : " ") + std::to_string(s.skillType) + ":" + std::to_string(s.rank);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

ReplayCheckResult CheckReplay(const Replay& replay, const std::filesystem::path& assetsDir) {
    ReplayCheckResult result;
    const auto refuse = [&](std::string why) {
        result.refused = true;
        result.message = std::move(why);
        return result;
    };
    if (replay.gameVersion != ConfigChecker::CurrentVersionNumber) {
        return refuse("The replay was made by version " + replay.gameVersion +
                      " of the game and this is version " + ConfigChecker::CurrentVersionNumber +
                      "; it is not re-run.");
    }
    const bool tutorial = replay.mode == "tutorial";
    if (tutorial && !replay.scripted) {
        return refuse(
            "The replay is of the battle tutorial, from a build that did not record what its "
            "script did; it is not re-run.");
    }
    const bool online = replay.mode == "host" || replay.mode == "client";

    // Made before the Runtime, so it outlives the match object that asks it
    // for its role until the very end.
    SilentNetwork network(replay.mode == "client" ? MatchRole::Client : MatchRole::Host);
    engine::RuntimeOptions options;
    options.stderrLevel = engine::Log::Level::Error;
    engine::Runtime rt(options);
    if (Definitions::Load(rt, assetsDir) == nullptr) {
        return refuse("The content in " + assetsDir.string() + " has errors.");
    }
    const std::string digest = rt.Services().Get<Definitions>().contentDigest;
    if (digest != replay.contentDigest) {
        return refuse("The replay was made with content " + replay.contentDigest +
                      " and this content is " + digest + "; it is not re-run.");
    }

    auto& store = CloudSaver::Of(rt);
    auto& collection = Collection::Of(rt);
    store.Initialize({nullptr, nullptr});
    collection.Initialize();
    collection.SetMyCollection();
    ArmySlots yellow{};
    for (std::size_t i = 0; i < yellow.size(); ++i) {
        const std::string& name = replay.yellowArmy[i];
        if (name.empty()) {
            continue;
        }
        yellow[i] = collection.FindUnit(name);
        if (yellow[i] == nullptr) {
            return refuse("The replay's Yellow slot " + std::to_string(i + 1) + " holds \"" + name +
                          "\", which this content does not have.");
        }
    }
    // The player's level and skills as the set-up read them.
    PlayerLevel::Of(rt).SetCurrentLevel(replay.playerLevel);
    SavePlayerSkills(rt.Prefs(), replay.yellowSkills);
    rt.Prefs().SetString(kSavedSkillsCpuKey, SkillsToJson(replay.purpleSkills));

    OfflineMatch* scene = nullptr;
    GameBoard* stage = nullptr;
    engine::ScopedSubscription turns;
    std::optional<ReplayCheckResult> failure;
    const auto fail = [&](int turn, std::string message, std::string diff = {}) {
        ReplayCheckResult f;
        f.firstDifferingTurn = turn;
        f.message = std::move(message);
        f.diff = std::move(diff);
        failure = std::move(f);
    };
    const auto onTurn = [&](const Replay::Turn& turn) {
        if (failure) {
            return;
        }
        const auto index = static_cast<std::size_t>(turn.turn - 1);
        if (index >= replay.turns.size()) {
            fail(turn.turn, "Turn " + std::to_string(turn.turn) +
                                " came in the re-run, but the replay ends after turn " +
                                std::to_string(replay.turns.size()) + ".");
            return;
        }
        const Replay::Turn& recorded = replay.turns[index];
        if (recorded.hash != turn.hash) {
            fail(turn.turn,
                 "Turn " + std::to_string(turn.turn) + " differs: recorded hash " +
                     HashText(recorded.hash) + ", re-run " + HashText(turn.hash) + ".",
                 DumpDiff(recorded.dump, turn.dump));
            return;
        }
        ++result.turnsChecked;
    };
    ArmySlots purple{};
    if (online) {
        for (std::size_t i = 0; i < purple.size() && i < replay.purpleArmy.size(); ++i) {
            const std::string& name = replay.purpleArmy[i];
            purple[i] = name.empty() ? nullptr : collection.FindUnit(name);
            if (!name.empty() && purple[i] == nullptr) {
                return refuse("The replay's Purple slot " + std::to_string(i + 1) + " holds \"" +
                              name + "\", which this content does not have.");
            }
        }
    }
    const auto beginOnline = [&](engine::Runtime& r) {
        r.Time().Restore(replay.startClock);
        // As the online play sets a match up: the side, the grid, the player
        // object, both armies by slot, then the start on the host's seed.
        stage->Side().MyTeam = replay.mode == "client" ? UnitTeam::Purple : UnitTeam::Yellow;
        stage->CreateGrid();
        auto* match = r.Instantiate(StateManager::kTemplateName).GetComponent<StateManager>();
        match->SetNetwork(&network);
        scene = &OfflineMatch::BeginNetworked(*stage, *match, yellow, purple);
        scene->Input().SetInputEnabled(true);
        stage->EnterState(GameBoard::GameState::PlayOnline);
        match->Init(replay.seed);
        match->InitActionBar();
        r.CreateObject("Replay Driver")
            .AddComponent<ReplayDriver>()
            .Configure(*scene, replay, true);
        turns = engine::ScopedSubscription(scene->Recorder()->TurnRecorded().Subscribe(onTurn));
    };
    const auto begin = [&](engine::Runtime& r) {
        if (online) {
            beginOnline(r);
            return;
        }
        r.Rng().SetState(replay.setupStream);
        r.Time().Restore(replay.startClock);
        // The tutorial's script leads from the set-up: the board knows, and
        // the computer waits until the recorded hand-over. Its guide and
        // scripted side are not built: what they did is in the inputs.
        const bool scripted = tutorial && *replay.scripted;
        stage->TutorialInProgress = scripted;
        scene = &OfflineMatch::Begin(*stage, replay.seed, tutorial, nullptr, false, &yellow);
        if (scripted) {
            scene->Cpu().SetEnabled(false);
        }
        r.CreateObject("Replay Driver")
            .AddComponent<ReplayDriver>()
            .Configure(*scene, replay, false);
        turns = engine::ScopedSubscription(scene->Recorder()->TurnRecorded().Subscribe(onTurn));
        // The set-up must come out as recorded, or no turn can.
        const Replay& now = scene->Recorder()->Current();
        if (now.purpleArmy != replay.purpleArmy || now.yellowSkills != replay.yellowSkills ||
            now.purpleSkills != replay.purpleSkills) {
            std::string names;
            for (const std::string& name : now.purpleArmy) {
                names += (names.empty() ? "" : ", ") + name;
            }
            fail(0, "The set-up differs from the recorded one: Purple army " + names + ", skills " +
                        SkillsText(now.yellowSkills) + " / " + SkillsText(now.purpleSkills) + ".");
        }
    };
    rt.RegisterScene("Game Board", [&](engine::Runtime& r) {
        stage = &OfflineMatch::BuildStage(r);
        if (replay.startedInTick || online) {
            r.CreateObject("Replay Starter").AddComponent<ReplayStarter>().start = [&r, &begin] {
                begin(r);
            };
        } else {
            begin(r);
        }
    });
    rt.LoadScene("Game Board");
    // Room past the recorded end for a re-run that plays on longer.
    const std::uint64_t limit = replay.endTick + 1200;
    for (std::uint64_t n = 0; !failure && n < limit + 2; ++n) {
        if (scene != nullptr) {
            const StateManager& match = scene->Match();
            const std::uint64_t now = rt.Time().FrameCount();
            if (scene->Ended() || now - match.StartFrame() > limit) {
                break;
            }
        }
        rt.Tick();
    }
    if (failure) {
        failure->turnsChecked = result.turnsChecked;
        return *failure;
    }
    if (scene == nullptr) {
        return refuse("The match of the replay could not be set up.");
    }
    const auto checked = static_cast<std::size_t>(result.turnsChecked);
    if (checked < replay.turns.size()) {
        const Replay::Turn& missing = replay.turns[checked];
        result.firstDifferingTurn = missing.turn;
        result.message = "Turn " + std::to_string(missing.turn) +
                         " never settled in the re-run, which " +
                         (scene->Ended() ? "ended " + scene->Outcome() : "did not end") + ".";
        result.diff = DumpDiff(missing.dump, MatchStateDump(scene->Board(), scene->Match()));
        return result;
    }
    if (replay.outcome != "left unfinished" &&
        (!scene->Ended() || scene->Outcome() != replay.outcome)) {
        result.firstDifferingTurn = static_cast<int>(replay.turns.size()) + 1;
        result.message = "Every turn matched, but the re-run " +
                         (scene->Ended() ? "ended " + scene->Outcome() : "did not end") +
                         " where the replay recorded " + replay.outcome + ".";
        return result;
    }
    result.passed = true;
    result.message = "All " + std::to_string(result.turnsChecked) +
                     " turns re-computed to their recorded hashes (" + replay.outcome + ").";
    return result;
}

}  // namespace game
