// Plays many offline matches headless, each in its own Runtime, and prints
// what came of them: the tool for measuring the balance of the content.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "game/economy/Collection.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/SimReport.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

namespace {

// Printed whole to stdout for --help and to stderr after an unknown option or a missing --matches.
// The ranges and defaults in it are plain text, while the ones that count sit in Options, in the
// flag table and at the end of Parse, so a change there has to be made here too. The upper level
// in particular is written out here but comes from PlayerLevel::MaxLevel() in the table.
constexpr const char* kUsage =
    "Usage: tarnhollow-sim --matches N --seed S [--jobs J] [--save-replays DIR [--every N]]\n"
    "                      [--yellow cpu|random] [--armies random|slots|FILE] [--level N]\n"
    "                      [--report FILE.json]\n"
    "\n"
    "Plays N offline matches (Yellow against the CPU on Purple), match i with seed S + i,\n"
    "and prints wins, losses, draws, win conditions, turns and speed (wins and losses\n"
    "are Yellow's).\n"
    "\n"
    "Options:\n"
    "  --matches N   how many matches (1 to 100000)\n"
    "  --seed S      seed of the first match (a 32-bit integer, default 1)\n"
    "  --jobs J      matches played at once (default: the number of cores)\n"
    "  --save-replays DIR\n"
    "                write the replays of the matches into DIR (all of them are kept),\n"
    "                to watch or re-check with tarnhollow --headless --replay FILE --check\n"
    "  --every N     with --save-replays: only every Nth match's, the first included\n"
    "                (default 1)\n"
    "  --yellow cpu|random\n"
    "                who plays Yellow: the CPU's own rules (the CPU against itself, with\n"
    "                the level's CPU skills on both sides), or the random autoplayer\n"
    "                (default)\n"
    "  --armies random|slots|FILE\n"
    "                random: each side six units drawn by slot tier from the whole\n"
    "                catalogue, from the seed (default with --yellow cpu); slots: the\n"
    "                player's army slots against an army drawn by the level (default\n"
    "                otherwise); FILE: a JSON file\n"
    "                {\"yellow\": [six names], \"purple\": [six names]}, slot 1 first,\n"
    "                slots 1-3 Pawns, 4 and 6 Knights, 5 the King. With random or FILE\n"
    "                Purple stands by slot, mirrored, as online\n"
    "  --level N     the player's level for the matches (1 to 50; default 1): it sizes\n"
    "                the CPU's drawn army and gives the CPU its skills (both sides'\n"
    "                with --yellow cpu)\n"
    "  --report FILE.json\n"
    "                also print a balance table (win rate by side, by unit fielded and\n"
    "                by ability used with 95% Wilson intervals, statuses applied per\n"
    "                side, turns) and write it as JSON to FILE.json\n"
    "  --help        show this help\n";

// Takes the text only if all of it is one decimal number within lo and hi. The ptr == end test
// turns away "12x", and from_chars itself refuses empty text, a leading space or a plus sign. A
// number that parses but is out of range has already been stored in out when this returns false,
// so the caller must not use out after a failure.
bool ParseNumber(std::string_view text, long long lo, long long hi, long long& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

// What the command line asked for. Zero in matches, jobs, every and level means the option was not
// given, which works because the flag table in Parse accepts nothing below 1 for them. Seed can be
// 0, so it carries its real default instead.
struct Options {
    long long matches = 0;
    long long seed = 1;
    long long jobs = 0;
    long long every = 0;
    long long level = 0;
    std::string replayDir;
    std::string yellow = "random";
    // Empty until given: the default follows --yellow.
    std::string armies;
    std::string reportPath;
};

// Fills options from the command line. A returned number is the exit status to stop with, 0 after
// --help and 2 for bad usage; nullopt means go on with the matches. Options are read left to
// right, so a repeated one overwrites the earlier value and --help takes effect only if nothing
// before it was refused.
std::optional<int> Parse(int argc, char** argv, Options& options) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--save-replays") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fputs("tarnhollow-sim: --save-replays needs a folder\n", stderr);
                return 2;
            }
            // The ++i steps over the value, so the loop does not read it as an option next time
            // round.
            options.replayDir = std::string(args[++i]);
            continue;
        }
        if (arg == "--yellow") {
            if (i + 1 >= args.size() || (args[i + 1] != "cpu" && args[i + 1] != "random")) {
                std::fputs("tarnhollow-sim: --yellow takes cpu or random\n", stderr);
                return 2;
            }
            options.yellow = std::string(args[++i]);
            continue;
        }
        if (arg == "--armies") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fputs("tarnhollow-sim: --armies takes random, slots or a JSON file\n", stderr);
                return 2;
            }
            options.armies = std::string(args[++i]);
            continue;
        }
        if (arg == "--report") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fputs("tarnhollow-sim: --report needs a file to write\n", stderr);
                return 2;
            }
            options.reportPath = std::string(args[++i]);
            continue;
        }
        // One row per numeric option: its name, the field it fills and the limits it must keep,
        // which the error message prints as well.
        struct Flag {
            std::string_view name;
            long long* target;
            long long lo, hi;
        };
        const Flag flags[] = {{"--matches", &options.matches, 1, 100000},
                              {"--seed", &options.seed, INT32_MIN, INT32_MAX},
                              {"--jobs", &options.jobs, 1, 1024},
                              {"--every", &options.every, 1, 100000},
                              {"--level", &options.level, 1, game::PlayerLevel::MaxLevel()}};
        bool known = false;
        for (const Flag& flag : flags) {
            if (arg == flag.name) {
                known = true;
                // The size test comes first, so ++i runs only when there is a value to read. An
                // option at the very end of the line fails here with the same message as a bad
                // number.
                if (i + 1 >= args.size() ||
                    !ParseNumber(args[++i], flag.lo, flag.hi, *flag.target)) {
                    std::fprintf(stderr, "tarnhollow-sim: %.*s takes a number from %lld to %lld\n",
                                 static_cast<int>(flag.name.size()), flag.name.data(), flag.lo,
                                 flag.hi);
                    return 2;
                }
            }
        }
        if (!known) {
            std::fprintf(stderr, "tarnhollow-sim: unknown option '%.*s'\n\n%s",
                         static_cast<int>(arg.size()), arg.data(), kUsage);
            return 2;
        }
    }
    // The table refuses a typed 0, so a 0 here can only mean the option was missing.
    if (options.matches == 0) {
        std::fprintf(stderr, "tarnhollow-sim: --matches is required\n\n%s", kUsage);
        return 2;
    }
    // This has to run before the default below is filled in; afterwards an --every that was typed
    // could not be told from one that was not.
    if (options.every != 0 && options.replayDir.empty()) {
        std::fputs("tarnhollow-sim: --every goes with --save-replays DIR\n", stderr);
        return 2;
    }
    // From here on every is at least 1, which main relies on when it divides by it to pick the
    // replays.
    if (options.every == 0) {
        options.every = 1;
    }
    if (options.armies.empty()) {
        // The computer against itself measures the catalogue, not the
        // starter army against a level-1 drawn one.
        options.armies = options.yellow == "cpu" ? "random" : "slots";
    }
    return std::nullopt;
}

