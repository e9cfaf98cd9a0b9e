/*
 * Plays batches of automatic matches on several threads and turns their results into balance
 * figures. PlayMatches yields one AutoplayReport per match, Summarize folds these into a
 * BalanceReport, and ReportTable and ReportJson write that out as text or JSON. Scores run from 0
 * to 1 per match with a draw as one half, and Wilson turns their sum into a rate with an interval.
 * Unfinished matches count towards the number played and nothing else. ReadArmyFile stands apart:
 * it loads and checks the two armies from a JSON file.
 */
#include "game/scene/SimReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "game/economy/Collection.h"
#include "game/units/ContentTypes.h"
#include "game/units/Unit.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// Yellow's view of the outcome: 1 won, 0 lost, one half drawn.
double YellowScore(const AutoplayReport& report) {
    if (report.victory == "Victory") {
        return 1.0;
    }
    // Any text other than "Victory" or "Draw" counts as a loss for Yellow.
    return report.victory == "Draw" ? 0.5 : 0.0;
}

// Takes the nearest entry, without blending two, from a list that must already be in ascending
// order. For ten values, p = 0.25 gives 0.25 * 9 + 0.5 = 2.75, so index 2; p = 0.5 gives index 5,
// the upper of the two middle ones. An empty list gives 0.
int Percentile(const std::vector<int>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Text past 255 characters is cut off. The values pass through C varargs, so strings must come in
// as c_str() and types must match the format.
std::string Format(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Comes to 22 characters for rates from 0 to 1, which fits the 24-wide columns of ReportTable.
std::string RateText(const WinRate& w) {
    return Format("%5.1f%%  [%5.1f, %5.1f]", 100.0 * w.rate, 100.0 * w.low, 100.0 * w.high);
}

// Rates stay fractions here, not percentages as in RateText. Callers add a name and more fields to
// the object returned, and those follow these keys because the JSON type keeps insertion order.
Json RateJson(const WinRate& w) {
    return Json{{"trials", w.trials},
                {"score", w.score},
                {"winRate", w.rate},
                {"low", w.low},
                {"high", w.high}};
}

}  // namespace

// The Wilson score interval, which stays useful for few trials and for rates near 0 or 1. A score
// of 5 in 10 gives 0.5 with about 0.24 to 0.76; 10 in 10 gives 1.0 with a lower end near 0.72, not
// an interval of no width. The score may be fractional because draws add one half.
WinRate Wilson(double score, int trials) {
    WinRate w;
    w.trials = trials;
    w.score = score;
    if (trials <= 0) {
        // Nothing known: the whole range.
        w.high = 1.0;
        return w;
    }
    // The normal quantile for a two-sided 95% interval, matching the table's headings.
    constexpr double z = 1.959963984540054;
    const double n = trials;
    // Holding p within 0 and 1 keeps p * (1 - p), and so the square root's argument, from going
    // negative.
    const double p = std::clamp(score / n, 0.0, 1.0);
    const double z2n = z * z / n;
    const double centre = (p + z2n / 2.0) / (1.0 + z2n);
    const double half = z * std::sqrt(p * (1.0 - p) / n + z2n / (4.0 * n)) / (1.0 + z2n);
    w.rate = p;
    w.low = std::max(0.0, centre - half);
    w.high = std::min(1.0, centre + half);
    return w;
}

BalanceReport Summarize(const std::vector<AutoplayReport>& reports) {
    BalanceReport out;
    out.matches = static_cast<int>(reports.size());
    // The pair holds the summed score and the number of trials, here and in againstOthers.
    std::map<std::string, std::pair<double, int>> units;
    std::map<std::string, std::pair<double, int>> againstOthers;
    struct AbilityCount {
        int uses = 0;
        double score = 0.0;
        int trials = 0;
    };
    std::map<std::string, AbilityCount> abilities;
    std::vector<int> turns;
    double yellowScore = 0.0;
    for (const AutoplayReport& report : reports) {
        if (!report.finished) {
            continue;
        }
        ++out.finished;
        const double yellow = YellowScore(report);
        // Comparing doubles exactly works because YellowScore returns just 1.0, 0.5 or 0.0, which
        // are all exact.
        out.yellowWins += yellow == 1.0 ? 1 : 0;
        out.purpleWins += yellow == 0.0 ? 1 : 0;
        out.draws += yellow == 0.5 ? 1 : 0;
        yellowScore += yellow;
        turns.push_back(report.turns);
        // Sets, so a unit standing twice in one army counts once for that side in the match.
        const std::array<std::set<std::string>, 2> fielded{
            std::set<std::string>(report.tally.units[0].begin(), report.tally.units[0].end()),
            std::set<std::string>(report.tally.units[1].begin(), report.tally.units[1].end())};
        for (std::size_t side = 0; side < 2; ++side) {
            // The two sides' scores add up to 1, so a draw gives one half to both.
            const double score = side == 0 ? yellow : 1.0 - yellow;
            for (const std::string& name : fielded[side]) {
                units[name].first += score;
                ++units[name].second;
                // When both armies field a unit, it collects a total of 1 over two trials, which
                // pulls its rate towards one half whatever its strength. This second tally leaves
                // such matches out. The entry is made even if no match qualifies, and then has
                // zero trials.
                auto& alone = againstOthers[name];
                if (fielded[1 - side].count(name) == 0) {
                    alone.first += score;
                    ++alone.second;
                }
            }
            // A trial is one side in one match, however often the ability was used there; the
            // number of uses is summed separately and does not weigh on the rate.
            for (const auto& [name, uses] : report.tally.abilityUses[side]) {
                AbilityCount& count = abilities[name];
                count.uses += uses;
                count.score += score;
                ++count.trials;
            }
            for (std::size_t kind = 0; kind < MatchTally::kStatusKinds; ++kind) {
                out.statuses[side][kind] += report.tally.statuses[side][kind];
            }
        }
    }
    out.yellow = Wilson(yellowScore, out.finished);
    // With 10 finished, 6 Yellow wins and 1 draw, Yellow scores 6.5 and Purple 3.5.
    out.purple = Wilson(out.finished - yellowScore, out.finished);
    // The maps are ordered by name, so rows come out alphabetically whatever order the matches
    // were in.
    for (const auto& [name, count] : units) {
        const auto& alone = againstOthers[name];
        out.units.push_back(
            {name, Wilson(count.first, count.second), Wilson(alone.first, alone.second)});
    }
    for (const auto& [name, count] : abilities) {
        out.abilities.push_back({name, count.uses, Wilson(count.score, count.trials)});
    }
    // Percentile, front and back below all depend on this order.
    std::sort(turns.begin(), turns.end());
    if (!turns.empty()) {
        BalanceReport::Turns& t = out.turns;
        t.min = turns.front();
        t.max = turns.back();
        t.p25 = Percentile(turns, 0.25);
        t.median = Percentile(turns, 0.5);
        t.p75 = Percentile(turns, 0.75);
        double sum = 0.0;
        for (int n : turns) {
            sum += n;
        }
        t.mean = sum / static_cast<double>(turns.size());
        // About ten bars whatever the spread.
        t.bucket = std::max(1, (t.max - t.min + 10) / 10);
        // For turns from 8 to 31 the bucket is (23 + 10) / 10 = 3 and there are 23 / 3 + 1 = 8
        // bars. The added one gives the longest match a bar of its own index and leaves one bar
        // when all lengths are equal.
        t.histogram.assign(static_cast<std::size_t>((t.max - t.min) / t.bucket + 1), 0);
        for (int n : turns) {
            ++t.histogram[static_cast<std::size_t>((n - t.min) / t.bucket)];
        }
    }
    return out;
}

std::string ReportTable(const BalanceReport& r) {
    std::string text;
    text += Format("\nfinished matches: %d of %d\n", r.finished, r.matches);
    text += Format("%-24s %8s  %-24s\n", "side", "wins", "win rate [95% interval]");
    text += Format("%-24s %8d  %s\n", "Yellow", r.yellowWins, RateText(r.yellow).c_str());
    text += Format("%-24s %8d  %s\n", "Purple", r.purpleWins, RateText(r.purple).c_str());
    text += Format("%-24s %8d\n", "draws", r.draws);

    text += Format("\n%-24s %8s  %-24s %8s  %-24s\n", "unit fielded", "matches",
                   "side's win rate [95%]", "alone", "against armies without it");
    for (const auto& unit : r.units) {
        // The two rates rest on different numbers of trials, so each is printed after its own
        // count.
        text += Format("%-24s %8d  %-24s %8d  %s\n", unit.name.c_str(), unit.win.trials,
                       RateText(unit.win).c_str(), unit.againstOthers.trials,
                       RateText(unit.againstOthers).c_str());
    }

    text += Format("\n%-24s %8s %8s  %-24s\n", "ability used", "uses", "matches",
                   "user's win rate [95%]");
    for (const auto& ability : r.abilities) {
        text += Format("%-24s %8d %8d  %s\n", ability.name.c_str(), ability.uses,
                       ability.win.trials, RateText(ability.win).c_str());
    }

    text += Format("\n%-24s %8s %8s\n", "status applied", "Yellow", "Purple");
    for (std::size_t kind = 0; kind < MatchTally::kStatusKinds; ++kind) {
        // The temporary string lives until Format returns, which keeps its c_str() valid for the
        // call.
        text +=
            Format("%-24s %8d %8d\n", std::string(EnumName(static_cast<StatusKind>(kind))).c_str(),
                   r.statuses[0][kind], r.statuses[1][kind]);
    }

    const BalanceReport::Turns& t = r.turns;
    text += Format("\nturns: min %d, p25 %d, median %d, p75 %d, max %d, mean %.1f\n", t.min, t.p25,
                   t.median, t.p75, t.max, t.mean);
    // Zero for an empty histogram; the test below then avoids dividing by it.
    const int most =
        t.histogram.empty() ? 0 : *std::max_element(t.histogram.begin(), t.histogram.end());
    for (std::size_t i = 0; i < t.histogram.size(); ++i) {
        const int from = t.min + static_cast<int>(i) * t.bucket;
        // Rounded up, so a bucket holding a single match still shows a mark. With a tallest count
        // of 90, a count of 90 draws 40 marks, 45 draws 20, 1 draws 1 and 0 draws none.
        const int bar = most > 0 ? (40 * t.histogram[i] + most - 1) / most : 0;
        text += Format("%4d-%-4d %6d  %s\n", from, from + t.bucket - 1, t.histogram[i],
                       std::string(static_cast<std::size_t>(bar), '#').c_str());
    }
    return text;
}

std::string ReportJson(const BalanceReport& r, const ReportSettings& settings) {
    Json json;
    json["format"] = 1;
    json["settings"] = {{"seed", settings.seed},
                        {"yellow", settings.yellow},
                        {"armies", settings.armies},
                        {"level", settings.level}};
    Json skills = Json::object();
    for (std::size_t side = 0; side < 2; ++side) {
        const ReportSettings::Skills& given = settings.skills[side];
        // Made an array explicitly so that a side without skills is written as [] and not null.
        Json list = Json::array();
        for (const Skill& skill : given.skills) {
            list.push_back({{"skillType", skill.skillType}, {"rank", skill.rank}});
        }
        skills[side == 0 ? "yellow" : "purple"] = {
            {"source", given.source}, {"level", given.level}, {"skills", std::move(list)}};
    }
    // Added after the settings object is assigned above; that assignment replaces the whole value
    // and would wipe an earlier entry.
    json["settings"]["skills"] = std::move(skills);
    json["matches"] = r.matches;
    json["finished"] = r.finished;
    json["sides"] = {{"yellow", RateJson(r.yellow)},
                     {"purple", RateJson(r.purple)},
                     {"yellowWins", r.yellowWins},
                     {"purpleWins", r.purpleWins},
                     {"draws", r.draws}};
    Json units = Json::array();
    for (const auto& unit : r.units) {
        Json entry = RateJson(unit.win);
        entry["name"] = unit.name;
        entry["againstOthers"] = RateJson(unit.againstOthers);
        units.push_back(std::move(entry));
    }
    json["units"] = std::move(units);
    Json abilities = Json::array();
    for (const auto& ability : r.abilities) {
        Json entry = RateJson(ability.win);
        entry["name"] = ability.name;
        entry["uses"] = ability.uses;
        abilities.push_back(std::move(entry));
    }
    json["abilities"] = std::move(abilities);
    Json statuses;
    for (std::size_t side = 0; side < 2; ++side) {
        Json kinds = Json::object();
        for (std::size_t kind = 0; kind < MatchTally::kStatusKinds; ++kind) {
            kinds[std::string(EnumName(static_cast<StatusKind>(kind)))] = r.statuses[side][kind];
        }
        statuses[side == 0 ? "yellow" : "purple"] = std::move(kinds);
    }
    json["statuses"] = std::move(statuses);
    const BalanceReport::Turns& t = r.turns;
    Json histogram = Json::array();
    for (std::size_t i = 0; i < t.histogram.size(); ++i) {
        // Both ends are inclusive: a minimum of 8 and a bucket of 3 give 8 to 10, then 11 to 13.
        // The last range may reach past the longest match.
        const int from = t.min + static_cast<int>(i) * t.bucket;
        histogram.push_back(
            {{"from", from}, {"to", from + t.bucket - 1}, {"matches", t.histogram[i]}});
    }
    json["turns"] = {{"min", t.min},       {"p25", t.p25},
                     {"median", t.median}, {"p75", t.p75},
                     {"max", t.max},       {"mean", t.mean},
                     {"bucket", t.bucket}, {"histogram", std::move(histogram)}};
    return json.dump(2) + "\n";
}

// Workers take indexes from a shared counter until none are left, so a long match does not hold
// back the others. The reports vector has its full size from the start and a worker writes just
// the slot it took, so those writes need no lock and results stay in index order whatever the
// number of jobs.
std::vector<AutoplayReport> PlayMatches(
    const AutoplayOptions& base, std::size_t count, std::size_t jobs,
    const std::function<void(std::size_t index, AutoplayOptions&)>& adjust,
    const std::function<void(std::size_t done)>& done) {
    std::vector<AutoplayReport> reports(count);
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0;
    std::mutex doneMutex;
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            AutoplayOptions match = base;
            // Match i gets the base seed plus i. The sum is made in 64 bits and then narrowed, so
            // 2147483647 plus 1 wraps to -2147483648 without signed overflow.
            match.seed = static_cast<std::int32_t>(static_cast<long long>(base.seed) +
                                                   static_cast<long long>(i));
            // Runs on the worker's thread outside the lock, so the callback must cope with
            // concurrent calls. It comes after the seed is set and may change it.
            if (adjust) {
                adjust(i, match);
            }
            reports[i] = PlayAutoplayMatch(match);
            // Guards the count and stays held during the callback, so done sees 1, 2, 3 in order
            // and one call at a time. A slow callback makes other workers wait here.
            std::lock_guard<std::mutex> lock(doneMutex);
            ++finished;
            if (done) {
                done(finished);
            }
        }
    };
    std::vector<std::thread> threads;
    // Zero jobs still start one thread, and there are no more threads than matches. A count of
    // zero starts none and returns an empty list.
    for (std::size_t j = 0; j < std::min(std::max<std::size_t>(jobs, 1), count); ++j) {
        threads.emplace_back(worker);
    }
    // The workers use this function's locals by reference, so they must end before it returns.
    for (std::thread& t : threads) {
        t.join();
    }
    return reports;
}

