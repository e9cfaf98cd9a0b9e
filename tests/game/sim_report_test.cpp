// The simulator's parts: the Wilson interval, the summing up of a batch, the
// army file, and the computer playing Yellow in a whole headless match.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"
#include "game/economy/Collection.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/AutoplayMatch.h"
#include "game/scene/Replay.h"
#include "game/scene/ReplayCheck.h"
#include "game/scene/SimReport.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// The error text is dropped here. A catalogue that does not load shows up instead as a null
// Catalogue::collection, which the tests using it assert on first.
std::filesystem::path Assets() {
    std::string error;
    return game::FindAssetsDir(&error);
}

// The catalogue as the game loads it from the assets.
struct Catalogue {
    engine::Runtime rt;
    // Not owned, and null when Definitions::Load fails. A test must assert that it is set before
    // it dereferences it.
    game::Collection* collection = nullptr;
    Catalogue() {
        // The order matters: the definitions are loaded into rt first, and only then is the
        // collection fetched from the same runtime and initialised.
        if (game::Definitions::Load(rt, Assets()) != nullptr) {
            collection = &game::Collection::Of(rt);
            collection->Initialize();
        }
    }
};

TEST(Wilson, MatchesTheScoreIntervalAtKnownPoints) {
    struct Case {
        double score;
        int trials;
        double low, high;
    };
    // The figures are the 95% interval, with z about 1.96. For 0 of 10 the upper bound is
    // z²/(n+z²) = 3.84/13.84 = 0.2775, and for 1 of 1 the lower bound is 1/(1+3.84) = 0.2065. The
    // rows at 0 and at full score also pin the ends to exactly 0 and 1.
    const Case cases[] = {
        {5, 10, 0.2366, 0.7634},   {0, 10, 0.0, 0.2775}, {10, 10, 0.7225, 1.0},
        {50, 100, 0.4038, 0.5962}, {1, 1, 0.2065, 1.0},
    };
    for (const Case& c : cases) {
        const game::WinRate w = game::Wilson(c.score, c.trials);
        // The table is rounded to four places, so the tolerance has to be wider than that
        // rounding.
        EXPECT_NEAR(w.low, c.low, 5e-4) << c.score << "/" << c.trials;
        EXPECT_NEAR(w.high, c.high, 5e-4) << c.score << "/" << c.trials;
        // The rate is the plain quotient, not the middle of the interval: 1 of 1 gives 1.0,
        // although its interval starts at 0.2065.
        EXPECT_DOUBLE_EQ(w.rate, c.score / c.trials);
    }
    // Zero trials would divide by zero, so this case has an answer of its own: the widest
    // interval, 0 to 1.
    const game::WinRate none = game::Wilson(0, 0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, 1.0) << "no trials: nothing is known";
}

// Builds a finished match by hand so that Summarize can be tested without playing one. The victory
// word is told from Yellow's side: "Defeat" is a win for Purple.
game::AutoplayReport Finished(const char* victory, int turns, std::vector<std::string> yellow,
                              std::vector<std::string> purple) {
    game::AutoplayReport r;
    r.finished = true;
    r.victory = victory;
    r.turns = turns;
    // Index 0 is Yellow and index 1 is Purple, here and in the other per-side arrays of the tally.
    r.tally.units = {std::move(yellow), std::move(purple)};
    return r;
}

