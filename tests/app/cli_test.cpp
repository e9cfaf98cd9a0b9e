// The game's executable as a player or a script runs it: exit statuses and
// what the terminal shows when the data folder, the screenshot target or the
// display cannot be used, and when a save fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Starts the built game as a child process and checks what it leaves behind: its exit status, its
// two output streams and the files it wrote. RunGame does the work for the game tests. It forks,
// points the child's stdout and stderr at files in a scratch folder, waits under a time limit and
// returns an Outcome. The tests prepare a data folder or a broken target, run the game, then
// search that Outcome and the folder. In these expectations status 2 means the arguments or an
// input were refused, and 1 means the work itself failed. The online match goes through a shell
// script instead of RunGame.
struct Outcome {
    int status = -1;  // exit status, or -1 when killed or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a check for some text then fails,
// while a comparison with "" would pass.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The parent folder must exist already, and the stream closes on
// return, so the text is in place before a game started next reads it.
void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs the game with `args`; `env` sets (or, with an empty value, unsets)
// variables on top of a copy of ours without a display.
Outcome RunGame(const std::vector<std::string>& args, const fs::path& scratch,
                std::map<std::string, std::string> env = {}, int timeoutSeconds = 120) {
    // try_emplace adds a name only if the caller did not pass it. A test that passes
    // SDL_VIDEODRIVER=offscreen keeps that value, and the others get an empty one, which the child
    // turns into unsetenv.
    env.try_emplace("DISPLAY", "");
    env.try_emplace("WAYLAND_DISPLAY", "");
    env.try_emplace("SDL_VIDEODRIVER", "");
    env.try_emplace("SDL_AUDIODRIVER", "dummy");
    // These names are the same for each run in one scratch folder. The child opens them with "w",
    // so a later run's Outcome does not contain an earlier run's text.
    const fs::path outFile = scratch / "stdout.txt";
    const fs::path errFile = scratch / "stderr.txt";
    const pid_t pid = ::fork();
    // From here to execv the code runs in the child, on a copy of the test process. The
    // environment changes stay in that copy, so one run's variables do not reach the next.
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // The streams are redirected before execv because the game inherits the open descriptors.
        // A failure here or in execv leaves through _exit, which skips the test process's exit
        // handlers and does not flush its copied buffers a second time; the statuses 126 and 127
        // match no test's expectation.
        if (!std::freopen(outFile.c_str(), "w", stdout) ||
            !std::freopen(errFile.c_str(), "w", stderr)) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        std::string program = TARNHOLLOW_BIN;
        argv.push_back(program.data());
        // execv takes pointers to writable characters and `args` is const, so the arguments are
        // copied first. The pointers are taken once the copy is complete, and it is not resized
        // afterwards, which would leave them dangling.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    // The steady clock is used so that a change of the system time neither shortens nor stretches
    // the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int wstatus = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running. Once the child has ended,
    // the call collects it and fills in wstatus.
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        // After SIGKILL the second waitpid blocks until the child is gone, so no zombie stays
        // behind and nothing writes to the output files while they are read.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            outcome.timedOut = true;
            break;
        }
        // Polling every 20 ms costs little processor time and delays a finished run by about that
        // much at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // WIFEXITED is false for a child ended by a signal, so a crash keeps status -1 and cannot be
    // taken for one of the expected exit statuses.
    if (!outcome.timedOut && WIFEXITED(wstatus)) {
        outcome.status = WEXITSTATUS(wstatus);
    }
    // The files are read after the child has ended. A run that timed out still returns what it had
    // printed by then, which helps to see where it hung.
    outcome.out = ReadAll(outFile);
    outcome.err = ReadAll(errFile);
    return outcome;
}

