#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "game/board/Armies.h"
#include "game/scene/Replay.h"
#include "game/turn/MatchScreens.h"

namespace engine {
class Runtime;
}

namespace game {

struct ReplayCheckResult {
    // Every recorded turn re-computed to the same hash.
    bool passed = false;
    // Another game version or content, or a kind of match this build cannot
    // re-run: nothing was played.
    bool refused = false;
    int turnsChecked = 0;
    // The first turn whose hash differs or that never came; 0 when none.
    int firstDifferingTurn = 0;
    // One line for the player: what passed, what was refused, where it parted.
    std::string message;
    // At the first differing turn: recorded ("- ") and re-run ("+ ") lines.
    std::string diff;
};

class GameBoard;
class OfflineMatch;

// A replay's match played again in a Runtime of its own, one tick at a time:
// its inputs applied on their ticks, every settled turn's hash compared with
// the recorded one as it comes. The headless check runs it through; the
// window's viewer draws it as it goes. The Runtime has no data folder, so no
// account is read or written and no new replay is kept.
class ReplayRun {
  public:
    struct Options {
        int screenWidth = 1280;
        int screenHeight = 720;
        engine::Log::Level stderrLevel = engine::Log::Level::Error;
        // The battle's light and the scenery around the board, for drawing.
        bool scenery = false;
        // The match's own buttons (pass, undo, exit, the end screen's)
        // locked, the player's dimmed: both sides come from the file.
        bool lockMatchControls = false;
    };
    // Null when the replay cannot be re-run here; `refusal` then says why.
    static std::unique_ptr<ReplayRun> Start(const Replay& replay,
                                            const std::filesystem::path& assetsDir,
                                            const Options& options, ReplayCheckResult& refusal);
    ReplayRun(const ReplayRun&) = delete;
    ReplayRun& operator=(const ReplayRun&) = delete;
    ~ReplayRun();

    void Tick();
    // The match ended, or ran well past the recorded end without ending.
    bool Over() const;
    engine::Runtime& Rt() { return *rt_; }
    // Null until the match is set up (a menu-started match begins in its
    // first tick).
    OfflineMatch* Scene() const { return scene_; }
    const Replay& Recorded() const { return replay_; }
    // Turns settled in the re-run so far, and of those the ones whose hash
    // came out as recorded before any differed.
    int TurnsSettled() const { return settled_; }
    int TurnsChecked() const { return checked_; }
    // The first turn that differed (0 for a set-up that did), once one has.
    const std::optional<ReplayCheckResult>& Difference() const { return difference_; }
    // Raised as each turn settles: its number and whether its hash is the
    // recorded one.
    engine::Event<int, bool>& TurnChecked() { return turnChecked_; }
    // What the check reports once the run is over.
    ReplayCheckResult Verdict() const;

  private:
    ReplayRun() = default;
    void Begin(engine::Runtime& rt);
    void BeginOnline(engine::Runtime& rt);
    void OnTurn(const Replay::Turn& turn);
    void Differs(int turn, std::string message, std::string diff = {});

    Replay replay_;
    Options options_;
    bool online_ = false;
    ArmySlots yellow_{};
    ArmySlots purple_{};
    // Made before the Runtime, so it outlives the match object that asks it
    // for its role until the very end.
    std::unique_ptr<IMatchNetwork> network_;
    std::unique_ptr<engine::Runtime> rt_;
    MatchScreens screens_;
    OfflineMatch* scene_ = nullptr;
    GameBoard* stage_ = nullptr;
    std::uint64_t ticks_ = 0;
    // The tick past which the run gives up waiting for the match to end.
    std::uint64_t limit_ = 0;
    engine::ScopedSubscription turns_;
    int settled_ = 0;
    int checked_ = 0;
    std::optional<ReplayCheckResult> difference_;
    engine::Event<int, bool> turnChecked_;
};

// Plays the match of a replay again headless, from its set-up and its inputs
// at their ticks, and compares every settled turn's hash with the recorded one.
ReplayCheckResult CheckReplay(const Replay& replay, const std::filesystem::path& assetsDir);

}  // namespace game
