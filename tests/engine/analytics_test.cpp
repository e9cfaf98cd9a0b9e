/*
 * Checks the file of JSON lines that Analytics appends to in a runtime's data folder, and what
 * happens when a field or a whole line cannot be kept. The tests that use a file create a
 * temporary folder, start a runtime on it, record events and read the file back through Lines.
 * They read while the runtime is still alive, so a line must be in the file by the time Record
 * returns. The folder is declared before the runtime and therefore outlives it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/Analytics.h"
#include "support/TempDir.h"

namespace {

using engine::Analytics;
using engine::Log;

engine::RuntimeOptions InFolder(const std::filesystem::path& dir) {
    engine::RuntimeOptions options = enginetest::QuietOptions();
    options.dataDir = dir;
    return options;
}

std::vector<nlohmann::json> Lines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    // A file that cannot be read counts as empty and gives no lines. A line that is not valid JSON
    // makes parse throw, which fails the test.
    std::istringstream text(engine::ReadFile(file).value_or(""));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Whole seconds, as in the "time" field, so the bounds taken before and after an event must
// include equality.
std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(Analytics, EachEventIsOneLineAppendedToTheDataFolderFile) {
    testsupport::TempDir dir;
    engine::Runtime rt(InFolder(dir.path()));
    const std::int64_t before = UnixNow();
    Analytics::Of(rt).Record("DailyWinClaimed", {{"CurrentGold", 120}, {"DailyWins", 2}});
    Analytics::Of(rt).Record("Mixed", {{"ratio", 0.5f}, {"name", std::string("K\xff")}});

    const auto lines = Lines(dir.path() / Analytics::kFileName);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "DailyWinClaimed");
    EXPECT_GE(lines[0]["time"].get<std::int64_t>(), before);
    EXPECT_LE(lines[0]["time"].get<std::int64_t>(), UnixNow());
    EXPECT_EQ(lines[0]["CurrentGold"], 120);
    EXPECT_EQ(lines[0]["DailyWins"], 2);
    EXPECT_EQ(lines[1]["event"], "Mixed");
    EXPECT_FLOAT_EQ(lines[1]["ratio"].get<float>(), 0.5f);
    // A byte that is not UTF-8 is replaced rather than costing the line.
    EXPECT_EQ(lines[1]["name"].get<std::string>().substr(0, 1), "K");

    // A later run adds to the same file.
    engine::Runtime later(InFolder(dir.path()));
    Analytics::Of(later).Record("Again", {});
    EXPECT_EQ(Lines(dir.path() / Analytics::kFileName).size(), 3u);
}

TEST(Analytics, AFieldThatWouldHideTheEventOrTimeIsLeftOut) {
    testsupport::TempDir dir;
    engine::Runtime rt(InFolder(dir.path()));
    // The names "event" and "time" belong to the line itself, so fields using them are dropped. Of
    // two fields with the same name the first wins: n stays 3, and the 4 is left out with a
    // warning.
    Analytics::Of(rt).Record("Claim", {{"event", 1}, {"time", 2}, {"n", 3}, {"n", 4}});
    const auto lines = Lines(dir.path() / Analytics::kFileName);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "Claim");
    EXPECT_GT(lines[0]["time"].get<std::int64_t>(), 2);
    EXPECT_EQ(lines[0]["n"], 3);
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, "field n left out"));
}

TEST(Analytics, WithoutADataFolderNothingIsKept) {
    engine::Runtime rt(enginetest::QuietOptions());
    EXPECT_NO_THROW(Analytics::Of(rt).Record("Claim", {{"n", 1}}));
    EXPECT_TRUE(Analytics::Of(rt).FilePath().empty());
    // Having no data folder is a normal setup, so not even a warning is logged.
    EXPECT_TRUE(rt.Logger().Recent().empty());
}

TEST(Analytics, AFailedWriteIsLoggedOnceAndNeverThrown) {
    testsupport::TempDir dir;
    engine::Runtime rt(InFolder(dir.path()));
    // A folder in the file's place: every open fails.
    std::filesystem::create_directories(dir.path() / Analytics::kFileName);
    EXPECT_NO_THROW(Analytics::Of(rt).Record("One", {}));
    EXPECT_NO_THROW(Analytics::Of(rt).Record("Two", {}));
    // Counts matching entries rather than the whole log, which may hold other messages.
    std::size_t warnings = 0;
    for (const auto& entry : rt.Logger().Recent()) {
        if (entry.text.find("Analytics could not be written") != std::string::npos) {
            EXPECT_EQ(entry.level, Log::Level::Warning);
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
