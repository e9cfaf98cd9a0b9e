// The simulator as a designer runs it: the balance flags checked, the table
// and the JSON report, the armies from a file, and replays of the computer
// playing itself that the game re-checks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::RunProgram;
using testsupport::TempDir;

// Runs the simulator with flags as a designer would type them and judges its exit status, its
// printed table and its JSON report. Sim starts the simulator and hands back the status and both
// output streams; WriteAll prepares the army files and obstacles. A successful run's report is
// read back and parsed, and saved replays are passed to the game's own --check, so the two
// programs must agree on how a match plays. Refused flags are expected to give status 2, and a
// report that cannot be written gives 1.
void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The arguments are one string, so the callers put paths in single quotes to keep them whole.
Outcome Sim(const std::string& args, const fs::path& scratch) {
    return RunProgram(TARNHOLLOW_SIM_BIN, args, scratch);
}

// Seven different units in twelve places. Some stand twice in one army, and Archer and Warlord
// stand on both sides; the expected set of units and the trial count in the batch test follow from
// this list.
constexpr const char* kArmies =
    R"({"yellow": ["Archer", "Warlord", "Archer", "Bomber", "Mage", "Priest"],
        "purple": ["Warlord", "Archer", "Warlord", "Deer Devil", "Barbarian", "Bomber"]})";

// Each bad value must give status 2, its reason on stderr and nothing on stdout. The help text is
// checked as well, so that it goes on naming the flags.
TEST(SimFlags, BadValuesAreRefusedWithAReason) {
    TempDir dir;
    WriteAll(dir.path() / "unknown.json",
             R"({"yellow": ["Archer", "Warlord", "Archer", "Bomber", "Mage", "Priest"],
                 "purple": ["Archer", "Warlord", "Archer", "Bomber", "Mage", "Nobody"]})");
    // Both armies are too short here, and the message is expected to name yellow.
    WriteAll(dir.path() / "short.json", R"({"yellow": ["Archer"], "purple": []})");
    struct Case {
        std::string args;
        std::string says;
    };
    const std::string unknown = (dir.path() / "unknown.json").string();
    const std::string shortFile = (dir.path() / "short.json").string();
    // For an army file the message gives the path, the field and the place, counted from 0: the
    // sixth purple name is purple[5]. Levels 0 and 51 lie just outside the accepted range of 1 to
    // 50.
    const Case cases[] = {
        {"--yellow", "--yellow takes cpu or random"},
        {"--yellow human", "--yellow takes cpu or random"},
        {"--armies", "--armies takes random, slots or a JSON file"},
        {"--armies ''", "--armies takes random, slots or a JSON file"},
        {"--armies '" + (dir.path() / "none.json").string() + "'", "none.json"},
        {"--armies '" + unknown + "'", unknown + ": field purple[5]: no unit is named \"Nobody\""},
        {"--armies '" + shortFile + "'", shortFile + ": field yellow: expected six unit names"},
        {"--level 0", "--level takes a number from 1 to 50"},
        {"--level 51", "--level takes a number from 1 to 50"},
        {"--level two", "--level takes a number from 1 to 50"},
        {"--report", "--report needs a file to write"},
    };
    for (const Case& c : cases) {
        // The flag under test comes last, so one given without a value really is at the end of the
        // command line.
        const Outcome run = Sim("--matches 1 " + c.args, dir.path());
        EXPECT_EQ(run.status, 2) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.args << ": no match is played";
    }
    const Outcome help = Sim("--help", dir.path());
    EXPECT_EQ(help.status, 0);
    for (const char* flag : {"--yellow cpu|random", "--armies random|slots|FILE", "--level N",
                             "--report FILE.json", "(default with --yellow cpu)"}) {
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
    }
}

