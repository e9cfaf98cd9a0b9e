#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "game/persistence/CloudSaver.h"

namespace game {

struct AutoplayOptions {
    std::int32_t seed = 1;
    std::filesystem::path assetsDir;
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
    // The replay written, if any.
    std::filesystem::path replayPath;
    // Empty when everything the match earned reached the data folder.
    std::string saveError;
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
