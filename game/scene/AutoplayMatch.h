#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/board/BoardRegistry.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/Definitions.h"

namespace game {

struct AutoplayOptions {
    std::int32_t seed = 1;
    std::filesystem::path assetsDir;
    // Content read once for a batch (offline matches only); when set, the
    // assets folder is not read again.
    std::shared_ptr<const LoadedContent> content;
    // Empty keeps the account in memory, so a run never changes a player's save
    // and the same seed always plays the same match.
    std::filesystem::path dataDir;
    // Which save paths the account takes.
    CloudSaver::Platform platform = CloudSaver::Platform::Desktop;
    // Ticks paced to the wall clock instead of as fast as possible.
    bool realTime = false;
    // Game seconds after which the run gives up.
    double limitSeconds = 4 * 3600.0;
    // Where the match's replay is written; empty writes it only where the
    // data folder says (nowhere for an account kept in memory).
    std::filesystem::path replayFolder;
    // How many replays that folder keeps, newest first; 0 keeps them all.
    std::size_t replayKeep = 50;
    // Called with each turn's line as it ends.
    std::function<void(const std::string&)> onTurn;

    // Who plays Yellow offline: the autoplayer's random taps, or the
    // computer's own rules (a match of the computer against itself).
    enum class Yellow : std::uint8_t { Autoplayer, Cpu };
    Yellow yellow = Yellow::Autoplayer;
    // Which armies stand: the player's slots against an army drawn by the
    // level (the game's own offline match); for both sides six units drawn
    // by slot tier from the whole catalogue, from the seed; or both sides as
    // named, by slot. The last two put Purple by slot on its starting cells.
    enum class Armies : std::uint8_t { Slots, Random, Given };
    Armies armies = Armies::Slots;
    // With Armies::Given: unit names by slot, slot 1 first.
    std::array<std::string, 6> yellowArmy{};
    std::array<std::string, 6> purpleArmy{};
    // The player's level for the match; 0 keeps the account's. It gives the
    // computer its skills, and with Yellow::Cpu both sides the same ones.
    int level = 0;
};

// What a match did, side by side (Yellow at 0, Purple at 1), for a report.
struct MatchTally {
    static constexpr std::size_t kStatusKinds = 10;
    // The units each side fielded, by name.
    std::array<std::vector<std::string>, 2> units;
    // Aims each side planned, per ability name.
    std::array<std::map<std::string, int>, 2> abilityUses;
    // Statuses each side's abilities applied, per StatusKind.
    std::array<std::array<int, kStatusKinds>, 2> statuses{};
    // The skills each side played with.
    std::array<std::vector<Skill>, 2> skills;
};

struct AutoplayReport {
    bool finished = false;
    std::string error;
    // "Victory by Regicide", "Defeat by TimeOut"...
    std::string outcome;
    std::string victory;
    std::string condition;
    int turns = 0;
    double gameSeconds = 0.0;
    // Copies the object pools made after the first turn (offline matches):
    // what a pool made ready at the start would have spared the later turns.
    std::size_t poolGrowthAfterFirstTurn = 0;
    // The replay written, if any.
    std::filesystem::path replayPath;
    // Empty when everything the match earned reached the data folder.
    std::string saveError;
    // Filled by the offline match.
    MatchTally tally;
};

struct OnlineAutoplayOptions {
    std::string relayHost = "127.0.0.1";
    std::uint16_t relayPort = 7777;
    // Game time runs at most this many times as fast as the wall clock, so
    // that the network's round trips stay short in game time.
    double speed = 20.0;
    // Wall seconds without a turn (or, before the start, without the match
    // starting) after which the run gives up.
    double stallSeconds = 30.0;
    // Said once: "hosting" or "joining", then "match <id>".
    std::function<void(const std::string&)> onStatus;
};

// One online match from the game's own menu: the battle button, the waiting
// match of a host that accepts at once, the match played by an autoplayer
// on this side. Each turn's line ends with the hash of the match state.
AutoplayReport PlayOnlineAutoplayMatch(const AutoplayOptions& options,
                                       const OnlineAutoplayOptions& online);

// One offline match from the scene start: the local side played through the
// input path by an autoplayer, the other side by the CPU.
AutoplayReport PlayAutoplayMatch(const AutoplayOptions& options);

}  // namespace game