// The GL driver keeps allocations to the end of the process, which a leak
// check under the sanitizers would report as the game's own.
std::map<std::string, std::string> DrawingEnv() {
    // The caller's own options are kept and the new one goes last, where it overrides an earlier
    // setting of the same option: "verbosity=1" becomes "verbosity=1:detect_leaks=0".
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts line ends, not pieces of text: "a\nb" gives 1 and "a\n" gives 1 too. A message without
// its final newline would therefore count as no line.
int Lines(const std::string& text) {
    int lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// Crosses five unusable folders with each start mode. Each pair must end with status 2, an empty
// stdout and a single line on stderr that names the folder, so a mode that checked the folder late
// or reported it twice would show here.
TEST(Cli, AnUnusableDataFolderStopsEveryModeAtStartWithOneLine) {
    TempDir dir;
    const fs::path file = dir.path() / "a-file";
    WriteAll(file, "keep me");
    const fs::path loop = dir.path() / "loop";
    // A link that points to itself exists as a name but cannot be resolved; following it ends in
    // an error instead of a folder.
    fs::create_symlink(loop, loop);
    // Each entry fails for a different reason: a regular file, a device, a path below a regular
    // file, a link that cannot be followed, and a real folder in which new files cannot be
    // created.
    const fs::path folders[] = {file, "/dev/null", file / "below", loop, "/proc"};
    std::vector<std::vector<std::string>> modes = {{"--headless"}, {"--autoplay"}};
#ifdef TARNHOLLOW_HAS_RENDER
    // A screenshot keeps the account in the folder only when one is given.
    modes.push_back({"--screenshot", (dir.path() / "shot.png").string()});
#endif
    for (const fs::path& folder : folders) {
        for (const auto& mode : modes) {
            // The trace adds the folder and the mode to a failure message, as the expectations
            // below are the same for each pair.
            SCOPED_TRACE(folder.string() + " " + mode[0]);
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--data-dir", folder.string()});
            const Outcome run = RunGame(args, dir.path());
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_TRUE(Has(run.err, "tarnhollow: cannot use the data folder: ")) << run.err;
            EXPECT_TRUE(Has(run.err, folder.string())) << run.err;
            EXPECT_EQ(Lines(run.err), 1) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    // The file was offered as a data folder, and as the parent of one, in each mode. Its text must
    // have outlived all those runs.
    EXPECT_EQ(ReadAll(file), "keep me");
}

// Each row holds a command line and a part of the message it must produce. The rows cover a
// missing value, an empty one, one out of range and flags that do not go together; all of them
// must end with status 2.
TEST(Cli, EmptyValuesAreRefusedWithAReason) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--screenshot", ""}, "--screenshot needs a file name"},
        {{"--data-dir", ""}, "--data-dir needs a folder"},
        {{"--autoplay", "--data-dir", ""}, "--data-dir needs a folder"},
        {{"--seed"}, "--seed needs a value"},
        {{"--headless", "--screenshot", "shot.png"}, "cannot go with --headless"},
        {{"--relay", "127.0.0.1"}, "--relay takes HOST:PORT: the relay address"},
        {{"--relay", "localhost:99999"}, "not a number from 1 to 65535"},
        {{"--relay"}, "--relay needs a value"},
        {{"--online"}, "--online goes with --autoplay or --watch"},
        {{"--shots", "/"}, "--shots goes with --watch --online"},
        {{"--watch", "--online", "--shots", "/no/such/folder"}, "--shots takes an existing folder"},
        {{"--watch", "--online", "--screenshot", "shot.png"},
         "takes --shots DIR, not --screenshot"},
        {{"--screenshot", "shot.png", "--frame-times", ""}, "--frame-times needs a file name"},
        {{"--frame-times", "times.txt"}, "--frame-times goes with --screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = RunGame(c.args, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    }
}

// A fresh account is normal: nothing on the terminal, and the save lands.
TEST(Cli, AFirstAutoplayOnAnEmptyFolderIsQuietAndSaves) {
    TempDir dir;
    // The folder is named but not created, so the game has to make it before it can save.
    const fs::path data = dir.path() / "data";
    const Outcome run =
        RunGame({"--autoplay", "--seed", "1", "--data-dir", data.string()}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "result: ")) << run.out;
    // An exact comparison: a mere warning on stderr fails the test as well.
    EXPECT_EQ(run.err, "");
    // These are the two stores that the next test blocks one at a time.
    EXPECT_TRUE(fs::exists(data / "prefs.json"));
    EXPECT_TRUE(fs::exists(data / "SteamCloud_Tarnhollow.sav"));
}

// A match whose results could not be stored must not report success.
TEST(Cli, ASaveThatFailsMakesTheRunFailWithTheReason) {
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        // True for a mode that renders. Such a run gets a picture name as its last argument, a
        // prepared prefs.json and the environment with the leak check turned off.
        bool draws = false;
    };
    // Each mode is run once against each blocked store, with a new folder every time.
    std::vector<Mode> modes = {{"autoplay", {"--autoplay"}},
                               {"demo", {"--headless", "--seconds", "1"}}};
#ifdef TARNHOLLOW_HAS_RENDER
    // The picture's file name is filled in per run. A returning player's
    // launch reaches the menu, which reads and writes both stores.
    modes.push_back({"screenshot", {"--frames", "90", "--screenshot"}, true});
#endif
    struct Store {
        const char* blocked;  // a folder where the save's temp file must go
        const char* says;
    };
    // A folder that already has the temp file's name cannot be opened as a file, so the save fails
    // even for a user whom file permissions do not stop. Only one store is blocked per run, which
    // ties the message to that store.
    const Store stores[] = {
        {"prefs.json.tmp", "tarnhollow: Cannot save preferences"},
        {"SteamCloud_Tarnhollow.sav.tmp", "tarnhollow: Cloud data could not be written"},
    };
    for (const Mode& mode : modes) {
        for (const Store& store : stores) {
            SCOPED_TRACE(std::string(mode.name) + ", " + store.blocked);
            TempDir dir;
            const fs::path data = dir.path() / "data";
            // Also creates the data folder itself, which the prefs.json written below needs.
            fs::create_directories(data / store.blocked);
            std::vector<std::string> args = mode.args;
            if (mode.draws) {
                // The mode's arguments end with --screenshot, so the file name has to be added
                // before --data-dir is.
                args.push_back((dir.path() / "shot.png").string());
                // Only the temp name is blocked, so this prefs.json can still be read at start.
                // The unnamed stream closes at the end of the statement, before the game runs.
                std::ofstream(data / "prefs.json")
                    << R"({"ints": {"FirstLaunch": 1, "FirstNotification": 1, "OverviewLaunch": 1}})";
            }
            args.insert(args.end(), {"--data-dir", data.string()});
            // Both arms of the conditional need one type, and a bare {} has none, so decltype
            // spells out an empty map.
            const Outcome run =
                RunGame(args, dir.path(), mode.draws ? DrawingEnv() : decltype(DrawingEnv()){});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Has(run.err, store.says)) << run.err;
            // The fault is told once, however many saves met it.
            std::size_t errors = 0;
            // Continues one character past each hit, so each tag is counted once. The limit below
            // is an upper one: a run without the tag passes too, since the reason has been checked
            // separately.
            for (std::size_t at = run.err.find("[error]"); at != std::string::npos;
                 at = run.err.find("[error]", at + 1)) {
                ++errors;
            }
            EXPECT_LE(errors, 1u) << run.err;
        }
    }
}

// The same command as a desktop autoplay except for --platform android. What is checked is which
// files the run leaves, as that shows which way of saving was taken.
TEST(Cli, TheAutoplayTakesThePlatformItIsGiven) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const Outcome run =
        RunGame({"--autoplay", "--seed", "3", "--platform", "android", "--data-dir", data.string()},
                dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The phone path keeps its local copy in the preferences and a cloud copy;
    // the desktop file is never written.
    EXPECT_TRUE(Has(ReadAll(data / "prefs.json"), "TarnhollowCloudData")) << run.err;
    EXPECT_TRUE(fs::exists(data / "savedgames-cloud"));
    EXPECT_FALSE(fs::exists(data / "SteamCloud_Tarnhollow.sav"));
}

// iOS keeps the account on the device: the second run finds the first one's army and units.
TEST(Cli, AnIosAccountSurvivesARestart) {
    TempDir dir;
    // Both runs use this one folder. It is the link between them, so what the second run shows
    // must have come from the first one's files.
    const fs::path data = dir.path() / "data";
    const std::vector<std::string> args = {"--headless", "--seconds",  "1",          "--platform",
                                           "ios",        "--data-dir", data.string()};
    const Outcome first = RunGame(args, dir.path());
    // Stops here on failure, since a second run says nothing about a restart unless the first one
    // ended well.
    ASSERT_EQ(first.status, 0) << first.err;
    const Outcome second = RunGame(args, dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(Has(second.out, "army slots: 1: Archer, 2: Warlord")) << second.out;
    // The account is JSON text kept as a string inside the JSON preferences, so its quotes are
    // stored with a backslash. The file holds \"Key\":\"Archer\", and the C++ literal escapes both
    // characters again.
    EXPECT_TRUE(Has(ReadAll(data / "prefs.json"), "\\\"Key\\\":\\\"Archer\\\",\\\"Value\\\":1"))
        << ReadAll(data / "prefs.json");
}

// A launch adds one to the stored count, so 41 shows 42. At INT_MAX the count stays where it is
// instead of wrapping, and a negative count such as -5 is treated as none, so the launch shows 1.
TEST(Cli, TheLaunchCounterNeverOverflows) {
    struct Case {
        int stored;
        const char* shows;
    };
    const Case cases[] = {
        {INT_MAX, "launches: 2147483647"},
        {-5, "launches: 1"},
        {41, "launches: 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        const fs::path data = dir.path() / "data";
        // WriteAll does not create folders, so the data folder must exist before the preferences
        // are written.
        fs::create_directories(data);
        WriteAll(data / "prefs.json",
                 "{\"ints\":{\"DemoLaunches\":" + std::to_string(c.stored) + "}}");
        const Outcome run =
            RunGame({"--headless", "--seconds", "1", "--data-dir", data.string()}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Has(run.out, c.shows)) << run.out;
    }
}

#ifdef TARNHOLLOW_HAS_RENDER
// Starts the game with neither --headless nor --screenshot, so it needs a window. It must give up
// by itself with status 1 and say both that there is no display and what applies to the case.
TEST(Cli, APlainLaunchWithoutADisplaySaysSoAndStops) {
    struct Case {
        const char* name;
        const char* variable;  // set to a display that is not there
        const char* value;
        const char* says;
    };
    // A display named in the environment can be gone (a closed session, a
    // container); a window nobody can see must not run until killed.
    const Case cases[] = {
        {"none named", "DISPLAY", "", "--headless"},
        {"an X display that is gone", "DISPLAY", ":987654", "no window"},
        {"a Wayland display that is gone", "WAYLAND_DISPLAY", "tarnhollow-gone", "no window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::map<std::string, std::string> env = DrawingEnv();
        // RunGame keeps a value that is already in the map, so this one reaches the game while the
        // other display variable stays unset. The empty value of the first case ends in unsetenv,
        // the same as naming no display.
        env[c.variable] = c.value;
        const Outcome run =
            RunGame({"--data-dir", (dir.path() / "data").string()}, dir.path(), env, 30);
        // Checked before the status because a game that kept running would be killed after 30
        // seconds and report only -1.
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.err, "no display")) << run.err;
        EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    }
}

// The refused targets come first and must be left as they were; then a good target must give a
// complete picture without a leftover temp file.
TEST(Cli, AScreenshotIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const fs::path file = dir.path() / "a-file";
    WriteAll(file, "keep me");
    struct Case {
        const char* name;
        fs::path target;
        const char* says;
    };
    // /dev/full can be opened, but writes to it fail for lack of space. The folder is the scratch
    // folder itself, and the last target has a regular file where its parent folder should be.
    const Case cases[] = {
        {"a device", "/dev/full", "is not a regular file"},
        {"a folder", dir.path(), "is not a regular file"},
        {"under a file", file / "shot.png", "cannot create folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run =
            RunGame({"--screenshot", c.target.string(), "--frames", "2"}, dir.path(), DrawingEnv());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "the screenshot was not written: ")) << run.err;
        EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    }
    // Renaming a finished temp file onto the device's name would have replaced the device with a
    // regular file, so its type is looked up again after the runs.
    struct stat info {};
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(ReadAll(file), "keep me");

    // Without any display the picture is drawn offscreen, and no driver that
    // was tried on the way complains on the terminal.
    const fs::path shot = dir.path() / "shot.png";
    const Outcome run =
        RunGame({"--screenshot", shot.string(), "--frames", "2"}, dir.path(), DrawingEnv());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A PNG file starts with the byte 0x89 and the letters PNG. The hex escape ends at the P,
    // which is not a hex digit.
    EXPECT_EQ(ReadAll(shot).substr(0, 4), "\x89PNG");
    // The picture is complete under its own name, and the temp name beside it must be gone.
    EXPECT_FALSE(fs::exists(dir.path() / "shot.png.tmp"));
}

// The frame-time log has one line per frame drawn, each frame's tick, the
// time to hand it over and the time until it was drawn to the end, which
// takes at least as long as the other two.
TEST(Cli, AFrameTimeLogHoldsEveryFrameInOrder) {
    TempDir dir;
    const fs::path shot = dir.path() / "shot.png";
    const fs::path times = dir.path() / "times.txt";
    const Outcome run =
        RunGame({"--screenshot", shot.string(), "--frames", "40", "--frame-times", times.string()},
                dir.path(), DrawingEnv());
    // The log is read below, so a failed run stops the test here instead of producing a row of
    // misleading mismatches.
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(times);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "frame tick_ms submit_ms completed_ms");
    int frames = 0;
    int frame = 0;
    double tick = 0.0;
    double submit = 0.0;
    double completed = 0.0;
    // Reads four numbers at a time and stops at the first that cannot be read. Three rounded
    // figures, each off by up to 0.0005 ms, can make the comparison miss by 0.0015 ms, which the
    // allowance of 0.002 covers.
    while (in >> frame >> tick >> submit >> completed) {
        ++frames;
        // Frames are numbered from 1 without gaps, so a skipped, repeated or swapped line fails
        // here.
        EXPECT_EQ(frame, frames);
        EXPECT_GE(tick, 0.0);
        EXPECT_GT(submit, 0.0);
        // Each figure is rounded to a microsecond.
        EXPECT_GE(completed + 0.002, tick + submit) << "frame " << frame;
    }
    // Tells the two ways out of the loop apart: a word where a number belongs stops the reading
    // before the end of the file.
    EXPECT_TRUE(in.eof()) << "every line is four numbers";
    EXPECT_EQ(frames, 40);

    // A log that cannot be written fails the run and leaves what was there.
    const fs::path file = dir.path() / "a-file";
    // The log's path lies below this regular file, so its folder cannot be made. The picture's
    // path is good, which leaves the log as the cause of status 1.
    WriteAll(file, "keep me");
    const Outcome blocked = RunGame({"--screenshot", shot.string(), "--frames", "2",
                                     "--frame-times", (file / "times.txt").string()},
                                    dir.path(), DrawingEnv());
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(Has(blocked.err, "the frame times were not written: ")) << blocked.err;
    EXPECT_EQ(ReadAll(file), "keep me");
}
#endif

