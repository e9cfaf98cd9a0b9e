#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/scene/AutoplayMatch.h"

namespace game {

class Collection;

// A share of trials with its 95% Wilson score interval. A draw counts as half
// a win, so a side that only ever draws stands at one half.
struct WinRate {
    int trials = 0;
    double score = 0.0;
    double rate = 0.0;
    double low = 0.0;
    double high = 0.0;
};
WinRate Wilson(double score, int trials);

// What a batch of headless matches came to, for a designer tuning content.
struct BalanceReport {
    int matches = 0;
    int finished = 0;
    int yellowWins = 0;
    int purpleWins = 0;
    int draws = 0;
    WinRate yellow;
    WinRate purple;
    // Per unit name: the matches in which a side fielded it (once per side,
    // whatever the copies) and how that side did. A match where both sides
    // field it always gives it one win and one loss, so `againstOthers` counts
    // only the matches where the other side's army is without it: the
    // measure of what the unit is worth.
    struct Unit {
        std::string name;
        WinRate win;
        WinRate againstOthers;
    };
    std::vector<Unit> units;
    // Per ability name: the aims planned with it and how the sides that
    // aimed it at least once did.
    struct Ability {
        std::string name;
        int uses = 0;
        WinRate win;
    };
    std::vector<Ability> abilities;
    // Statuses applied by each side's abilities (Yellow at 0), per StatusKind.
    std::array<std::array<int, MatchTally::kStatusKinds>, 2> statuses{};
    // Turns of the finished matches.
    struct Turns {
        int min = 0;
        int p25 = 0;
        int median = 0;
        int p75 = 0;
        int max = 0;
        double mean = 0.0;
        int bucket = 1;
        // Matches per bucket of `bucket` turns, from `min` up.
        std::vector<int> histogram;
    } turns;
};
BalanceReport Summarize(const std::vector<AutoplayReport>& reports);

// The report as a table for the terminal.
std::string ReportTable(const BalanceReport& report);

// How the batch was made, written at the head of the JSON.
struct ReportSettings {
    long long seed = 1;
    std::string yellow;
    std::string armies;
    int level = 0;
    // Where each side's skills came from ("computer": drawn by the level as
    // the computer's are; "player": the account's own) and what they were,
    // Yellow at 0.
    struct Skills {
        std::string source;
        int level = 0;
        std::vector<Skill> skills;
    };
    std::array<Skills, 2> skills;
};
// The report as JSON; the README's simulator section describes its fields.
std::string ReportJson(const BalanceReport& report, const ReportSettings& settings);

// Plays `count` matches, match i from `base` with seed base.seed + i, on up
// to `jobs` threads. `adjust` may change one match's options before it is
// played; `done` is told of every finished match (from any thread, one at a time).
std::vector<AutoplayReport> PlayMatches(
    const AutoplayOptions& base, std::size_t count, std::size_t jobs,
    const std::function<void(std::size_t index, AutoplayOptions&)>& adjust = {},
    const std::function<void(std::size_t done)>& done = {});

// Both armies from a JSON file {"yellow": [six names], "purple": [six names]},
// slot 1 first, each name a unit of the catalogue of its slot's tier. On any
// fault, nullopt and `error` naming the file and the field.
struct ArmyFile {
    std::array<std::string, 6> yellow;
    std::array<std::string, 6> purple;
};
std::optional<ArmyFile> ReadArmyFile(const std::filesystem::path& path,
                                     const Collection& collection, std::string& error);

}  // namespace game
