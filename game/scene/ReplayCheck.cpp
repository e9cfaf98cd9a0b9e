#include "game/scene/ReplayCheck.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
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
#include "game/scene/Doodads.h"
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

std::unique_ptr<ReplayRun> ReplayRun::Start(const Replay& replay,
                                            const std::filesystem::path& assetsDir,
                                            const Options& options, ReplayCheckResult& refusal) {
    const auto refuse = [&](std::string why) {
        refusal = {};
        refusal.refused = true;
        refusal.message = std::move(why);
        return nullptr;
    };
    if (replay.gameVersion != ConfigChecker::CurrentVersionNumber) {
        return refuse("The replay was made by version " + replay.gameVersion +
                      " of the game and this is version " + ConfigChecker::CurrentVersionNumber +
                      "; it is not re-run.");
    }
    if (replay.mode == "tutorial" && !replay.scripted) {
        return refuse(
            "The replay is of the battle tutorial, from a build that did not record what its "
            "script did; it is not re-run.");
    }
    std::unique_ptr<ReplayRun> run(new ReplayRun());
    run->replay_ = replay;
    run->options_ = options;
    run->online_ = replay.mode == "host" || replay.mode == "client";
    // Room past the recorded end for a re-run that plays on longer. Between
    // two lines of a match at most one player's clock runs out, so an end
    // line further past the last input or turn than that is not waited for:
    // a file claiming a later end would otherwise hold the check for days.
    std::uint64_t last = 0;
    if (!replay.inputs.empty()) {
        last = replay.inputs.back().tick;
    }
    if (!replay.turns.empty()) {
        last = std::max(last, replay.turns.back().tick);
    }
    constexpr auto kClockTicks =
        static_cast<std::uint64_t>(StateManager::MatchLength / engine::Clock::kTickSeconds);
    run->limit_ = std::min(replay.endTick, last + 2 * kClockTicks) + 1200;
    run->network_ = std::make_unique<SilentNetwork>(replay.mode == "client" ? MatchRole::Client
                                                                            : MatchRole::Host);
    engine::RuntimeOptions runtimeOptions;
    runtimeOptions.stderrLevel = options.stderrLevel;
    runtimeOptions.screenWidth = options.screenWidth;
    runtimeOptions.screenHeight = options.screenHeight;
    // A run without scenery is never drawn: a check, not the viewer.
    runtimeOptions.headless = !options.scenery;
    run->rt_ = std::make_unique<engine::Runtime>(runtimeOptions);
    engine::Runtime& rt = *run->rt_;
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
    for (std::size_t i = 0; i < run->yellow_.size(); ++i) {
        const std::string& name = replay.yellowArmy[i];
        if (name.empty()) {
            continue;
        }
        run->yellow_[i] = collection.FindUnit(name);
        if (run->yellow_[i] == nullptr) {
            return refuse("The replay's Yellow slot " + std::to_string(i + 1) + " holds \"" + name +
                          "\", which this content does not have.");
        }
    }
    if (run->online_ || replay.purpleBySlot) {
        for (std::size_t i = 0; i < run->purple_.size() && i < replay.purpleArmy.size(); ++i) {
            const std::string& name = replay.purpleArmy[i];
            run->purple_[i] = name.empty() ? nullptr : collection.FindUnit(name);
            if (!name.empty() && run->purple_[i] == nullptr) {
                return refuse("The replay's Purple slot " + std::to_string(i + 1) + " holds \"" +
                              name + "\", which this content does not have.");
            }
        }
    }
    // The player's level and skills as the set-up read them.
    PlayerLevel::Of(rt).SetCurrentLevel(replay.playerLevel);
    SavePlayerSkills(rt.Prefs(), replay.yellowSkills);
    rt.Prefs().SetString(kSavedSkillsCpuKey, SkillsToJson(replay.purpleSkills));

    ReplayRun* self = run.get();
    rt.RegisterScene("Game Board", [self](engine::Runtime& r) {
        self->stage_ = &OfflineMatch::BuildStage(r);
        if (self->options_.scenery) {
            r.Find(OfflineMatch::LightName)->AddComponent<engine::Light>();
        }
        if (self->options_.lockMatchControls) {
            // As the game's scene lays them out: the selected unit's panel,
            // then the match displays over it.
            r.CreateObject(OfflineMatch::SelectionHolderName);
            auto& root = r.CreateObject("Match Screens");
            root.AddComponent<engine::CanvasGroup>().SetInteractable(false);
            self->screens_ = BuildMatchScreens(r, &root);
            // The player's own buttons dimmed, so none looks pressable.
            const MatchScreens& screens = self->screens_;
            engine::SceneObject* pass = nullptr;
            if (PlayerPanel* local = screens.localPanel.Get();
                local != nullptr && local->PassTurnButton() != nullptr) {
                pass = &local->PassTurnButton()->Object();
            }
            engine::SceneObject* undo = nullptr;
            if (ActionBar* bar = screens.actionBar.Get(); bar != nullptr && bar->undoButton) {
                undo = &bar->undoButton->Object();
            }
            for (engine::SceneObject* button : {pass, undo, screens.exitButton.Get()}) {
                if (button != nullptr) {
                    button->AddComponent<engine::CanvasGroup>().SetAlpha(0.35f);
                }
            }
        }
        if (self->options_.scenery) {
            BuildDoodads(r, *self->stage_);
            BuildWaterStrip(r);
        }
        if (self->replay_.startedInTick || self->online_) {
            r.CreateObject("Replay Starter").AddComponent<ReplayStarter>().start = [self, &r] {
                self->Begin(r);
            };
        } else {
            self->Begin(r);
        }
    });
    rt.LoadScene("Game Board");
    return run;
}