// Two headless players and the real relay, as the script runs them: one
// online match to its result, the same hash on every turn on both sides.
TEST(OnlineScript, OneMatchThroughTheRealRelayEndsWithEqualHashes) {
    TempDir dir;
    const fs::path out = dir.path() / "online.txt";
    // The variables before the script's path are set for that command alone. The single quotes
    // keep paths with spaces in one piece, and both streams go to one file, so a failure can show
    // everything the script said.
    const std::string command = std::string("TARNHOLLOW_BIN='") + TARNHOLLOW_BIN +
                                "' TARNHOLLOW_RELAY_BIN='" + TARNHOLLOW_RELAY_BIN + "' '" +
                                TARNHOLLOW_SOURCE_DIR + "/scripts/online-match.sh' 1 >'" +
                                out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = ReadAll(out);
    // std::system returns a wait status here, and that is 0 only for a normal exit with status 0.
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(Has(said, "1 pairs, 0 differing, 0 stalls, 0 missing results")) << said;
    EXPECT_TRUE(Has(said, "pair 1: ")) << said;
}

}  // namespace

namespace {

// Every line of a text, each with its end.
std::vector<std::string> SplitLines(const std::string& text) {
    // The line ends are kept, so putting the pieces together again gives the same bytes; the
    // replay test relies on that to alter one line and nothing else.
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        // For "a\nb\n" the first newline is at 1, so the piece is the two characters "a\n" and the
        // search goes on from 2.
        const auto nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos + 1));
        pos = nl + 1;
    }
    return lines;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Plays one match, then feeds its replay back to --check: untouched it passes with 0, with one