TEST(Summarize, CountsEachSideThatFieldedAUnitOnceAndADrawAsHalf) {
    std::vector<game::AutoplayReport> reports;
    // Yellow fields A twice, which still counts as one trial. B stands on both sides, so this one
    // match gives it two trials, one won and one lost.
    reports.push_back(Finished("Victory", 10, {"A", "A", "B"}, {"B", "C"}));
    reports.back().tally.abilityUses[0]["Cut"] = 3;
    reports.back().tally.abilityUses[1]["Cut"] = 1;
    reports.back().tally.statuses[0][0] = 2;
    reports.back().tally.statuses[1][4] = 1;
    reports.push_back(Finished("Draw", 20, {"A"}, {"C"}));
    reports.push_back(Finished("Defeat", 30, {"B"}, {"A"}));
    reports.back().tally.abilityUses[1]["Cut"] = 2;
    // A stands on both sides here, so counting this match by mistake would raise A from 3 trials
    // to 5.
    game::AutoplayReport lost;
    lost.error = "the match did not end within the limit";
    lost.tally.units[0] = {"A"};
    lost.tally.units[1] = {"A"};
    reports.push_back(lost);

    const game::BalanceReport r = game::Summarize(reports);
    EXPECT_EQ(r.matches, 4);
    EXPECT_EQ(r.finished, 3) << "an unfinished match counts for nothing";
    EXPECT_EQ(r.yellowWins, 1);
    EXPECT_EQ(r.purpleWins, 1);
    EXPECT_EQ(r.draws, 1);
    // One win, one draw at half and one defeat over three finished matches: (1 + 0.5 + 0) / 3 =
    // 0.5.
    EXPECT_DOUBLE_EQ(r.yellow.rate, 0.5);

    // The loop below indexes three entries, so a wrong size has to stop the test here.
    ASSERT_EQ(r.units.size(), 3u);
    struct Want {
        const char* name;
        int trials;
        double score;
    };
    // A: Yellow won with it, Yellow drew with it, Purple won with it, never
    // against itself. B: Yellow won and Purple lost in the mirror match,
    // Yellow lost alone. C: Purple lost, Purple drew, both alone.
    const Want want[] = {{"A", 3, 2.5}, {"B", 3, 1.0}, {"C", 2, 0.5}};
    // The same units with mirror matches left out. B loses the two trials of the first match and
    // the one point scored in it: 3 - 2 = 1 trial and 1.0 - 1.0 = 0 points. A and C never met
    // themselves, so their figures stay as above.
    const Want alone[] = {{"A", 3, 2.5}, {"B", 1, 0.0}, {"C", 2, 0.5}};
    // Entries are compared by position, so the order of r.units is checked too. A, B, C is the
    // order both of the names and of falling win rates here (2.5/3, 1/3, 0.5/2).
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.units[i].name, want[i].name);
        EXPECT_EQ(r.units[i].win.trials, want[i].trials) << want[i].name;
        EXPECT_DOUBLE_EQ(r.units[i].win.score, want[i].score) << want[i].name;
        EXPECT_EQ(r.units[i].againstOthers.trials, alone[i].trials) << alone[i].name;
        EXPECT_DOUBLE_EQ(r.units[i].againstOthers.score, alone[i].score) << alone[i].name;
    }
    // The mirror-free figures carry an interval of their own, worked out from B's single trial and
    // not from its three.
    EXPECT_DOUBLE_EQ(r.units[1].againstOthers.high, game::Wilson(0.0, 1).high);
    // Both sides used "Cut", and their uses are merged into one entry: 3 + 1 + 2 = 6.
    ASSERT_EQ(r.abilities.size(), 1u);
    EXPECT_EQ(r.abilities[0].uses, 6);
    EXPECT_EQ(r.abilities[0].win.trials, 3) << "each side that aimed it, in each match";
    // Yellow won the first match with it (1), Purple lost that match with it (0), and Purple won
    // the third with it (1).
    EXPECT_DOUBLE_EQ(r.abilities[0].win.score, 2.0);
    EXPECT_EQ(r.statuses[0][0], 2);
    EXPECT_EQ(r.statuses[1][4], 1);

    EXPECT_EQ(r.turns.min, 10);
    EXPECT_EQ(r.turns.median, 20);
    EXPECT_EQ(r.turns.max, 30);
    EXPECT_DOUBLE_EQ(r.turns.mean, 20.0);
    // The number of bars is left open. Only the total and the two ends are checked, so the binning
    // may change as long as no match is dropped or counted twice.
    int histogram = 0;
    for (int n : r.turns.histogram) {
        histogram += n;
    }
    EXPECT_EQ(histogram, 3) << "every finished match in one bar";
    EXPECT_EQ(r.turns.histogram.front(), 1);
    // The longest match, 30 turns, has to land in the last bar and not one past it.
    EXPECT_EQ(r.turns.histogram.back(), 1);

    const auto json = engine::ParseJson(game::ReportJson(r, {}), nullptr);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ((*json)["units"][0]["name"], "A");
    EXPECT_EQ((*json)["units"][1]["trials"], 3);
    EXPECT_EQ((*json)["units"][1]["againstOthers"]["trials"], 1);
    EXPECT_EQ((*json)["units"][1]["againstOthers"]["winRate"], 0.0);
    EXPECT_EQ((*json)["sides"]["draws"], 1);
    // Status index 4 of side 1, set above, comes out under the names "purple" and "Root".
    // Reordering the status kinds would break this line.
    EXPECT_EQ((*json)["statuses"]["purple"]["Root"], 1);
    EXPECT_EQ((*json)["turns"]["median"], 20);
}