// A batch of the computer against itself on armies from a file: the table on
// stdout, the JSON beside it with the file's units only, and replays that the
// game re-runs to their hashes.
TEST(SimReport, ACpuBatchOnArmiesFromAFileIsReportedAndReplays) {
    TempDir dir;
    const fs::path armies = dir.path() / "armies.json";
    WriteAll(armies, kArmies);
    // The folder "out" does not exist yet, so the simulator has to create it for the report.
    const fs::path report = dir.path() / "out" / "r.json";
    const fs::path replays = dir.path() / "replays";
    // With --every 3, matches 1 and 4 of the six are saved, which gives the two replays counted at
    // the end.
    const Outcome run = Sim("--matches 6 --seed 3 --jobs 2 --yellow cpu --armies '" +
                                armies.string() + "' --report '" + report.string() +
                                "' --save-replays '" + replays.string() + "' --every 3",
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* heading : {"unit fielded", "ability used", "status applied", "turns: min",
                                "Deer Devil", "report written to"}) {
        EXPECT_NE(run.out.find(heading), std::string::npos) << heading << "\n" << run.out;
    }
    // The temp name must be gone once the report stands under its own name.
    EXPECT_FALSE(fs::exists(report.string() + ".tmp"));
    // With these arguments the parser does not throw on bad text but returns a discarded value.
    // The next line tests for that and prints the text before anything is looked up in it.
    const auto json = nlohmann::json::parse(ReadAll(report), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << ReadAll(report);
    EXPECT_EQ(json["settings"]["yellow"], "cpu");
    EXPECT_EQ(json["matches"], 6);
    EXPECT_EQ(json["finished"], 6);
    const auto& sides = json["sides"];
    // Each finished match has one outcome, so wins of both sides and draws add up to the six
    // matches.
    EXPECT_EQ(
        sides["yellowWins"].get<int>() + sides["purpleWins"].get<int>() + sides["draws"].get<int>(),
        6);
    std::set<std::string> units;
    for (const auto& unit : json["units"]) {
        units.insert(unit["name"].get<std::string>());
        // The win rate has to lie within its own bounds, ends included.
        EXPECT_LE(unit["low"].get<double>(), unit["winRate"].get<double>());
        EXPECT_GE(unit["high"].get<double>(), unit["winRate"].get<double>());
    }
    EXPECT_EQ(units, (std::set<std::string>{"Archer", "Warlord", "Bomber", "Mage", "Priest",
                                            "Deer Devil", "Barbarian"}));
    // Warlord stands on both sides in every match: two trials a match.
    for (const auto& unit : json["units"]) {
        // Purple fields Warlord twice, yet that counts as one trial for the side: 6 matches times
        // 2 sides gives 12, not 18.
        if (unit["name"] == "Warlord") {
            EXPECT_EQ(unit["trials"], 12);
        }
    }
    EXPECT_GT(json["statuses"]["yellow"]["Move"].get<int>(), 0);
    EXPECT_GT(json["statuses"]["purple"]["Damage"].get<int>(), 0);
    // The bars together must hold the six matches, so none may be dropped or fall into two bars.
    int histogram = 0;
    for (const auto& bar : json["turns"]["histogram"]) {
        histogram += bar["matches"].get<int>();
    }
    EXPECT_EQ(histogram, 6);

    // The replays are counted because an empty folder would pass the loop without a single check.
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(replays)) {
        const Outcome check =
            RunProgram(TARNHOLLOW_BIN,
                       "--headless --replay '" + entry.path().string() + "' --check", dir.path());
        EXPECT_EQ(check.status, 0) << entry.path() << "\n" << check.out << check.err;
        ++checked;
    }
    EXPECT_EQ(checked, 2) << "matches 1 and 4 of the six";
}

// Each match depends on its seed alone, so the report does not change with
// the number of threads.
TEST(SimReport, TheReportIsTheSameOnOneThreadOrThree) {
    TempDir dir;
    const fs::path one = dir.path() / "one.json";
    const fs::path three = dir.path() / "three.json";
    // The two commands differ only in --jobs and the report's name. Both must succeed, otherwise
    // comparing their files would prove nothing.
    ASSERT_EQ(Sim("--matches 6 --yellow cpu --armies random --level 12 --jobs 1 --report '" +
                      one.string() + "'",
                  dir.path())
                  .status,
              0);
    ASSERT_EQ(Sim("--matches 6 --yellow cpu --armies random --level 12 --jobs 3 --report '" +
                      three.string() + "'",
                  dir.path())
                  .status,
              0);
    // Compared byte for byte, so the report must not contain a time, the number of threads or its
    // own path, and its entries must come in a fixed order.
    EXPECT_EQ(ReadAll(one), ReadAll(three));
    EXPECT_NE(ReadAll(one).find("\"level\": 12"), std::string::npos);
}