// altered turn it fails with 1, and a file that cannot be used at all is refused with 2.
TEST(Cli, AnAutoplayLeavesAReplayThatTheCheckPassesAndABrokenOneThatItDoesNot) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const Outcome play =
        RunGame({"--autoplay", "--seed", "4", "--data-dir", data.string()}, dir.path());
    ASSERT_EQ(play.status, 0) << play.err;
    std::vector<fs::path> replays;
    for (const auto& entry : fs::directory_iterator(data / "replays")) {
        replays.push_back(entry.path());
    }
    // One match must leave exactly one replay; the steps below take the first entry and would
    // otherwise work on an arbitrary file.
    ASSERT_EQ(replays.size(), 1u);
    const std::string good = ReadAll(replays[0]);

    const Outcome check =
        RunGame({"--headless", "--replay", replays[0].string(), "--check"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(Has(check.out, "turns re-computed to their recorded hashes")) << check.out;

    // The first turn's hash altered: that turn is named, with the dumps' difference.
    std::vector<std::string> lines = SplitLines(good);
    // 0 stands for "not found yet", which works because the wanted line is not the first one. The
    // comma in the searched text keeps turn 1 apart from turns 10 to 19.
    std::size_t turnLine = 0;
    for (std::size_t i = 0; i < lines.size() && turnLine == 0; ++i) {
        turnLine = Has(lines[i], "\"turn\":1,") ? i : 0;
    }
    ASSERT_NE(turnLine, 0u);
    // The 8 is the length of "hash":" with its quotes, so `at` is the first of the 16 digits. They
    // are overwritten by the same number of zeros, and the line stays valid.
    const auto at = lines[turnLine].find("\"hash\":\"") + 8;
    lines[turnLine].replace(at, 16, "0000000000000000");
    // Puts a 9 in front of the number, so "health 30" would become "health 930". The recorded dump
    // then differs from the re-computed one in a line the check can print.
    const auto at2 = lines[turnLine].find("health ");
    lines[turnLine].replace(at2, 7, "health 9");
    std::string altered;
    for (const auto& l : lines) {
        altered += l;
    }
    const fs::path bad = dir.path() / "altered.jsonl";
    Write(bad, altered);
    const Outcome differs =
        RunGame({"--headless", "--replay", bad.string(), "--check"}, dir.path());
    EXPECT_EQ(differs.status, 1) << differs.err;
    EXPECT_TRUE(Has(differs.out, "first differing turn: 1")) << differs.out;
    EXPECT_TRUE(Has(differs.out, "- line ")) << differs.out;

    // The texts are made from the good replay, so each differs from a valid file in one respect
    // and must be refused for that reason.
    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } refused[] = {
        {"cut short", good.substr(0, good.size() / 2), "the file is cut short"},
        {"other version",
         [&] {
             // Skips the 8 characters of the key and overwrites the first four of the version,
             // which leaves the rest of the header as it was recorded.
             std::string t = good;
             t.replace(t.find("\"game\":\"") + 8, 4, "0.01");
             return t;
         }(),
         "version 0.01"},
    };
    for (const auto& c : refused) {
        // The names contain spaces. RunGame passes arguments without a shell, so they need no
        // quotes, and the message must repeat the full path.
        const fs::path file = dir.path() / (std::string(c.name) + ".jsonl");
        Write(file, c.text);
        const Outcome run =
            RunGame({"--headless", "--replay", file.string(), "--check"}, dir.path());
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_TRUE(Has(run.err, c.expected)) << c.name << ": " << run.err;
        EXPECT_TRUE(Has(run.err, file.string())) << c.name << ": " << run.err;
    }
    // Without --headless and --replay there is nothing to check, so the flag alone is refused.
    const Outcome alone = RunGame({"--check"}, dir.path());
    EXPECT_EQ(alone.status, 2);
    EXPECT_TRUE(Has(alone.err, "--check goes with --headless --replay FILE")) << alone.err;
}

