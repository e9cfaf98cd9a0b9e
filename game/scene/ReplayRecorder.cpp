/*
 * Turns a running match into a replay that can be played again. Attach copies the set-up, then
 * handlers append each applied input and the hash and dump of each settled turn to one Replay,
 * stamped with ticks counted from the match's start frame. That start must be known before a tick
 * means anything, so the handlers call TakeStart first. Finish takes effect once, at the match's
 * end or at the recorder's destruction, and writes the file. Dumps of diverged turns are written
 * during the match under the same stem, by which PruneReplays later finds and removes them with
 * their replay.
 */
#include "game/scene/ReplayRecorder.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/platform/Files.h"
#include "game/board/ArmySetup.h"
#include "game/board/GameBoard.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchStateDump.h"
#include "game/presentation/ConfigChecker.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/StateManager.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

ReplaySettings& ReplaySettings::Of(engine::Runtime& rt) {
    auto& services = rt.Services();
    if (auto* settings = services.Find<ReplaySettings>()) {
        return *settings;
    }
    return services.Emplace<ReplaySettings>();
}

// A folder that was set wins even when it is an empty path. An empty result means nothing is
// written: both WriteDivergence and Finish return on it.
std::filesystem::path ReplaySettings::Folder(const engine::Runtime& rt) const {
    if (folderSet) {
        return folder;
    }
    const auto& dataDir = rt.Options().dataDir;
    return dataDir.empty() ? std::filesystem::path{} : dataDir / "replays";
}