// Each case spoils one thing in an otherwise valid file. ReadArmyFile must then return nothing and
// leave an error holding both the file's path and the text in Case::field.
TEST(ArmyFile, EveryFaultIsRefusedNamingTheFileAndTheField) {
    Catalogue catalogue;
    ASSERT_NE(catalogue.collection, nullptr);
    TempDir dir;
    const std::string good = R"(["Archer","Warlord","Archer","Bomber","Mage","Priest"])";
    struct Case {
        const char* what;
        std::string text;
        std::string field;
    };
    // Slots in these messages count from 0, so "yellow[4]" is the fifth name. In the tier case
    // Mage is refused in slot 2, though the same name is accepted in slot 4. The broken JSON has
    // no field to name, so only the file name is looked for.
    const Case cases[] = {
        {"unknown unit",
         R"({"yellow":["Archer","Warlord","Archer","Bomber","Nobody","Priest"],"purple":)" + good +
             "}",
         "yellow[4]"},
        {"wrong tier",
         R"({"yellow":)" + good +
             R"(,"purple":["Archer","Warlord","Mage","Bomber","Mage","Priest"]})",
         "purple[2]"},
        {"five units",
         R"({"yellow":["Archer","Warlord","Archer","Bomber","Mage"],"purple":)" + good + "}",
         "yellow"},
        {"a number for a name",
         R"({"yellow":)" + good + R"(,"purple":["Archer",7,"Archer","Bomber","Mage","Priest"]})",
         "purple[1]"},
        {"no purple", R"({"yellow":)" + good + "}", "purple"},
        {"unknown field", R"({"yellow":)" + good + R"(,"purple":)" + good + R"(,"green":[]})",
         "green"},
        {"not an object", "[1,2]", "expected an object"},
        {"not JSON", "{\"yellow\":", "army.json"},
    };
    for (const Case& c : cases) {
        const auto path = dir.path() / "army.json";
        ASSERT_TRUE(engine::WriteFileAtomic(path, c.text));
        // A fresh string for each case, so that the text of an earlier error cannot satisfy the
        // searches below.
        std::string error;
        EXPECT_FALSE(game::ReadArmyFile(path, *catalogue.collection, error).has_value()) << c.what;
        EXPECT_NE(error.find(path.string()), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(game::ReadArmyFile(dir.path() / "missing.json", *catalogue.collection, error));
    EXPECT_NE(error.find("missing.json"), std::string::npos) << error;

    const auto path = dir.path() / "army.json";
    // The accepting case: a unit may be repeated, here three Archers, and a name may contain a
    // space.
    ASSERT_TRUE(engine::WriteFileAtomic(
        path, R"({"yellow":)" + good +
                  R"(,"purple":["Archer","Archer","Archer","Deer Devil","Barbarian","Priest"]})"));
    const auto file = game::ReadArmyFile(path, *catalogue.collection, error);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(file->purple[3], "Deer Devil");
    EXPECT_EQ(file->yellow[4], "Mage");
}

// The options shared by the matches below: the computer on Yellow and armies drawn from the seed.
// Tests that need given armies, a level or a replay change the returned copy.
game::AutoplayOptions CpuMatch(std::int32_t seed, std::vector<std::string>* lines = nullptr) {
    game::AutoplayOptions options;
    options.seed = seed;
    options.assetsDir = Assets();
    options.yellow = game::AutoplayOptions::Yellow::Cpu;
    options.armies = game::AutoplayOptions::Armies::Random;
    if (lines != nullptr) {
        // The lambda keeps the bare pointer, so the vector has to outlive the match that is played
        // with these options.
        options.onTurn = [lines](const std::string& line) { lines->push_back(line); };
    }
    return options;
}

// The computer on both sides: Yellow plans with the computer's rules from a
// stream of its own, the armies come by slot tier from the seed, and the
// seed plays the same match again.
TEST(CpuOnYellow, PlaysAWholeMatchWithDrawnArmiesTheSameForASeed) {
    Catalogue catalogue;
    ASSERT_NE(catalogue.collection, nullptr);
    std::vector<std::string> first;
    std::vector<std::string> second;
    const auto a = game::PlayAutoplayMatch(CpuMatch(5, &first));
    const auto b = game::PlayAutoplayMatch(CpuMatch(5, &second));
    ASSERT_TRUE(a.finished) << a.error;
    // The lines of every turn are compared, not just the results, so two runs that drift apart
    // midway and still end alike are caught.
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.tally.units, b.tally.units);
    EXPECT_EQ(a.tally.abilityUses, b.tally.abilityUses);
    EXPECT_EQ(a.tally.statuses, b.tally.statuses);

    for (std::size_t side = 0; side < 2; ++side) {
        ASSERT_EQ(a.tally.units[side].size(), 6u) << "side " << side;
        // A multiset, because the tiers repeat and are counted below. The counts 3 + 2 + 1 account
        // for all six units.
        std::multiset<game::UnitTier> tiers;
        for (const std::string& name : a.tally.units[side]) {
            const game::Unit* unit = catalogue.collection->FindUnit(name);
            ASSERT_NE(unit, nullptr) << name;
            tiers.insert(unit->Tier());
        }
        EXPECT_EQ(tiers.count(game::UnitTier::Pawn), 3u);
        EXPECT_EQ(tiers.count(game::UnitTier::Knight), 2u);
        EXPECT_EQ(tiers.count(game::UnitTier::King), 1u);
        EXPECT_FALSE(a.tally.abilityUses[side].empty()) << "side " << side << " planned nothing";
        for (const game::StatusKind kind : {game::StatusKind::Move, game::StatusKind::Damage}) {
            // The value of the kind is the index into the side's status counts. That both kinds
            // occur is a property of the match seed 5 plays, so a change to the rules or the draws
            // can upset it.
            EXPECT_GT(a.tally.statuses[side][static_cast<std::size_t>(kind)], 0)
                << "side " << side << " never applied " << game::EnumName(kind);
        }
    }
    // Yellow planned through the computer's rules, not by passing every turn.
    ASSERT_FALSE(first.empty());
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test and the line may go on after it.
    EXPECT_EQ(first.front().rfind("turn 1: planned yellow 1 purple 1", 0), 0u) << first.front();

    bool anotherArmy = false;
    // One other seed could happen to draw the same armies, so up to four are tried. The loop stops
    // at the first difference, since each try plays a whole match.
    for (std::int32_t seed = 6; seed < 10 && !anotherArmy; ++seed) {
        anotherArmy = game::PlayAutoplayMatch(CpuMatch(seed)).tally.units != a.tally.units;
    }
    EXPECT_TRUE(anotherArmy) << "other seeds draw other armies";
}

// A match of the computer against itself, on armies given by slot, leaves a
// replay that re-runs to the same hashes; the same file without its mark of
// a Purple army by slot would draw another army, and is caught at the set-up.
TEST(CpuOnYellow, GivenArmiesLeaveAReplayThatReRunsToItsHashes) {
    TempDir dir;
    game::AutoplayOptions options = CpuMatch(11);
    options.armies = game::AutoplayOptions::Armies::Given;
    options.yellowArmy = {"Archer", "Archer", "Archer", "Deer Devil", "Barbarian", "Priest"};
    options.purpleArmy = {"Warlord", "Warlord", "Archer", "Bomber", "Mage", "Deer Devil"};
    options.replayFolder = dir.path();
    options.replayKeep = 0;
    const auto report = game::PlayAutoplayMatch(options);
    ASSERT_TRUE(report.finished) << report.error;
    EXPECT_EQ(report.tally.units[0].size(), 6u);
    // A set leaves out order and repeats: Warlord was given twice and appears once here. The size
    // check above shows that the tally itself keeps repeats.
    EXPECT_EQ(std::set<std::string>(report.tally.units[1].begin(), report.tally.units[1].end()),
              (std::set<std::string>{"Warlord", "Archer", "Bomber", "Mage", "Deer Devil"}));
    ASSERT_FALSE(report.replayPath.empty());

    std::string error;
    // Not const, because the mark is cleared further down to make the failing variant.
    auto replay = game::ReadReplayFile(report.replayPath, error);
    ASSERT_TRUE(replay.has_value()) << error;
    EXPECT_TRUE(replay->purpleBySlot);
    const auto check = game::CheckReplay(*replay, Assets());
    EXPECT_TRUE(check.passed) << check.message << "\n" << check.diff.size();
    // Without this, a check that compared no turns at all could pass.
    EXPECT_GT(check.turnsChecked, 0);

    const auto text = game::ReplayText(*replay);
    const auto reread = game::ParseReplay(text, error);
    ASSERT_TRUE(reread.has_value()) << error;
    EXPECT_TRUE(reread->purpleBySlot) << "the mark survives writing and reading";

    // Nothing else in the replay changes, so the failure below can only come from the mark.
    replay->purpleBySlot = false;
    const auto drawn = game::CheckReplay(*replay, Assets());
    EXPECT_FALSE(drawn.passed);
    // Turns are numbered from 1, so 0 stands for the set-up before the first turn.
    EXPECT_EQ(drawn.firstDifferingTurn, 0) << drawn.message;
}

// At a level that gives the computer skills, the computer on Yellow gets
// the same ones as the computer on Purple, the replay's header carries both
// and the match re-checks.
TEST(CpuOnYellow, AtALevelWithSkillsBothSidesPlayWithTheComputersSkills) {
    TempDir dir;
    game::AutoplayOptions options = CpuMatch(4);
    options.level = 12;
    options.replayFolder = dir.path();
    options.replayKeep = 0;
    const auto report = game::PlayAutoplayMatch(options);
    ASSERT_TRUE(report.finished) << report.error;
    const std::vector<game::Skill> expected = game::PlayerLevel::CpuSkillsAt(12);
    // If level 12 gave no skills, the comparisons below would hold for two empty lists and prove
    // nothing. If the skill levels move, pick another level here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(report.tally.skills[1], expected);
    EXPECT_EQ(report.tally.skills[0], expected) << "Yellow plays without the level's skills";

    std::string error;
    const auto replay = game::ReadReplayFile(report.replayPath, error);
    ASSERT_TRUE(replay.has_value()) << error;
    EXPECT_EQ(replay->yellowSkills, expected);
    EXPECT_EQ(replay->purpleSkills, expected);
    const auto check = game::CheckReplay(*replay, Assets());
    EXPECT_TRUE(check.passed) << check.message;

    // The random autoplayer stays on the account's skills: none here.
    options.yellow = game::AutoplayOptions::Yellow::Autoplayer;
    // No replay is read from this match, so no folder is given. The seed and level stay as they
    // were, so only the player on Yellow differs.
    options.replayFolder.clear();
    const auto autoplayed = game::PlayAutoplayMatch(options);
    ASSERT_TRUE(autoplayed.finished) << autoplayed.error;
    EXPECT_TRUE(autoplayed.tally.skills[0].empty());
    // Purple is still played by the computer and keeps the level's skills, whoever plays Yellow.
    EXPECT_EQ(autoplayed.tally.skills[1], expected);
}

TEST(CpuOnYellow, AnArmyThatCannotStandIsAnErrorNotAMatch) {
    game::AutoplayOptions options = CpuMatch(1);
    options.armies = game::AutoplayOptions::Armies::Given;
    // Archer in the fifth slot is the fault. Purple's army differs from this one only in that
    // slot, so the error has to be about Yellow.
    options.yellowArmy = {"Archer", "Archer", "Archer", "Deer Devil", "Archer", "Priest"};
    options.purpleArmy = {"Archer", "Archer", "Archer", "Deer Devil", "Mage", "Priest"};
    const auto report = game::PlayAutoplayMatch(options);
    EXPECT_FALSE(report.finished);
    // This message counts slots from 1, unlike the army file's errors, where the same slot is
    // "yellow[4]".
    EXPECT_NE(report.error.find("Yellow slot 5"), std::string::npos) << report.error;
}

}  // namespace