// Nearest-rank percentile for p from 0 to 1, or 0 for no values. It takes a copy, so sorting
// leaves the caller's list in its order. With 10 values, p 0.5 gives 4.5 + 0.5 = 5, the sixth
// smallest, and p 0.95 gives 8.55 + 0.5, cut to 9, the largest.
double Percentile(std::vector<int> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Where a side's skills came from and what they were: every match of a batch
// gives a side the same ones, so the first finished match tells them.
void ReportSkills(game::ReportSettings& settings, std::size_t side, bool computer,
                  const std::vector<game::AutoplayReport>& reports) {
    // Reads settings.level, so the caller must set the level first. If no match finished, the
    // skills stay as they were and only source and level are filled in.
    game::ReportSettings::Skills& out = settings.skills[side];
    out.source = computer ? "computer" : "player";
    out.level = settings.level;
    for (const auto& report : reports) {
        if (report.finished) {
            out.skills = report.tally.skills[side];
            break;
        }
    }
}

// Redraws one line on stderr: the \r goes back to its start and the missing newline keeps the
// cursor there, hence the flush. The integer division rounds down, so 25 of 100 fills 40 * 25 /
// 100 = 10 cells. The precision in %.*s cuts each literal to length, so both must be at least
// kWidth characters long.
void DrawProgress(std::size_t done, std::size_t total) {
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / std::max<std::size_t>(total, 1));
    std::fprintf(stderr, "\r[%.*s%.*s] %zu/%zu", filled, "########################################",
                 kWidth - filled, "........................................", done, total);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Tests whether a status is present, not its value, so the 0 from --help also ends the program
    // here.
    if (auto status = Parse(argc, argv, options)) {
        return *status;
    }
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "tarnhollow-sim: %s\n", error.c_str());
        return 1;
    }
    game::AutoplayOptions base;
    // Parse has held the seed to the 32-bit range, so the cast keeps its value.
    base.seed = static_cast<std::int32_t>(options.seed);
    base.assetsDir = assets;
    // Stays 0 when --level was not given; the report further down writes that case as level 1.
    base.level = static_cast<int>(options.level);
    base.yellow = options.yellow == "cpu" ? game::AutoplayOptions::Yellow::Cpu
                                          : game::AutoplayOptions::Yellow::Autoplayer;
    // Three cases: random, slots, which leaves base.armies at its own default, and anything else,
    // which is taken as a file name.
    if (options.armies == "random") {
        base.armies = game::AutoplayOptions::Armies::Random;
    } else if (options.armies != "slots") {
        // A file: checked against the catalogue before any match is played.
        engine::RuntimeOptions quiet;
        // This Runtime serves only to check the army file and ends with this block, before the
        // matches start. Its log to stderr is held to errors.
        quiet.stderrLevel = engine::Log::Level::Error;
        engine::Runtime rt(quiet);
        // Content that does not load ends with status 1, while a bad army file below ends with 2,
        // like other bad arguments.
        if (game::Definitions::Load(rt, assets) == nullptr) {
            std::fprintf(stderr, "tarnhollow-sim: the content in %s has errors\n",
                         assets.string().c_str());
            return 1;
        }
        game::Collection& collection = game::Collection::Of(rt);
        collection.Initialize();
        const auto file = game::ReadArmyFile(options.armies, collection, error);
        if (!file) {
            std::fprintf(stderr, "tarnhollow-sim: --armies %s\n", error.c_str());
            return 2;
        }
        base.armies = game::AutoplayOptions::Armies::Given;
        base.yellowArmy = file->yellow;
        base.purpleArmy = file->purple;
    }
    // Read once for every match; content with errors is left to each match,
    // which reports them as it always has.
    std::vector<game::ContentError> contentErrors;
    base.content = game::LoadedContent::Read(assets, contentErrors);

    const auto total = static_cast<std::size_t>(options.matches);
    // hardware_concurrency may return 0 when the count is unknown, so at least one job is used.
    const std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                                              : std::max(1u, std::thread::hardware_concurrency());
    // The bar is drawn only on a terminal, so a stderr sent to a file does not fill up with
    // redrawn lines.
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<game::AutoplayReport> reports = game::PlayMatches(
        base, total, jobs,
        [&](std::size_t i, game::AutoplayOptions& match) {
            // Counts from the first match, so --every 3 keeps matches 0, 3, 6 and so on. A match
            // not picked keeps the replay settings it has from base.
            if (!options.replayDir.empty() && i % static_cast<std::size_t>(options.every) == 0) {
                match.replayFolder = options.replayDir;
                // A batch keeps every replay it was asked for.
                match.replayKeep = 0;
            }
        },
        [&](std::size_t finished) {
            if (showProgress) {
                DrawProgress(finished, total);
            }
        });
    // Covers only the playing; reading the content and the army file came before the clock
    // started.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (showProgress) {
        std::fputc('\n', stderr);
    }

    std::map<std::string, int> outcomes;
    std::map<std::string, int> conditions;
    std::vector<int> turns;
    double gameSeconds = 0.0;
    int failed = 0;
    for (const auto& report : reports) {
        // An unfinished match adds to failed and nothing else, so the outcomes, turns and game
        // seconds below describe finished matches only.
        if (!report.finished) {
            ++failed;
            continue;
        }
        ++outcomes[report.victory];
        ++conditions[report.condition];
        turns.push_back(report.turns);
        gameSeconds += report.gameSeconds;
    }
    // One entry was pushed per finished match, so this is their number and the divisor for both
    // means.
    const std::size_t played = turns.size();
    double meanTurns = 0.0;
    for (int t : turns) {
        meanTurns += t;
    }
    meanTurns = played ? meanTurns / static_cast<double>(played) : 0.0;

    // Match i has seed S + i, so seed 5 with 10 matches prints 5 to 14. Jobs beyond the number of
    // matches are not counted.
    std::printf("matches: %zu (seeds %lld to %lld), jobs: %zu\n", total, options.seed,
                options.seed + options.matches - 1, std::min(jobs, total));
    // operator[] adds a missing key with 0, so an outcome that never came up prints as 0.
    std::printf("wins: %d, losses: %d, draws: %d, unfinished: %d\n", outcomes["Victory"],
                outcomes["Defeat"], outcomes["Draw"], failed);
    std::printf("conditions:");
    // The map is ordered by key, so conditions print in name order, and only those that occurred.
    for (const auto& [name, count] : conditions) {
        std::printf(" %s %d", name.c_str(), count);
    }
    std::printf("\n");
    std::printf("turns: mean %.1f, p50 %.0f, p95 %.0f\n", meanTurns, Percentile(turns, 0.5),
                Percentile(turns, 0.95));
    std::printf("game seconds per match: %.1f\n",
                played ? gameSeconds / static_cast<double>(played) : 0.0);
    if (!options.replayDir.empty()) {
        int saved = 0;
        for (const auto& report : reports) {
            // Counts the matches that report a path, not the ones that were picked for saving.
            saved += report.replayPath.empty() ? 0 : 1;
        }
        std::printf("replays saved: %d in %s\n", saved, options.replayDir.c_str());
    }
    // Divides by all matches, the unfinished ones included, unlike the means above.
    std::printf("matches per wall second: %.2f (%.2f s in all)\n",
                wall > 0.0 ? static_cast<double>(total) / wall : 0.0, wall);
    // Prints only the first error found, so a cause shared by the whole batch is not repeated for
    // each match.
    for (const auto& report : reports) {
        if (!report.finished && !report.error.empty()) {
            std::fprintf(stderr, "tarnhollow-sim: %s\n", report.error.c_str());
            break;
        }
    }
    if (!options.reportPath.empty()) {
        const game::BalanceReport balance = game::Summarize(reports);
        std::fputs(game::ReportTable(balance).c_str(), stdout);
        game::ReportSettings settings;
        settings.seed = options.seed;
        settings.yellow = options.yellow;
        settings.armies = options.armies;
        settings.level = options.level > 0 ? static_cast<int>(options.level) : 1;
        for (std::size_t side = 0; side < 2; ++side) {
            // Side 0 is Yellow and side 1 is Purple. Purple is played by the computer in every
            // batch, Yellow only with --yellow cpu.
            ReportSkills(settings, side, options.yellow == "cpu" || side == 1, reports);
        }
        std::string writeError;
        if (!engine::WriteFileAtomic(options.reportPath, game::ReportJson(balance, settings),
                                     &writeError)) {
            std::fprintf(stderr, "tarnhollow-sim: the report was not written: %s\n",
                         writeError.c_str());
            // A report that could not be written fails the run even if every match finished; the
            // results above are already printed by then.
            return 1;
        }
        std::printf("report written to %s\n", options.reportPath.c_str());
    }
    // One unfinished match is enough for status 1, so a script can tell an incomplete batch from a
    // full one.
    return failed == 0 ? 0 : 1;
}
