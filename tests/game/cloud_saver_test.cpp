/*
 * Exercises the key-value store behind CloudSaver against real files in a temporary folder: the
 * desktop save file with its corruption and failure paths, the JSON form of CloudData, and the
 * preferences copy kept for the phone platforms. The desktop tests share a fixture whose Runtime
 * stands for one process run; replacing it while the folder stays models a relaunch, so what a
 * later run reads must have come from disk. Each new Runtime needs Initialize before its saver
 * accepts reads or writes. Results are judged by returned values, exact file text, log lines and
 * WriteProblem.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudSaverTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "game/persistence/CloudData.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cloudtest::CountLines;
using cloudtest::FileText;
using cloudtest::kEmptyJson;
using cloudtest::kUnreadable;
using cloudtest::OptionsFor;
using engine::Log;
using game::CloudData;
using game::CloudKeyValue;
using game::CloudSaver;
using testsupport::TempDir;

// ---- desktop ----

class CloudSaverDesktop : public testing::Test {
  protected:
    TempDir dir;
    // Declared after dir because members are built in order and destroyed in reverse: the folder
    // path exists when the options are made, and the runtime is gone before TempDir is destroyed.
    std::unique_ptr<engine::Runtime> rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
    fs::path File() const { return dir.path() / "SteamCloud_Tarnhollow.sav"; }
    // Looked up on every call instead of being stored, since Restart and several tests replace the
    // runtime and a kept reference would belong to the old one.
    CloudSaver& Saver() { return CloudSaver::Of(*rt); }
    // Board destroyed, process ended (or crashed), new process, board created.
    void Restart(bool deInit) {
        if (deInit) {
            Saver().DeInit();
        }
        // The new runtime is constructed before the assignment destroys the old one, so both exist
        // for a moment over the same folder. Initialize comes after the swap and therefore acts on
        // the new one.
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
    }
};

TEST_F(CloudSaverDesktop, ReadsAndWritesBeforeInitializeAreRefused) {
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
    EXPECT_TRUE(rt->Logger().Contains(
        Log::Level::Warning, "Cloud data could not be read because it was never initialized."));
    Saver().SetInt("Gold", 5);
    EXPECT_TRUE(rt->Logger().Contains(
        Log::Level::Warning, "Cloud data could not be saved to because it was never initialized."));
    EXPECT_FALSE(fs::exists(File()));
    Saver().Initialize({});
    // The refused 5 is not held back and applied later: after Initialize the key still reads 0.
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
}

TEST_F(CloudSaverDesktop, AbsentKeyReadsZero) {
    Saver().Initialize({});
    Saver().SetInt("Dust", 4);
    // Drops the lines logged so far, so the match below can only come from the read of Gold.
    rt->Logger().ClearRecent();
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
    EXPECT_TRUE(rt->Logger().Contains(
        Log::Level::Info, "Cloud data could not be read because it's not in the dictionary'."));
    EXPECT_EQ(Saver().GetInt("Dust"), 4);
}

// A fresh account has neither the file nor any key: nothing to warn about.
TEST_F(CloudSaverDesktop, FirstLaunchLogsTheAbsentFileAndKeysAsInfoOnly) {
    Saver().Initialize({});
    for (const char* key : {"Gold", "Dust", "Archer", "Warlord", "Elo"}) {
        EXPECT_EQ(Saver().GetInt(key), 0);
    }
    EXPECT_EQ(CountLines(*rt, Log::Level::Info, "File not found."), 1u);
    EXPECT_EQ(CountLines(*rt, Log::Level::Info,
                         "Cloud data could not be read because it's not in the dictionary'."),
              5u);
    EXPECT_EQ(CountLines(*rt, Log::Level::Warning, ""), 0u);
    EXPECT_EQ(CountLines(*rt, Log::Level::Error, ""), 0u);
    Saver().DeInit();
    // The file ends up holding the empty document even though no key was ever set, so the next
    // launch finds a valid file.
    EXPECT_EQ(FileText(File()), kEmptyJson);
    EXPECT_EQ(Saver().WriteProblem(), "");
}

TEST_F(CloudSaverDesktop, NewKeysAppendAndExistingKeysChangeInPlace) {
    Saver().Initialize({});
    Saver().SetInt("Gold", 250);
    Saver().SetInt("Dust", 40);
    Saver().SetInt("Gold", 300);
    // Gold was written first and last, yet keeps the first place with its newer value 300; a
    // changed value does not move its pair to the end.
    const std::vector<CloudKeyValue> expected{{"Gold", 300}, {"Dust", 40}};
    EXPECT_EQ(Saver().Data()->CloudKeyValues, expected);
    // Read without a DeInit or restart, so SetInt itself must have brought the file up to date.
    EXPECT_EQ(FileText(File()),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":300},{"Key":"Dust","Value":40}]})");
}

TEST_F(CloudSaverDesktop, FirstWriteOrderSurvivesSaveAndReload) {
    Saver().Initialize({});
    Saver().SetInt("Dust", 1);
    Saver().SetInt("Gold", 2);
    Saver().SetInt("Archer", -3);
    Restart(true);
    Saver().SetInt("Gold", 20);
    Saver().SetInt("Elo", 1200);
    Restart(true);
    // The first run stores Dust, Gold, Archer. The second changes Gold from 2 to 20 in the middle
    // slot and appends Elo. Had loading sorted the keys, Archer would come first here.
    EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Dust","Value":1},)"
                                R"({"Key":"Gold","Value":20},{"Key":"Archer","Value":-3},)"
                                R"({"Key":"Elo","Value":1200}]})");
    EXPECT_EQ(Saver().GetInt("Archer"), -3);
}

TEST_F(CloudSaverDesktop, EveryWriteReachesTheFileBeforeTheBoardIsDestroyed) {
    Saver().Initialize({});
    Saver().SetInt("Gold", 250);
    Saver().SetInt("Archer", 2);
    Restart(false);  // no DeInit: the process died mid-match
    EXPECT_EQ(Saver().GetInt("Gold"), 250);
    EXPECT_EQ(Saver().GetInt("Archer"), 2);
}

TEST_F(CloudSaverDesktop, FailedWriteKeepsTheOldFileAndTheValuesInMemory) {
    Saver().Initialize({});
    Saver().SetInt("Gold", 10);
    const std::string before = FileText(File());
    // Something else holds the temporary file's name.
    fs::create_directories(dir.path() / "SteamCloud_Tarnhollow.sav.tmp" / "x");

    // A blocked temporary name is not yet a problem: WriteProblem stays empty until a write has
    // failed.
    EXPECT_EQ(Saver().WriteProblem(), "");
    Saver().SetInt("Gold", 11);
    Saver().SetInt("Dust", 3);
    // The same fault on every write: the player is told once, the log keeps each.
    EXPECT_EQ(CountLines(*rt, Log::Level::Error, "Cloud data could not be written to"), 1u);
    // Two writes failed, Gold 11 and Dust 3. The first accounts for the single error line, the
    // repeat for this one at info level.
    EXPECT_EQ(CountLines(*rt, Log::Level::Info, "Cloud data could not be written to"), 1u);
    EXPECT_EQ(FileText(File()), before);
    // For the exit status: one line that says which file and why.
    const std::string problem = Saver().WriteProblem();
    EXPECT_NE(problem.find("Cloud data could not be written to " + File().string()),
              std::string::npos)
        << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    // A new board keeps the newer values rather than reloading the stale file.
    Saver().DeInit();
    Saver().Initialize({});
    // The file still says 10, so a reload at this point would show up as 10 instead of 11.
    EXPECT_EQ(Saver().GetInt("Gold"), 11);

    fs::remove_all(dir.path() / "SteamCloud_Tarnhollow.sav.tmp");
    // The next write that succeeds carries the whole store, so Gold 11 and Dust 3, which failed
    // earlier, reach the file together with Elo. It also clears WriteProblem.
    Saver().SetInt("Elo", 1);
    EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Gold","Value":11},)"
                                R"({"Key":"Dust","Value":3},{"Key":"Elo","Value":1}]})");
    EXPECT_EQ(Saver().WriteProblem(), "");
}

TEST_F(CloudSaverDesktop, DataFolderReplacedByAFileIsLoggedAndSurvived) {
    const fs::path blocked = dir.path() / "data";
    ASSERT_TRUE(engine::WriteFileAtomic(blocked, "not a folder"));
    // The data folder of this runtime is an ordinary file, so no save file can be created beneath
    // it.
    rt = std::make_unique<engine::Runtime>(OptionsFor(blocked));
    Saver().Initialize({});
    Saver().SetInt("Gold", 9);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "Cloud data could not be written to"));
    EXPECT_EQ(Saver().GetInt("Gold"), 9);
    // The file in the way must not be deleted or replaced to make room for a folder.
    EXPECT_EQ(FileText(blocked), "not a folder");
}

TEST_F(CloudSaverDesktop, UnusableFileIsKeptAsideAndTheGameStartsEmpty) {
    // Each text breaks the format in its own way: no JSON, a missing or mistyped list, a value
    // that is no number, 3000000000 which is above the int maximum of 2147483647, a repeated key,
    // a pair without a key. The 100000 open brackets test nesting deep enough to exhaust the stack
    // of a parser that recurses without a limit.
    const std::vector<std::string> bad{
        "not json at all",
        "",
        R"({"Other":[]})",
        R"({"CloudKeyValues":{"Key":"Gold","Value":1}})",
        R"({"CloudKeyValues":[{"Key":"Gold","Value":"lots"}]})",
        R"({"CloudKeyValues":[{"Key":"Gold","Value":3000000000}]})",
        R"({"CloudKeyValues":[{"Key":"Gold","Value":1},{"Key":"Gold","Value":2}]})",
        R"({"CloudKeyValues":[{"Value":1}]})",
        std::string(100000, '['),
        // One of two values would win silently.
        R"({"CloudKeyValues":[{"Key":"Gold","Key":"Dust","Value":1}]})",
        R"({"CloudKeyValues":[],"CloudKeyValues":[{"Key":"Gold","Value":1}]})",
    };
    // Each corruption gets a copy of its own; none replaces an earlier one.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string& text = bad[i];
        // Cut to 60 characters so that the long bracket text does not flood a failure message.
        SCOPED_TRACE(text.substr(0, 60));
        // Replaces the good file that the previous round left behind with the next bad text.
        ASSERT_TRUE(engine::WriteFileAtomic(File(), text));
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        // The first copy is plain ".bad" and later ones are numbered from 1: index 0 gives ".bad",
        // index 1 gives ".bad.1", index 10 gives ".bad.10". The names depend on the copies of
        // earlier rounds still being in the folder.
        const std::string suffix = i == 0 ? ".bad" : ".bad." + std::to_string(i);
        EXPECT_TRUE(rt->Logger().Contains(
            Log::Level::Error, "kept aside as SteamCloud_Tarnhollow.sav" + suffix + ","));
        EXPECT_EQ(Saver().GetInt("Gold"), 0);
        // With the bad file moved aside the name is free again, so this write must produce a clean
        // file holding only Dust, while the copy keeps the bad text byte for byte.
        Saver().SetInt("Dust", 1);
        EXPECT_EQ(FileText(dir.path() / ("SteamCloud_Tarnhollow.sav" + suffix)), text);
        EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Dust","Value":1}]})");
    }
    EXPECT_EQ(FileText(dir.path() / "SteamCloud_Tarnhollow.sav.bad"), bad[0]);
}

TEST_F(CloudSaverDesktop, AHostileFileGivesAShortErrorLine) {
    // 1 << 20 is 1048576 bytes. The first text below breaks off inside this key, the second is
    // complete JSON that repeats it, so an error message quoting the offending key would grow to a
    // megabyte.
    const std::string key(1 << 20, 'k');
    const std::string texts[] = {
        R"({"CloudKeyValues":[{"Key":")" + key,
        R"({"CloudKeyValues":[{"Key":")" + key + R"(","Value":1},{"Key":")" + key +
            R"(","Value":2}]})",
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(engine::WriteFileAtomic(File(), text));
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        ASSERT_FALSE(rt->Logger().Recent().empty());
        const std::string& line = rt->Logger().Recent().back().text;
        EXPECT_NE(line.find("is unusable ("), std::string::npos) << line.substr(0, 200);
        // The path's length is part of the bound because the temporary folder's name differs
        // between machines. The rest of the line gets 300 bytes, far less than the key.
        EXPECT_LE(line.size(), 300 + 2 * File().string().size());
    }
}

TEST_F(CloudSaverDesktop, UnreadableFileIsLeftInPlaceAndNeverWrittenOver) {
    fs::create_symlink(kUnreadable, File());
    Saver().Initialize({});
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "cannot be read"));
    // Unreadable must not be mistaken for absent: an absent file may be created by the next write,
    // whereas this one has to be preserved.
    EXPECT_FALSE(rt->Logger().Contains(Log::Level::Info, "File not found."));
    // The value is usable for the rest of the run, but it is not written out, and WriteProblem
    // gives the failed read as the reason.
    Saver().SetInt("Gold", 7);
    EXPECT_EQ(Saver().GetInt("Gold"), 7);
    EXPECT_NE(Saver().WriteProblem().find("could not be read"), std::string::npos);
    Restart(true);
    // is_symlink looks at the link itself without following it. A save that renamed a temporary
    // file over this name would have left a regular file here.
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(fs::read_symlink(File()), kUnreadable);
    EXPECT_FALSE(fs::exists(dir.path() / "SteamCloud_Tarnhollow.sav.bad"));
}

// Keys are short names of ours and there are a few dozen of them; a text
// past the limits is not ours, so the store never writes one either.
TEST_F(CloudSaverDesktop, KeysAndPairsPastTheLimitsAreNotOurs) {
    // Builds a document of count pairs whose keys are the given text plus a running index. The
    // index counts towards the key length, so 63 letters with "0" appended make a key of 64 bytes.
    const auto withPairs = [](std::size_t count, const std::string& key) {
        std::string text = R"({"CloudKeyValues":[)";
        for (std::size_t i = 0; i < count; ++i) {
            text += std::string(i ? "," : "") + R"({"Key":")" + key + std::to_string(i) +
                    R"(","Value":1})";
        }
        return text + "]}";
    };
    // 21 signs of three bytes are 63 bytes, and the appended "0" makes 64 bytes in 22 characters,
    // which is accepted. One more sign gives 67 bytes in only 23 characters, which is refused, so
    // the limit counts bytes and not characters.
    std::string euros;
    for (int i = 0; i < 21; ++i) {
        euros += "\u20ac";  // three bytes each
    }
    struct Row {
        const char* kind;
        std::string text;
        bool usable;
    };
    const Row rows[] = {
        {"key of 64 bytes", withPairs(1, std::string(63, 'k')), true},
        {"key of 65 bytes", withPairs(1, std::string(64, 'k')), false},
        {"key of 64 bytes in 22 characters", withPairs(1, euros), true},
        {"key of 67 bytes in 23 characters", withPairs(1, euros + "\u20ac"), false},
        {"1000 pairs", withPairs(1000, "U"), true},
        {"1001 pairs", withPairs(1001, "U"), false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(engine::WriteFileAtomic(File(), row.text));
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        // A store exists in both outcomes; an unusable file leaves it empty instead of leaving
        // none.
        ASSERT_TRUE(Saver().HasStore());
        EXPECT_EQ(Saver().Data()->CloudKeyValues.empty(), !row.usable);
        EXPECT_EQ(rt->Logger().Contains(Log::Level::Error, "is unusable ("), !row.usable);
        if (!row.usable && !rt->Logger().Recent().empty()) {
            EXPECT_LE(rt->Logger().Recent().back().text.size(), 300 + File().string().size());
            // Clears the name for the next row. fs::remove merely returns false when nothing is
            // there, so it does not matter whether the file was already moved aside.
            fs::remove(File());
        }
    }

    // Writing: at the limits the store refuses rather than write an unreadable file.
    ASSERT_TRUE(engine::WriteFileAtomic(File(), withPairs(1000, "U")));
    rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
    Saver().Initialize({});
    // The store is already full, so this key breaks both limits; the length refusal is the one
    // that must be logged.
    Saver().SetInt(std::string(65, 'k'), 1);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "refused: longer than 64 bytes"));
    // Gold would be pair 1001. It is refused in memory as well as on disk, which is why it reads 0
    // below.
    Saver().SetInt("Gold", 1);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "refused: the store already holds 1000"));
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
    // The keys run from U0 to U999, so this one exists. Changing it adds no pair and must still
    // work when the store is full.
    Saver().SetInt("U999", 5);
    Restart(true);
    EXPECT_EQ(Saver().Data()->CloudKeyValues.size(), 1000u);
    EXPECT_EQ(Saver().GetInt("U999"), 5);
}

TEST_F(CloudSaverDesktop, AFileThatCannotBeUsedIsNamedOnceInItsErrorLine) {
    struct Row {
        const char* kind;
        std::function<void()> prepare;
        const char* says;
    };
    const Row rows[] = {
        {"unreadable", [this] { fs::create_symlink(kUnreadable, File()); }, "cannot be read"},
        {"a folder", [this] { fs::create_directories(File()); }, "is unusable"},
        {"not JSON", [this] { ASSERT_TRUE(engine::WriteFileAtomic(File(), "{")); }, "is unusable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Removes the whole folder, including copies set aside by the previous row, so each row
        // starts from nothing but its own obstacle.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        row.prepare();
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        ASSERT_FALSE(rt->Logger().Recent().empty());
        const std::string& line = rt->Logger().Recent().back().text;
        EXPECT_NE(line.find(row.says), std::string::npos) << line;
        const std::string path = File().string();
        const std::size_t first = line.find(path);
        ASSERT_NE(first, std::string::npos) << line;
        // Searching on from one past the first match finds any second mention of the path. The
        // reason text taken from a lower layer could easily repeat it.
        EXPECT_EQ(line.find(path, first + 1), std::string::npos) << line;
    }
}

TEST(CloudSaverData, JsonRoundTripKeepsListOrder) {
    CloudData data;
    // Zed, Alpha, Mid is neither alphabetical nor numerical order, so any sorting along the way
    // changes the text.
    data.SavedDataDictionary.Set("Zed", 1);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and
    // negating that literal would give a wider type.
    data.SavedDataDictionary.Set("Alpha", -2147483647 - 1);
    data.SavedDataDictionary.Set("Mid", 2147483647);
    data.UpdateListWithDictionaryValues();
    const std::string json = data.ToJson();
    auto back = CloudData::FromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->CloudKeyValues, data.CloudKeyValues);
    // Goes from list to dictionary and back to a list; identical JSON afterwards shows that
    // neither step loses or reorders a pair.
    back->CreateDictionary();
    back->UpdateListWithDictionaryValues();
    EXPECT_EQ(back->ToJson(), json);
    EXPECT_EQ(CloudData{}.ToJson(), kEmptyJson);
    EXPECT_EQ(game::FromBytes(game::ToBytes(json)), json);
    // The byte 0xff never occurs in valid UTF-8, so these bytes must yield no text at all.
    EXPECT_FALSE(game::FromBytes({0xff, 0xfe}).has_value());
}

// ---- iOS ----

TEST(CloudSaverIos, KeepsAccountProgressAcrossRuns) {
    TempDir dir;
    // Starts one run over the shared folder. emplace destroys the previous runtime before building
    // the next, so a saver returned earlier must not be used after another call. The platform is
    // set before Initialize so that loading already follows the iOS path.
    const auto startRun = [&dir](std::optional<engine::Runtime>& rt) -> CloudSaver& {
        rt.emplace(OptionsFor(dir.path()));
        CloudSaver& saver = CloudSaver::Of(*rt);
        saver.SetPlatform(CloudSaver::Platform::Ios);
        saver.Initialize({});
        saver.Synchronize();
        return saver;
    };
    std::optional<engine::Runtime> rt;
    {
        // The inner scope ends this reference before the second run replaces the runtime it came
        // from.
        CloudSaver& saver = startRun(rt);
        saver.SetInt("Gold", 5);
        saver.SetInt("Archer", 2);
        saver.SetInt("PrestigeKey", 1);
        saver.SetInt("Gold", 6);
        saver.SetInt("Elo", 1216);
        // No DeInit and no flush of the preferences: the run may end at any moment.
    }
    CloudSaver& saver = startRun(rt);
    EXPECT_EQ(saver.GetInt("Gold"), 6);
    EXPECT_EQ(saver.GetInt("Archer"), 2);
    EXPECT_EQ(saver.GetInt("PrestigeKey"), 1);
    EXPECT_EQ(saver.GetInt("Elo"), 1216);
    // The preferences hold the same JSON layout as the desktop file, with Gold still first
    // although its value changed after Archer was added.
    EXPECT_EQ(rt->Prefs().GetString(CloudSaver::CloudDataKey),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":6},{"Key":"Archer","Value":2},)"
              R"({"Key":"PrestigeKey","Value":1},{"Key":"Elo","Value":1216}]})");
    EXPECT_EQ(CountLines(*rt, Log::Level::Warning, "never initialized"), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "SteamCloud_Tarnhollow.sav"));
    EXPECT_EQ(saver.WriteProblem(), "");
}

// Where the phone's preferences cannot be written, the key store says so.
TEST(CloudSaverLocalCopy, LocalCopyThatCannotBeSavedIsReported) {
    const CloudSaver::Platform platforms[] = {CloudSaver::Platform::Android,
                                              CloudSaver::Platform::Ios};
    TempDir dir;
    for (const CloudSaver::Platform platform : platforms) {
        const bool android = platform == CloudSaver::Platform::Android;
        SCOPED_TRACE(android ? "Android" : "iOS");
        // Each platform gets its own folder, so neither pass meets the link or leftovers of the
        // other.
        const fs::path folder = dir.path() / (android ? "android" : "ios");
        fs::create_directories(folder);
        // The link is in place before the runtime is created, so the preferences are unreadable
        // from the start of the run.
        fs::create_symlink(kUnreadable, folder / "prefs.json");
        engine::Runtime rt{OptionsFor(folder)};
        CloudSaver& saver = CloudSaver::Of(rt);
        saver.SetPlatform(platform);
        // Set before Initialize, so the whole pass sees the network as down and the local copy is
        // what counts.
        saver.SetNetworkReachable([] { return false; });
        saver.Initialize({});
        saver.Synchronize();
        saver.SetInt("Gold", 4);
        EXPECT_EQ(saver.GetInt("Gold"), 4);
        EXPECT_NE(saver.WriteProblem().find("Local copy of cloud data cannot be saved to " +
                                            (folder / "prefs.json").string()),
                  std::string::npos)
            << saver.WriteProblem();
        // As on the desktop, the unreadable file stays as it was and is not replaced by a fresh
        // one.
        EXPECT_EQ(fs::read_symlink(folder / "prefs.json"), kUnreadable);
    }
}

}  // namespace