ReplayRun::~ReplayRun() {
    // The match goes before the network it asks for its role.
    turns_ = {};
    rt_.reset();
}

void ReplayRun::Begin(engine::Runtime& r) {
    const MatchScreens* screens = options_.lockMatchControls ? &screens_ : nullptr;
    if (online_) {
        BeginOnline(r);
        return;
    }
    r.Rng().SetState(replay_.setupStream);
    r.Time().Restore(replay_.startClock);
    // The tutorial's script leads from the set-up: the board knows, and the
    // computer waits until the recorded hand-over. Its guide and scripted
    // side are not built: what they did is in the inputs.
    const bool tutorial = replay_.mode == "tutorial";
    const bool scripted = tutorial && replay_.scripted.value_or(false);
    stage_->TutorialInProgress = scripted;
    scene_ = &OfflineMatch::Begin(*stage_, replay_.seed, tutorial, screens, false, &yellow_,
                                  replay_.purpleBySlot ? &purple_ : nullptr);
    if (scripted) {
        scene_->Cpu().SetEnabled(false);
    }
    r.CreateObject("Replay Driver").AddComponent<ReplayDriver>().Configure(*scene_, replay_, false);
    turns_ = engine::ScopedSubscription(scene_->Recorder()->TurnRecorded().Subscribe(
        [this](const Replay::Turn& turn) { OnTurn(turn); }));
    // The set-up must come out as recorded, or no turn can.
    const Replay& now = scene_->Recorder()->Current();
    if (now.purpleArmy != replay_.purpleArmy || now.yellowSkills != replay_.yellowSkills ||
        now.purpleSkills != replay_.purpleSkills) {
        std::string names;
        for (const std::string& name : now.purpleArmy) {
            names += (names.empty() ? "" : ", ") + name;
        }
        Differs(0, "The set-up differs from the recorded one: Purple army " + names + ", skills " +
                       SkillsText(now.yellowSkills) + " / " + SkillsText(now.purpleSkills) + ".");
    }
}

void ReplayRun::BeginOnline(engine::Runtime& r) {
    r.Time().Restore(replay_.startClock);
    // As the online play sets a match up: the side, the grid, the player
    // object, both armies by slot, then the start on the host's seed.
    stage_->Side().MyTeam = replay_.mode == "client" ? UnitTeam::Purple : UnitTeam::Yellow;
    stage_->CreateGrid();
    auto* match = r.Instantiate(StateManager::kTemplateName).GetComponent<StateManager>();
    match->SetNetwork(network_.get());
    scene_ = &OfflineMatch::BeginNetworked(*stage_, *match, yellow_, purple_,
                                           options_.lockMatchControls ? &screens_ : nullptr);
    scene_->Input().SetInputEnabled(true);
    stage_->EnterState(GameBoard::GameState::PlayOnline);
    match->Init(replay_.seed);
    match->InitActionBar();
    r.CreateObject("Replay Driver").AddComponent<ReplayDriver>().Configure(*scene_, replay_, true);
    turns_ = engine::ScopedSubscription(scene_->Recorder()->TurnRecorded().Subscribe(
        [this](const Replay::Turn& turn) { OnTurn(turn); }));
}