// The computer against itself measures the catalogue: it draws both armies
// unless told otherwise, and at a level with skills gives both sides the
// computer's, which the report names and the replays carry.
TEST(SimReport, CpuOnYellowDrawsBothArmiesAndGivesBothSidesTheLevelsSkills) {
    TempDir dir;
    const fs::path report = dir.path() / "r.json";
    const fs::path replays = dir.path() / "replays";
    // No --armies is given here, so the "random" expected below is the default that comes with
    // --yellow cpu.
    const Outcome run = Sim("--matches 2 --seed 7 --jobs 2 --yellow cpu --level 12 --report '" +
                                report.string() + "' --save-replays '" + replays.string() + "'",
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(ReadAll(report), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << ReadAll(report);
    const auto& settings = json["settings"];
    EXPECT_EQ(settings["armies"], "random");
    for (const char* side : {"yellow", "purple"}) {
        EXPECT_EQ(settings["skills"][side]["source"], "computer") << side;
        EXPECT_EQ(settings["skills"][side]["level"], 12) << side;
        EXPECT_FALSE(settings["skills"][side]["skills"].empty()) << side;
    }
    // Both sides are played by the computer at the same level, so their lists of skills must be
    // equal.
    EXPECT_EQ(settings["skills"]["yellow"]["skills"], settings["skills"]["purple"]["skills"]);
    for (const auto& unit : json["units"]) {
        // These figures cover a part of the unit's trials, so their count can be equal to the
        // total but not above it.
        const auto& alone = unit["againstOthers"];
        EXPECT_LE(alone["trials"].get<int>(), unit["trials"].get<int>()) << unit["name"];
        EXPECT_LE(alone["low"].get<double>(), alone["winRate"].get<double>()) << unit["name"];
    }
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(replays)) {
        const std::string text = ReadAll(entry.path());
        // A replay's first line is its header, a JSON object of its own. A missing yellowSkills
        // field reads as an empty array, which fails the expectation instead of throwing.
        const auto header = nlohmann::json::parse(text.substr(0, text.find('\n')), nullptr, false);
        EXPECT_FALSE(header.value("yellowSkills", nlohmann::json::array()).empty()) << entry.path();
        const Outcome check =
            RunProgram(TARNHOLLOW_BIN,
                       "--headless --replay '" + entry.path().string() + "' --check", dir.path());
        EXPECT_EQ(check.status, 0) << entry.path() << "\n" << check.out << check.err;
        ++checked;
    }
    // Without --every both matches are saved.
    EXPECT_EQ(checked, 2);

    // An explicit choice still wins; the autoplayer keeps the account's skills.
    ASSERT_EQ(Sim("--matches 1 --yellow cpu --armies slots --report '" + report.string() + "'",
                  dir.path())
                  .status,
              0);
    // The runs from here on share one report path and each replaces the file, so it has to be read
    // before the next run starts.
    EXPECT_NE(ReadAll(report).find("\"armies\": \"slots\""), std::string::npos);
    ASSERT_EQ(Sim("--matches 1 --level 12 --report '" + report.string() + "'", dir.path()).status,
              0);
    const auto autoplayed = nlohmann::json::parse(ReadAll(report), nullptr, false);
    // Without --yellow cpu the defaults differ: the armies come from the slots and yellow has the
    // player's skills, while purple keeps the computer's.
    EXPECT_EQ(autoplayed["settings"]["armies"], "slots");
    EXPECT_EQ(autoplayed["settings"]["skills"]["yellow"]["source"], "player");
    EXPECT_EQ(autoplayed["settings"]["skills"]["purple"]["source"], "computer");
}

// The flag itself is good and its folder cannot be created, as a regular file has that name. The
// run therefore ends with 1 and not with the 2 of a refused flag, and the file in the way keeps
// its text.
TEST(SimReport, AReportThatCannotBeWrittenFailsTheRunAndLeavesNothing) {
    TempDir dir;
    const fs::path blocked = dir.path() / "file";
    WriteAll(blocked, "not a folder");
    const Outcome run =
        Sim("--matches 1 --report '" + (blocked / "r.json").string() + "'", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the report was not written"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(blocked), "not a folder");
}

}  // namespace
