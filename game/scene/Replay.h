#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/platform/Random.h"
#include "game/board/BoardRegistry.h"
#include "game/turn/MatchHooks.h"

namespace game {

// A replay is JSON lines: a header line (versions, seeds, armies, skills),
// then one line per applied input and one per settled turn, in tick order,
// and an end line that counts them. Text rather than binary because a replay
// is small (a few kilobytes of inputs, a dump per turn) and is read by
// people chasing a divergence; lines rather than one document because a cut
// file or a swapped line is then found and named by its line, and the end
// line's counts show a file that lost its tail.
struct Replay {
    static constexpr int kFormat = 1;
    // Far above any match (a few hundred lines); a file past it is not ours.
    static constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
    static constexpr std::size_t kMaxLines = 20000;
    // Both armies stand six at most.
    static constexpr std::size_t kMaxPurpleUnits = 6;

    struct Input {
        // Frames since the match's Init.
        std::uint64_t tick = 0;
        AppliedInput input;
        bool operator==(const Input&) const = default;
    };
    struct Turn {
        std::uint64_t tick = 0;
        int turn = 0;
        std::uint64_t hash = 0;
        std::vector<std::string> dump;
    };

    int format = kFormat;
    std::string gameVersion;
    std::string contentDigest;
    // "offline", "tutorial", "host" or "client".
    std::string mode = "offline";
    std::int32_t seed = 0;
    // The match was set up inside a tick (from a menu button), not between two.
    bool startedInTick = false;
    // A battle tutorial's only: whether its script led it (the guide and
    // Purple's scripted actions, the computer switched off until the script
    // hands over). Missing from a tutorial replay of a build that did not yet
    // record the script's inputs, which cannot be re-run.
    std::optional<bool> scripted;
    // The clock at the match's start: its times and physics phase decide on
    // which tick every wait of the match ends.
    engine::Clock::State startClock;
    // The general generator as the set-up found it: the computer's army is
    // drawn from it before the match stream is seeded.
    engine::Random::State setupStream{};
    int playerLevel = 1;
    std::array<std::string, 6> yellowArmy{};
    std::vector<std::string> purpleArmy;
    // Offline, the Purple army stood by slot as purpleArmy names it instead
    // of being drawn (a simulator's chosen armies); absent in older files.
    bool purpleBySlot = false;
    std::vector<Skill> yellowSkills;
    std::vector<Skill> purpleSkills;
    std::vector<Input> inputs;
    std::vector<Turn> turns;
    std::uint64_t endTick = 0;
    std::string outcome;
};

std::string ReplayText(const Replay& replay);
// Every field checked; on failure `error` names the line and the field.
std::optional<Replay> ParseReplay(std::string_view text, std::string& error);
// As ParseReplay, with the file's name in front of any error.
std::optional<Replay> ReadReplayFile(const std::filesystem::path& path, std::string& error);

std::string_view InputKindName(AppliedInput::Kind kind);

}  // namespace game