void ReplayRun::Differs(int turn, std::string message, std::string diff) {
    if (difference_) {
        return;
    }
    ReplayCheckResult f;
    f.firstDifferingTurn = turn;
    f.message = std::move(message);
    f.diff = std::move(diff);
    difference_ = std::move(f);
}

void ReplayRun::OnTurn(const Replay::Turn& turn) {
    ++settled_;
    const auto index = static_cast<std::size_t>(turn.turn - 1);
    bool same = false;
    if (index >= replay_.turns.size()) {
        Differs(turn.turn, "Turn " + std::to_string(turn.turn) +
                               " came in the re-run, but the replay ends after turn " +
                               std::to_string(replay_.turns.size()) + ".");
    } else if (const Replay::Turn& recorded = replay_.turns[index]; recorded.hash != turn.hash) {
        Differs(turn.turn,
                "Turn " + std::to_string(turn.turn) + " differs: recorded hash " +
                    HashText(recorded.hash) + ", re-run " + HashText(turn.hash) + ".",
                DumpDiff(recorded.dump, turn.dump));
    } else {
        same = true;
        if (!difference_) {
            ++checked_;
        }
    }
    turnChecked_.Raise(turn.turn, same);
}

void ReplayRun::Tick() {
    ++ticks_;
    rt_->Tick();
}

bool ReplayRun::Over() const {
    const std::uint64_t limit = limit_;
    if (scene_ == nullptr) {
        return ticks_ >= limit + 2;
    }
    const std::uint64_t now = rt_->Time().FrameCount();
    return scene_->Ended() || now - scene_->Match().StartFrame() > limit || ticks_ >= limit + 2;
}

ReplayCheckResult ReplayRun::Verdict() const {
    if (difference_) {
        ReplayCheckResult failure = *difference_;
        failure.turnsChecked = checked_;
        return failure;
    }
    ReplayCheckResult result;
    result.turnsChecked = checked_;
    if (scene_ == nullptr) {
        result.refused = true;
        result.message = "The match of the replay could not be set up.";
        return result;
    }
    const auto checked = static_cast<std::size_t>(checked_);
    if (checked < replay_.turns.size()) {
        const Replay::Turn& missing = replay_.turns[checked];
        result.firstDifferingTurn = missing.turn;
        result.message = "Turn " + std::to_string(missing.turn) +
                         " never settled in the re-run, which " +
                         (scene_->Ended() ? "ended " + scene_->Outcome() : "did not end") + ".";
        result.diff = DumpDiff(missing.dump, MatchStateDump(scene_->Board(), scene_->Match()));
        return result;
    }
    if (replay_.outcome != "left unfinished" &&
        (!scene_->Ended() || scene_->Outcome() != replay_.outcome)) {
        result.firstDifferingTurn = static_cast<int>(replay_.turns.size()) + 1;
        result.message = "Every turn matched, but the re-run " +
                         (scene_->Ended() ? "ended " + scene_->Outcome() : "did not end") +
                         " where the replay recorded " + replay_.outcome + ".";
        return result;
    }
    result.passed = true;
    result.message = "All " + std::to_string(checked_) +
                     " turns re-computed to their recorded hashes (" + replay_.outcome + ").";
    return result;
}

ReplayCheckResult CheckReplay(const Replay& replay, const std::filesystem::path& assetsDir) {
    ReplayCheckResult refusal;
    const std::unique_ptr<ReplayRun> run =
        ReplayRun::Start(replay, assetsDir, ReplayRun::Options{}, refusal);
    if (run == nullptr) {
        return refusal;
    }
    while (!run->Over() && !run->Difference()) {
        run->Tick();
    }
    return run->Verdict();
}

}  // namespace game