// Stops at the first problem, describes it in error and returns nothing, so a caller does not get
// a partly filled army. On success error is left as it was.
std::optional<ArmyFile> ReadArmyFile(const std::filesystem::path& path,
                                     const Collection& collection, std::string& error) {
    const std::string where = path.string() + ": ";
    std::string readError;
    const auto text = engine::ReadFile(path, &readError);
    if (!text) {
        error = readError;
        return std::nullopt;
    }
    engine::JsonError jsonError;
    const auto json = engine::ParseJsonUniqueKeys(*text, jsonError);
    if (!json) {
        error = where + (jsonError.field.empty() ? "" : "field " + jsonError.field + ": ") +
                jsonError.message;
        return std::nullopt;
    }
    if (!json->is_object()) {
        error = where + "expected an object with \"yellow\" and \"purple\", got " +
                engine::JsonTypeName(*json);
        return std::nullopt;
    }
    // Checked before the required sides, so a misspelt key is reported as unknown rather than as a
    // missing side.
    for (const auto& [key, value] : json->items()) {
        if (key != "yellow" && key != "purple") {
            error = where + "field " + engine::ShortText(key) +
                    ": unknown; an army file has only \"yellow\" and \"purple\"";
            return std::nullopt;
        }
    }
    ArmyFile out;
    for (const char* side : {"yellow", "purple"}) {
        // Wrapped in a string_view because comparing the bare pointer with a literal would compare
        // addresses, not text.
        std::array<std::string, 6>& army =
            std::string_view(side) == "yellow" ? out.yellow : out.purple;
        const auto found = json->find(side);
        if (found == json->end()) {
            error = where + "field " + side + ": missing; expected six unit names, slot 1 first";
            return std::nullopt;
        }
        // The size must be settled before the loop indexes the array by slot.
        if (!found->is_array() || found->size() != army.size()) {
            error = where + "field " + side + ": expected six unit names, slot 1 first, got " +
                    engine::DescribeJson(*found);
            return std::nullopt;
        }
        for (std::size_t i = 0; i < army.size(); ++i) {
            const Json& name = (*found)[i];
            // Positions in the field name count from 0, as in JSON, while the tier message counts
            // slots from 1: yellow[2] is slot 3.
            const std::string field = where + "field " + side + "[" + std::to_string(i) + "]: ";
            const UnitTier tier = Collection::kSlotTiers[i];
            const std::string tierName(EnumName(tier));
            if (!name.is_string()) {
                error = field + "expected a unit name, got " + engine::DescribeJson(name);
                return std::nullopt;
            }
            const Unit* unit = collection.FindUnit(name.get<std::string>());
            if (unit == nullptr) {
                error = field + "no unit is named \"" + engine::ShortText(name.get<std::string>()) +
                        "\"";
                return std::nullopt;
            }
            // A unit that exists is still refused when its tier differs from the one its slot is
            // set for.
            if (unit->Tier() != tier) {
                error = field + "\"" + unit->Name() + "\" is a " +
                        std::string(EnumName(unit->Tier())) + ", and slot " +
                        std::to_string(i + 1) + " takes a " + tierName;
                return std::nullopt;
            }
            army[i] = unit->Name();
        }
    }
    return out;
}

}  // namespace game
