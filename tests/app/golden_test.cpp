// The programs' outputs for fixed seeds, byte for byte as they were recorded:
// any change to how a match plays, however small, shows here as a changed turn
// line. Work that only makes the game faster must leave these files alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::RunProgram;
using testsupport::TempDir;

fs::path Golden(const std::string& name) {
    return fs::path(TARNHOLLOW_SOURCE_DIR) / "tests" / "app" / "golden" / name;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The first line that differs, so a failure names the turn.
std::string FirstDifference(const std::string& want, const std::string& got) {
    const auto a = SplitLines(want);
    const auto b = SplitLines(got);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(no line)";
        const std::string y = i < b.size() ? b[i] : "(no line)";
        if (x != y) {
            return "line " + std::to_string(i + 1) + ": recorded '" + x + "', now '" + y + "'";
        }
    }
    return want == got ? "" : "the same lines, other bytes (line ends?)";
}

class AutoplayGolden : public testing::TestWithParam<int> {};

// A fresh account each time: the recorded runs had an empty data folder.
TEST_P(AutoplayGolden, TheMatchForASeedPlaysAsRecorded) {
    const int seed = GetParam();
    TempDir dir;
    const std::string want = ReadAll(Golden("autoplay-seed-" + std::to_string(seed) + ".txt"));
    ASSERT_FALSE(want.empty()) << "no recorded output for seed " << seed;
    const Outcome run = RunProgram(TARNHOLLOW_BIN,
                                   "--autoplay --seed " + std::to_string(seed) + " --data-dir '" +
                                       (dir.path() / "data").string() + "'",
                                   dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, want) << FirstDifference(want, run.out);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AutoplayGolden, testing::Range(1, 21));

// The simulator's summary of fifty matches; its last line is the wall-clock
// speed, which is not part of the result.
TEST(SimulatorGolden, FiftyMatchesSumUpAsRecorded) {
    TempDir dir;
    const std::string want = ReadAll(Golden("sim-50-seed-1.txt"));
    ASSERT_FALSE(want.empty());
    const Outcome run =
        RunProgram(TARNHOLLOW_SIM_BIN, "--matches 50 --seed 1 --jobs 2", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string summary;
    const auto lines = SplitLines(run.out);
    for (std::size_t i = 0; i < lines.size() && i < 5; ++i) {
        summary += lines[i] + "\n";
    }
    EXPECT_EQ(summary, want) << FirstDifference(want, summary);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[5].rfind("matches per wall second: ", 0), 0u) << lines[5];
}

}  // namespace
