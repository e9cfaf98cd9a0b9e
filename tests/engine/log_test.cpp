/*
 * Checks engine::Log through its public calls: what stays in the recent-line buffer, what hooks
 * receive, and what reaches stderr and the log file. Most cases use a fixture whose log has stderr
 * switched off, while the rest build their own Log to look at defaults, separate instances, open
 * failures or threads. Results are read back through Recent and Contains, through locals that
 * hooks fill by reference, through captured stderr, or by reading the file after it is closed.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

namespace {

using engine::Log;
using Level = engine::Log::Level;

using testsupport::TempDir;

// A file that cannot be opened gives an empty vector, because the first getline fails. Callers
// therefore assert the line count before they index.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// True when `text` has the shape of `pattern`, where '9' stands for any digit.
bool MatchesDigits(std::string_view text, std::string_view pattern) {
    // Equal length is settled first, so the loop can index both views with one counter.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Just the shape is checked, not the calendar: "2031-02-03" fits "9999-99-99", and so
        // would "0000-99-99".
        const bool ok =
            pattern[i] == '9' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A log that keeps quiet on the test's stderr.
class LogTest : public testing::Test {
  protected:
    // GoogleTest builds a new fixture for each TEST_F, so every such test starts with its own log
    // and no lines or hooks left from another.
    LogTest() { log.SetStderrEnabled(false); }
    Log log;
};

TEST(LogLevelName, NamesEachLevel) {
    EXPECT_EQ(Log::LevelName(Level::Info), "info");
    EXPECT_EQ(Log::LevelName(Level::Warning), "warning");
    EXPECT_EQ(Log::LevelName(Level::Error), "error");
}

TEST_F(LogTest, RecentKeepsTheLatestLinesOldestFirst) {
    const std::size_t total = Log::kRecentCapacity + 50;
    for (std::size_t i = 0; i < total; ++i) {
        log.Info("line " + std::to_string(i));
    }
    ASSERT_EQ(log.Recent().size(), Log::kRecentCapacity);
    EXPECT_EQ(log.Recent().front().text, "line 50");
    EXPECT_EQ(log.Recent().back().text, "line " + std::to_string(total - 1));
    EXPECT_FALSE(log.Contains(Level::Info, "line 49"));
}

TEST_F(LogTest, ContainsMatchesLevelExactlyAndSubstring) {
    log.Warning("unit archer has no sprite");
    log.Write(Level::Error, "map tile out of range");

    EXPECT_TRUE(log.Contains(Level::Warning, "no sprite"));
    EXPECT_TRUE(log.Contains(Level::Error, "tile out"));
    // The text exists, but as a warning. Asking for another level must fail whether that level is
    // more or less severe.
    EXPECT_FALSE(log.Contains(Level::Error, "no sprite"));
    EXPECT_FALSE(log.Contains(Level::Info, "no sprite"));
    // Both words occur in the line but in the other order, so a word-by-word search would wrongly
    // pass.
    EXPECT_FALSE(log.Contains(Level::Warning, "sprite missing"));
    EXPECT_EQ(log.Recent().front().level, Level::Warning);

    log.ClearRecent();
    EXPECT_TRUE(log.Recent().empty());
    EXPECT_FALSE(log.Contains(Level::Error, "tile"));
}

TEST_F(LogTest, HookSeesEveryLevelUntilUnsubscribed) {
    std::vector<std::pair<Level, std::string>> seen;
    // The hook writes to a local by reference while the log belongs to the fixture and outlives
    // the test body, so nothing may be logged after the body returns.
    engine::EventToken token =
        log.AddHook([&](Level level, const std::string& text) { seen.emplace_back(level, text); });
    log.Info("a");
    log.Warning("b");
    log.Error("c");
    EXPECT_TRUE(token.Unsubscribe());
    log.Error("d");

    const std::vector<std::pair<Level, std::string>> expected = {
        {Level::Info, "a"}, {Level::Warning, "b"}, {Level::Error, "c"}};
    EXPECT_EQ(seen, expected);
    // Unsubscribing stops the callback alone; the line still enters the recent buffer.
    EXPECT_TRUE(log.Contains(Level::Error, "d"));
}

TEST_F(LogTest, LineLoggedFromAHookIsKeptButDoesNotCallHooksAgain) {
    int calls = 0;
    // The returned token is dropped here and the hook still runs, so discarding a token does not
    // unsubscribe.
    log.AddHook([&](Level level, const std::string& text) {
        ++calls;
        // Unguarded, this would recurse until the stack ran out.
        log.Error("hook saw " + std::string(Log::LevelName(level)) + ": " + text);
    });

    log.Error("desync");
    // The outer "desync" line accounts for the one call. The line written inside the hook is
    // stored without a second call.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.Contains(Level::Error, "hook saw error: desync"));

    // The guard only covers the hook's own lines; the next one is hooked.
    log.Info("next");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(log.Contains(Level::Error, "hook saw info: next"));
}

TEST_F(LogTest, HooksRunAgainAfterAHookThrows) {
    bool fail = true;
    int calls = 0;
    log.AddHook([&](Level, const std::string&) {
        ++calls;
        if (fail) {
            throw std::runtime_error("hook failed");
        }
    });
    // The exception passes through Error to the caller, and the state that blocks nested hook
    // calls has to be released on the way out. If it stayed set, "second" would skip the hook and
    // calls would remain 1.
    EXPECT_THROW(log.Error("first"), std::runtime_error);
    fail = false;
    log.Error("second");
    EXPECT_EQ(calls, 2);
}

TEST_F(LogTest, HookMayAddAnotherHookWhichRunsFromTheNextLine) {
    std::vector<std::string> late;
    bool added = false;
    log.AddHook([&](Level, const std::string&) {
        // Without this flag the outer hook would add one more hook for every line logged.
        if (!added) {
            added = true;
            log.AddHook([&](Level, const std::string& text) { late.push_back(text); });
        }
    });
    log.Info("one");
    log.Info("two");
    // The inner hook is registered while "one" is being delivered and must not receive it.
    EXPECT_EQ(late, std::vector<std::string>{"two"});
}

TEST(LogInstances, TwoLogsAreIndependent) {
    Log first;
    Log second;
    first.SetStderrEnabled(false);
    second.SetStderrEnabled(false);
    int firstCalls = 0;
    first.AddHook([&](Level, const std::string&) { ++firstCalls; });

    // Any hook list or buffer shared between instances would show up in the first log here.
    second.Error("only in second");
    EXPECT_EQ(firstCalls, 0);
    EXPECT_FALSE(first.Contains(Level::Error, "only in second"));
    EXPECT_TRUE(second.Contains(Level::Error, "only in second"));
}

TEST(LogStderr, PrintsOnlyLinesAtOrAboveTheLevel) {
    struct Case {
        bool enabled;
        Level minimum;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {true, Level::Info, {"[info] i", "[warning] w", "[error] e"}},
        {true, Level::Warning, {"[warning] w", "[error] e"}},
        {true, Level::Error, {"[error] e"}},
        {false, Level::Info, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Log::LevelName(c.minimum)) + (c.enabled ? " on" : " off"));
        Log log;
        // These two checks run before the setters, so they pin the defaults of a new log: stderr
        // on, starting at Info.
        EXPECT_TRUE(log.StderrEnabled());
        EXPECT_EQ(log.StderrLevel(), Level::Info);
        log.SetStderrEnabled(c.enabled);
        log.SetStderrLevel(c.minimum);

        // Capturing starts after the setup and lasts until GetCapturedStderr, so the output
        // compared below comes from the three calls in between.
        testing::internal::CaptureStderr();
        log.Info("i");
        log.Warning("w");
        log.Error("e");
        std::istringstream out(testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.printed);
        // The filter is for stderr only.
        EXPECT_EQ(log.Recent().size(), 3u);
    }
}

TEST_F(LogTest, FileGetsTimestampedLinesAndAppends) {
    TempDir dir;
    // The test does not create the "logs" folder itself, so a successful open depends on the
    // parent folder being made.
    const auto path = dir.path() / "logs" / "game.log";
    ASSERT_TRUE(log.OpenFile(path));
    EXPECT_TRUE(log.FileOpen());
    log.Info("started");
    log.Warning("slow frame");
    log.CloseFile();
    EXPECT_FALSE(log.FileOpen());
    log.Error("not in the file");

    // Opening the same path again must append. Truncating would leave one line instead of the
    // three expected below.
    ASSERT_TRUE(log.OpenFile(path));
    log.Error("match ended");
    log.CloseFile();

    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    const char* tails[] = {"[info] started", "[warning] slow frame", "[error] match ended"};
    // The trailing space belongs to the stamp, so cutting the line at stamp.size() leaves exactly
    // the "[level] text" part.
    const std::string_view stamp = "9999-99-99 99:99:99.999 ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_GT(lines[i].size(), stamp.size());
        EXPECT_TRUE(MatchesDigits(lines[i].substr(0, stamp.size()), stamp));
        EXPECT_EQ(lines[i].substr(stamp.size()), tails[i]);
    }
}

TEST(LogFile, OpenFailureIsReportedAndLoggingCarriesOn) {
    TempDir dir;
    const auto blocker = dir.path() / "not-a-folder";
    // A regular file stands where a folder is needed, so the open fails whatever permissions the
    // test runs with. The temporary stream closes at the end of the statement, which puts the file
    // in place before OpenFile.
    std::ofstream(blocker) << "x";
    const auto path = blocker / "game.log";

    Log log;
    log.SetStderrEnabled(false);
    std::string hooked;
    log.AddHook([&](Level level, const std::string& text) {
        // Keeping errors alone stops the later Info line from overwriting the captured report.
        if (level == Level::Error) {
            hooked = text;
        }
    });

    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.OpenFile(path));
    const std::string err = testing::internal::GetCapturedStderr();

    // Reported on stderr even with the stderr sink off: it is the last resort.
    EXPECT_NE(err.find("Cannot open log file " + path.string()), std::string::npos) << err;
    EXPECT_TRUE(log.Contains(Level::Error, "Cannot open log file " + path.string()));
    EXPECT_NE(hooked.find("Cannot open log file"), std::string::npos);
    EXPECT_FALSE(log.FileOpen());

    log.Info("still working");
    EXPECT_TRUE(log.Contains(Level::Info, "still working"));
    // A failed open must leave the obstructing file as it was, not swap it for a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

TEST(LogThreads, WritesFromTwoThreadsAreAllKeptWhole) {
    Log log;
    log.SetStderrEnabled(false);
    // Atomic because the hook may be entered from either writer thread, and a plain increment
    // could lose counts.
    std::atomic<int> hooked{0};
    log.AddHook([&](Level, const std::string&) { ++hooked; });

    constexpr int kPerThread = 2000;
    const auto writer = [&](const std::string& name) {
        for (int i = 0; i < kPerThread; ++i) {
            log.Info(name + " " + std::to_string(i));
        }
    };
    std::thread a(writer, "alpha");
    std::thread b(writer, "beta");
    // Both threads are joined before anything is read, so the checks below do not race with
    // writers, and the captured locals outlive the threads.
    a.join();
    b.join();

    // All 4000 lines must reach the hook. The block on nested hook calls must therefore not
    // silence a line that another thread logs at the same moment.
    EXPECT_EQ(hooked.load(), 2 * kPerThread);
    ASSERT_EQ(log.Recent().size(), Log::kRecentCapacity);
    for (const Log::Entry& entry : log.Recent()) {
        const std::string_view text = entry.text;
        const std::size_t space = text.find(' ');
        ASSERT_NE(space, std::string_view::npos) << text;
        const std::string_view name = text.substr(0, space);
        const std::string_view number = text.substr(space + 1);
        EXPECT_TRUE(name == "alpha" || name == "beta") << text;
        // Counters run from 0 to 1999, so four digits is the limit. Text mixed from two writes
        // would break the name, the length or the digits.
        EXPECT_TRUE(!number.empty() && number.size() <= 4 &&
                    MatchesDigits(number, std::string(number.size(), '9')))
            << text;
    }
    // The very last line kept is one thread's final line.
    EXPECT_TRUE(log.Contains(Level::Info, "alpha " + std::to_string(kPerThread - 1)) ||
                log.Contains(Level::Info, "beta " + std::to_string(kPerThread - 1)));
}

}  // namespace
