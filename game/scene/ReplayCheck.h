#pragma once

#include <filesystem>
#include <string>

#include "game/scene/Replay.h"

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

// Plays the match of a replay again headless, from its set-up and its inputs
// at their ticks, and compares every settled turn's hash with the recorded one.
ReplayCheckResult CheckReplay(const Replay& replay, const std::filesystem::path& assetsDir);

}  // namespace game