#ifdef TARNHOLLOW_HAS_RENDER
// Covers --replay without --headless. Bad files must end the run with status 2 instead of opening
// a window that stays, and a good one must play through, leave its two pictures and change nothing
// else.
TEST(Cli, AReplayWatchedInTheWindowRefusesABadFileBeforeAWindowAndOtherwiseLeavesItsTwoPictures) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const Outcome play =
        RunGame({"--autoplay", "--seed", "4", "--data-dir", data.string()}, dir.path());
    ASSERT_EQ(play.status, 0) << play.err;
    fs::path file;
    // Keeps the last entry it meets; the single match played above leaves a single replay.
    for (const auto& entry : fs::directory_iterator(data / "replays")) {
        file = entry.path();
    }
    const std::string good = ReadAll(file);
    // With SDL's offscreen driver a window can be created without a display. A bad file that got
    // through would then keep running, which the 60-second limit reports as a timeout.
    const std::map<std::string, std::string> offscreen{{"SDL_VIDEODRIVER", "offscreen"}};

    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } refused[] = {
        {"cut short", good.substr(0, good.size() / 2), "the file is cut short"},
        {"other version",
         [&] {
             std::string t = good;
             t.replace(t.find("\"game\":\"") + 8, 4, "0.01");
             return t;
         }(),
         "version 0.01"},
        {"other content",
         [&] {
             std::string t = good;
             // The key with its quotes is 11 characters long; the six that follow it are
             // overwritten, while the version in the header stays right.
             const auto at = t.find("\"content\":\"") + 11;
             t.replace(at, 6, "000000");
             return t;
         }(),
         "is not re-run"},
        {"not a replay", "hello\n", "line 1"},
    };
    for (const auto& c : refused) {
        const fs::path bad = dir.path() / (std::string(c.name) + ".jsonl");
        Write(bad, c.text);
        const Outcome run = RunGame({"--replay", bad.string()}, dir.path(), offscreen, 60);
        EXPECT_FALSE(run.timedOut) << c.name << ": the window stayed";
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
        EXPECT_TRUE(Has(run.err, c.expected)) << c.name << ": " << run.err;
        EXPECT_TRUE(Has(run.err, bad.string())) << c.name << ": " << run.err;
    }
    const Outcome missing =
        RunGame({"--replay", (dir.path() / "none.jsonl").string()}, dir.path(), offscreen, 60);
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing.err, "none.jsonl")) << missing.err;
    // Without --check a headless run has neither a window to show the replay in nor a check to
    // make, so it is refused and the message names the flag.
    const Outcome headless = RunGame({"--headless", "--replay", file.string()}, dir.path());
    EXPECT_EQ(headless.status, 2);
    EXPECT_TRUE(Has(headless.err, "--check")) << headless.err;

    // A good one, watched by itself for its two pictures; the account's
    // files and the replay folder stay as they were.
    const fs::path shots = dir.path() / "shots";
    // --shots accepts only a folder that exists, as an earlier test demands, so it is made first.
    fs::create_directories(shots);
    // The empty braces become a default-made iterator, which marks the end. Counting uses the
    // iterator up, so the count after the run needs a new one.
    const auto before = std::distance(fs::directory_iterator(data / "replays"), {});
    const Outcome watched =
        RunGame({"--replay", file.string(), "--shots", shots.string()}, dir.path(), {}, 120);
    ASSERT_EQ(watched.status, 0) << watched.err;
    EXPECT_TRUE(fs::exists(shots / "replay-turn2-paused.png")) << watched.out;
    EXPECT_TRUE(fs::exists(shots / "replay-turn6-x4.png")) << watched.out;
    // Watching must not record a replay of its own: the number of files is unchanged, and the next
    // line checks that the watched file is too.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "replays"), {}), before);
    EXPECT_EQ(ReadAll(file), good);
}
#endif