ReplayRecorder& ReplayRecorder::Attach(OfflineMatch& scene, const std::string& mode,
                                       engine::Random::State setupStream, bool startedInTick) {
    engine::Runtime& rt = scene.Board().GetRuntime();
    auto& recorder = rt.CreateObject("Replay Recorder").AddComponent<ReplayRecorder>();
    // Kept as references that can come up empty, because the recorder lives on an object of its
    // own; users test Get() for null each time.
    recorder.scene_ = scene.SelfRef<OfflineMatch>();
    recorder.match_ = scene.Match().SelfRef<StateManager>();
    // Takes effect only if the match already has its seed. Otherwise the first Update, Record or
    // Settle after the start picks it up.
    recorder.TakeStart();
    recorder.startedInTick_ = startedInTick;
    Replay& r = recorder.replay_;
    r.gameVersion = ConfigChecker::CurrentVersionNumber;
    if (const auto* definitions = rt.Services().Find<Definitions>()) {
        r.contentDigest = definitions->contentDigest;
    }
    r.mode = mode;
    r.setupStream = setupStream;
    r.startedInTick = startedInTick;
    if (mode == "tutorial") {
        // The script's guide and opponent come on as the match starts; the
        // board's flag says they will.
        r.scripted = scene.Board().TutorialInProgress;
    }
    r.playerLevel = PlayerLevel::Of(rt).CurrentLevel();
    const ArmySetup* setup = scene.Setup();
    if (setup != nullptr) {
        for (std::size_t i = 0; i < r.yellowArmy.size(); ++i) {
            const Unit* unit = setup->YellowTeam[i];
            // An empty slot is written as an empty name, so index i stays slot i.
            r.yellowArmy[i] = unit != nullptr ? unit->Name() : "";
        }
    }
    BoardRegistry& registry = scene.Board().Registry();
    // A set-up whose purple slots are all empty counts as no given army, and the units on the
    // board are listed instead.
    const bool slotted =
        setup != nullptr && std::any_of(setup->PurpleTeam.begin(), setup->PurpleTeam.end(),
                                        [](const Unit* unit) { return unit != nullptr; });
    if (slotted) {
        // Online both armies come by slot, an empty slot included; offline
        // only an army the match was given does.
        r.purpleBySlot = mode == "offline";
        for (const Unit* unit : setup->PurpleTeam) {
            r.purpleArmy.push_back(unit != nullptr ? unit->Name() : "");
        }
    } else {
        // The computer's army is drawn; its units in board order.
        for (const UnitEntity* unit : registry.AllUnits()) {
            if (unit != nullptr && unit->Team() == UnitTeam::Purple && unit->Unit() != nullptr &&
                r.purpleArmy.size() < Replay::kMaxPurpleUnits) {
                r.purpleArmy.push_back(unit->Unit()->Name());
            }
        }
    }
    r.yellowSkills = registry.YellowSkills();
    r.purpleSkills = registry.PurpleSkills();
    StateManager& match = scene.Match();
    ReplayRecorder* self = &recorder;
    // The handlers hold a bare pointer to the recorder. The subscriptions are therefore members,
    // and Finish, which OnDestroy also calls, drops them.
    recorder.inputs_ = engine::ScopedSubscription(
        match.InputApplied().Subscribe([self](const AppliedInput& in) { self->Record(in); }));
    recorder.turns_ =
        engine::ScopedSubscription(match.TurnSettled().Subscribe([self] { self->Settle(); }));
    if (auto* messages = match.Object().GetComponent<MatchMessages>()) {
        recorder.divergences_ = engine::ScopedSubscription(messages->TurnDiverged().Subscribe(
            [self](int turn, std::uint64_t mine, std::uint64_t theirs) {
                self->WriteDivergence(turn, mine, theirs);
            }));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The time leads so that PruneReplays can order files by age. The mode must be one of the
    // words RecorderReplayStem knows, or the file is not recognised as the recorder's and is never
    // pruned.
    recorder.stem_ = std::to_string(ms) + "-" + mode;
    return recorder;
}

// The first seed seen sticks, together with its start frame and clock; later calls change nothing.
// While the match has no seed, this does nothing and can be called again.
void ReplayRecorder::TakeStart() {
    if (seed_) {
        return;
    }
    if (const StateManager* match = match_.Get(); match != nullptr && match->Seed()) {
        seed_ = match->Seed();
        startFrame_ = match->StartFrame();
        replay_.startClock = match->StartClock();
    }
}

std::uint64_t ReplayRecorder::Tick() const {
    const std::uint64_t now = GetRuntime().Time().FrameCount();
    // The subtraction is unsigned, so a frame before the start is held at 0 instead of wrapping.
    // With a start at frame 100, frame 130 is tick 30 and frame 99 is tick 0.
    return now >= startFrame_ ? now - startFrame_ : 0;
}

void ReplayRecorder::Record(const AppliedInput& input) {
    TakeStart();
    // Inputs stop at half of kMaxLines and turns at a quarter, so the two counts together stay
    // within three quarters of it. Past the cap the match goes on and later inputs are left out.
    if (finished_ || replay_.inputs.size() >= Replay::kMaxLines / 2) {
        return;
    }
    replay_.inputs.push_back(Replay::Input{Tick(), input});
}

void ReplayRecorder::Settle() {
    TakeStart();
    OfflineMatch* scene = scene_.Get();
    StateManager* live = match_.Get();
    if (finished_ || scene == nullptr || live == nullptr ||
        replay_.turns.size() >= Replay::kMaxLines / 4) {
        return;
    }
    StateManager& match = *live;
    Replay::Turn turn;
    turn.tick = Tick();
    // Turns are numbered by their place in the list, from 1. WriteDivergence relies on this when
    // it looks up turn N at index N - 1.
    turn.turn = static_cast<int>(replay_.turns.size()) + 1;
    turn.hash = MatchStateHash(scene->Board(), match);
    turn.dump = MatchStateDump(scene->Board(), match);
    replay_.turns.push_back(turn);
    turnRecorded_.Raise(replay_.turns.back());
}

void ReplayRecorder::WriteDivergence(int turn, std::uint64_t mine, std::uint64_t theirs) {
    engine::Runtime& rt = GetRuntime();
    const std::filesystem::path folder = ReplaySettings::Of(rt).Folder(rt);
    const auto index = static_cast<std::size_t>(turn - 1);
    // For turn 0 the index has wrapped to a huge value; nothing is read with it before this test
    // turns it away.
    if (folder.empty() || turn < 1 || index >= replay_.turns.size()) {
        return;
    }
    std::string text = "turn " + std::to_string(turn) + " on the " + replay_.mode +
                       ": state hash here " + HashText(mine) + ", on the other peer " +
                       HashText(theirs) + "\n";
    for (const std::string& line : replay_.turns[index].dump) {
        text += line + "\n";
    }
    // This fixes the replay's name before the replay itself is written. Turn 3 of
    // 5000-host-42.jsonl gives 5000-host-42.turn3.dump.txt.
    const std::filesystem::path replay = ReplayPath(folder);
    const std::filesystem::path path =
        folder / (replay.stem().string() + ".turn" + std::to_string(turn) + ".dump.txt");
    std::string error;
    if (!engine::WriteFileAtomic(path, text, &error)) {
        rt.Logger().Error("The state dump of turn " + std::to_string(turn) +
                          " could not be written: " + error);
        return;
    }
    // Only dumps that were really written are listed, for Finish to rename if the replay's name
    // has to change.
    dumps_.push_back(path);
}

std::filesystem::path ReplayRecorder::ReplayPath(const std::filesystem::path& folder) {
    if (path_.empty()) {
        // Chosen once, so the dumps written during the match and the replay
        // written at its end carry the same name.
        const std::string stem = stem_ + "-" + std::to_string(seed_.value_or(0));
        path_ = folder / (stem + ".jsonl");
        std::error_code ec;
        // If 5000-host-42.jsonl is taken, -2 is tried, then -3 and so on. A failed look-up counts
        // as a free name and ends the search.
        for (int n = 2; std::filesystem::exists(path_, ec); ++n) {
            path_ = folder / (stem + "-" + std::to_string(n) + ".jsonl");
        }
    }
    return path_;
}

namespace {

// Takes 1 to `most` digits at `at`, or none.
bool Digits(std::string_view text, std::size_t& at, std::size_t most) {
    std::size_t n = 0;
    while (at + n < text.size() && n < most && text[at + n] >= '0' && text[at + n] <= '9') {
        ++n;
    }
    // A run longer than `most` is refused whole, not cut short: with `most` 2, "123" fails and
    // `at` stays where it was.
    if (n == 0 || (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')) {
        return false;
    }
    at += n;
    return true;
}

// Moves `at` only on a match, so a caller can try one word after another from the same place.
bool Literal(std::string_view text, std::size_t& at, std::string_view word) {
    if (text.substr(at, word.size()) != word) {
        return false;
    }
    at += word.size();
    return true;
}

}  // namespace

// Accepts a name only if the whole of it fits the recorder's pattern, and returns the part that a
// replay and its dumps share. "5000-host--42-2.turn3.dump.txt" reads as time 5000, host, seed -42,
// repeat 2, and gives "5000-host--42-2".
std::optional<std::string> RecorderReplayStem(const std::string& fileName) {
    // time-mode-seed, a repeat's -n after it, then .jsonl or .turnN.dump.txt
    const std::string_view name = fileName;
    std::size_t at = 0;
    if (!Digits(name, at, 20) || !Literal(name, at, "-")) {
        return std::nullopt;
    }
    bool mode = false;
    for (const std::string_view word : {"offline", "tutorial", "host", "client"}) {
        if (Literal(name, at, word)) {
            mode = true;
            break;
        }
    }
    if (!mode || !Literal(name, at, "-")) {
        return std::nullopt;
    }
    Literal(name, at, "-");  // a negative seed
    if (!Digits(name, at, 11)) {
        return std::nullopt;
    }
    std::size_t stemEnd = at;
    // Tried on a copy of the position, so a "-" without digits after it leaves the stem ending at
    // the seed.
    if (std::size_t repeat = at; Literal(name, repeat, "-") && Digits(name, repeat, 9)) {
        stemEnd = repeat;
    }
    std::size_t rest = stemEnd;
    // The size test refuses anything after the ending, such as "5000-host-42.jsonl.bak".
    const bool replay = Literal(name, rest, ".jsonl") && rest == name.size();
    rest = stemEnd;
    const bool dump = Literal(name, rest, ".turn") && Digits(name, rest, 9) &&
                      Literal(name, rest, ".dump.txt") && rest == name.size();
    if (!replay && !dump) {
        return std::nullopt;
    }
    return std::string(name.substr(0, stemEnd));
}

// Expects `keep` to be at least 1, since the replay at `keepPath` takes one of the places; Finish
// does not call it with 0.
void PruneReplays(const std::filesystem::path& folder, const std::filesystem::path& keepPath,
                  std::size_t keep) {
    // Only the files this recorder writes are counted and dropped: a player's
    // own files in the folder are theirs, and the replay just written stays.
    struct Owned {
        std::uint64_t time = 0;
        std::string stem;
    };
    std::vector<Owned> replays;
    std::vector<std::filesystem::path> dumps;
    const std::string kept = keepPath.stem().string();
    std::error_code ec;
    // Errors come back in `ec` instead of being thrown. A folder that cannot be opened yields no
    // files, and a listing that breaks off leaves only those found so far to be pruned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto stem = RecorderReplayStem(name);
        if (!stem || !it->is_regular_file(ec)) {
            continue;
        }
        if (it->path().extension() != ".jsonl") {
            dumps.push_back(it->path());
        } else if (*stem != kept) {
            // Compared as a number because text order would put "10" before "9".
            std::uint64_t time = 0;
            for (const char c : *stem) {
                if (c < '0' || c > '9') {
                    break;
                }
                time = time * 10 + static_cast<std::uint64_t>(c - '0');
            }
            replays.push_back({time, *stem});
        }
    }
    // The oldest first: names start with the time the match began.
    std::sort(replays.begin(), replays.end(), [](const Owned& a, const Owned& b) {
        return a.time != b.time ? a.time < b.time : a.stem < b.stem;
    });
    // The new replay is one of the kept.
    for (std::size_t i = 0; i + keep - 1 < replays.size(); ++i) {
        // With `keep` 3 and 5 other replays, i runs over 0, 1 and 2: the three oldest go, and two
        // stay beside the new one.
        std::filesystem::remove(folder / (replays[i].stem + ".jsonl"), ec);
        // The state dumps of a divergence go with their replay.
        for (const auto& dump : dumps) {
            // Whole stems are compared, since 5000-host-42 is also the beginning of
            // 5000-host-42-2, a different match.
            if (RecorderReplayStem(dump.filename().string()) == replays[i].stem) {
                std::filesystem::remove(dump, ec);
            }
        }
    }
}

// Polls for both the start and the end of the match, so a start is noticed even before any input
// or settled turn.
void ReplayRecorder::Update() {
    TakeStart();
    if (const OfflineMatch* scene = scene_.Get();
        !finished_ && scene != nullptr && scene->Ended()) {
        Finish();
    }
}

void ReplayRecorder::OnDestroy() {
    // A match left before its end is kept too: it may be the one that broke.
    Finish();
}

void ReplayRecorder::Finish() {
    if (finished_) {
        return;
    }
    TakeStart();
    // Set before anything can fail, so a replay that could not be written is not tried again from
    // OnDestroy.
    finished_ = true;
    inputs_ = {};
    turns_ = {};
    divergences_ = {};
    if (!seed_) {
        // Never started: nothing to watch.
        return;
    }
    replay_.seed = *seed_;
    replay_.endTick = Tick();
    const OfflineMatch* scene = scene_.Get();
    replay_.outcome = scene != nullptr && scene->Ended() ? scene->Outcome() : "left unfinished";
    engine::Runtime& rt = GetRuntime();
    const ReplaySettings& settings = ReplaySettings::Of(rt);
    const std::filesystem::path folder = settings.Folder(rt);
    if (folder.empty()) {
        return;
    }
    std::error_code ec;
    // A path is already chosen here only if a divergence asked for one, and choosing it did not
    // create the replay file.
    if (!path_.empty() && std::filesystem::exists(path_, ec)) {
        // Another match took the name since a dump chose it: the replay and
        // its dumps move on to a free one together.
        path_.clear();
        const std::string stem = ReplayPath(folder).stem().string();
        for (std::filesystem::path& dump : dumps_) {
            const std::string name = dump.filename().string();
            const auto turn = name.rfind(".turn");
            // Every name in the list came from WriteDivergence and so contains ".turn"; the part
            // from there on is kept behind the new stem.
            std::filesystem::path moved = folder / (stem + name.substr(turn));
            std::filesystem::rename(dump, moved, ec);
            // A dump that could not be moved stays listed under its old name.
            if (!ec) {
                dump = moved;
            }
        }
    }
    const std::filesystem::path path = ReplayPath(folder);
    std::string error;
    if (!engine::WriteFileAtomic(path, ReplayText(replay_), &error)) {
        rt.Logger().Error("The replay could not be written: " + error);
        return;
    }
    written_ = path;
    // A `keep` of 0 turns pruning off, and every replay stays.
    if (settings.keep != 0) {
        PruneReplays(folder, path, settings.keep);
    }
}

}  // namespace game
