/*
 * Tests what becomes of values written on a phone before the cloud has them. For an unsent key the
 * saver remembers the value it had before the first unsent write, and the next good read compares
 * both sides with that base: a change on one side wins, and when both sides changed the higher
 * value stays. Most tests therefore run in two steps, first leaving writes unsent through a lost
 * network, a failed answer or a run cut short, then signing in again, often as a new phone on the
 * same folder. The base, the local copy and the cloud copy have to move together, or a later run
 * would undo spending or lose earnings.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CloudSaverTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/SavedGames.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

// Writes on a phone that did not reach the cloud, and how the next good read
// merges them with what other devices wrote.
namespace {

namespace fs = std::filesystem;
using cloudtest::CountLines;
using cloudtest::LeaveInPrefs;
using cloudtest::OptionsFor;
using cloudtest::Phone;
using engine::Log;
using game::CloudSaver;
using testsupport::TempDir;

// Keys written here while the cloud copy could not be read, merged with what
// another device put in the cloud meanwhile. Gold stood at `local` on this
// phone (0 when absent) when the writes began.
TEST(CloudSaverMerge, EachKeyKeepsTheChangesOfBothSides) {
    struct Row {
        const char* kind;
        // No value means that the key is absent from that copy, which counts as 0 in the merge.
        std::optional<int> local;
        std::optional<int> cloud;
        std::vector<int> writes;
        int expected;
    };
    // Take the third row: 300 and then 250 ends at the base of 250, so only the cloud changed and
    // its 100 wins though it is lower. In the sixth, the base is 250, so 280 here and 300 there
    // are both changes and 300 stays. With 300 as the base, the cloud would seem untouched and 280
    // would win.
    const Row rows[] = {
        {"only here: earned", 250, 250, {300}, 300},
        {"only here: spent", 250, 250, {150}, 150},
        {"only there: spent, back to the start here", 250, 100, {300, 250}, 100},
        {"both earned, theirs higher", 250, 5000, {300}, 5000},
        {"both changed, ours higher", 250, 200, {400}, 400},
        {"the base is the value before the first write", 250, 300, {300, 280}, 300},
        {"new here only", std::nullopt, std::nullopt, {1}, 1},
        {"new on both sides", std::nullopt, 2, {1}, 2},
    };
    // Dust comes first and is the same on both sides, so it must pass through the merge unchanged,
    // and a Gold that is new here must land after it.
    const auto json = [](std::optional<int> gold) {
        std::string text = R"({"CloudKeyValues":[{"Key":"Dust","Value":40})";
        if (gold) {
            text += R"(,{"Key":"Gold","Value":)" + std::to_string(*gold) + "}";
        }
        return text + "]}";
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        // The local copy has to be on disk before the phone is built, since the board loads it at
        // its start.
        ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(folder, CloudSaver::CloudDataKey, json(row.local)));
        Phone phone(folder);
        phone.PutInCloud(json(row.cloud));
        // Only this one read fails. The first sign-in falls back on the local copy and leaves the
        // writes unsent, and the second reads the cloud and merges.
        phone.cloud.FailNext(engine::SavedGamesStandIn::Operation::Read,
                             engine::SavedGameStatus::Timeout);
        phone.SignIn();
        // Without this check a sign-in that had synced would let the writes go straight to the
        // cloud, and no merge would be tested.
        ASSERT_FALSE(phone.saver.CloudDataSynced());
        for (const int value : row.writes) {
            phone.saver.SetInt("Gold", value);
        }
        phone.StartBoard();
        phone.SignIn();
        EXPECT_TRUE(phone.saver.CloudDataSynced());
        EXPECT_EQ(phone.saver.GetInt("Gold"), row.expected);
        EXPECT_EQ(phone.saver.GetInt("Dust"), 40);
        EXPECT_EQ(phone.LocalCopy(), json(row.expected));
        EXPECT_EQ(phone.CloudText(), json(row.expected));
    }
}

// What one run could not send is merged by the first good read of a later run.
TEST(CloudSaverRuns, ValuesNotSentInOneRunAreMergedByALaterRun) {
    struct Row {
        const char* kind;
        // Plays the first run, which has to end with Gold at 300 here and unsent.
        std::function<void(Phone&)> play;
        // Another device's write between the runs; none when empty.
        std::string cloudBetween;
        int expected;
    };
    const Row rows[] = {
        {"cloud out of reach all run",
         [](Phone& p) {
             p.reachable = false;
             p.SignIn();
             p.saver.SetInt("Gold", 300);
         },
         "", 300},
        {"cloud read failing all run",
         [](Phone& p) {
             p.cloud.FailNext(engine::SavedGamesStandIn::Operation::Open,
                              engine::SavedGameStatus::Timeout);
             p.SignIn();
             p.saver.SetInt("Gold", 300);
         },
         "", 300},
        {"out of reach after a good read",
         [](Phone& p) {
             // Here the run did sync, so this row shows that a write made after a good read is
             // remembered as unsent too.
             p.SignIn();
             p.reachable = false;
             p.saver.SetInt("Gold", 300);
         },
         "", 300},
        {"another device earned more meanwhile",
         [](Phone& p) {
             p.reachable = false;
             p.SignIn();
             p.saver.SetInt("Gold", 300);
         },
         R"({"CloudKeyValues":[{"Key":"Gold","Value":5000}]})", 5000},
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(folder, CloudSaver::CloudDataKey,
                                             R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})"));
        {
            Phone phone(folder);
            phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})");
            row.play(phone);
            // Every case starts from 250 and has to reach 300 in memory, whatever state the cloud
            // is in.
            EXPECT_EQ(phone.saver.GetInt("Gold"), 300);
            if (!row.cloudBetween.empty()) {
                phone.PutInCloud(row.cloudBetween);
            }
            // The run ends here, with no clean shut-down.
        }
        {
            Phone phone(folder);
            // The new phone is reachable and has no failure set, so this is the first good read.
            // In the last row 250 became 300 here and 5000 there, and the higher value stays.
            phone.SignIn();
            EXPECT_EQ(phone.saver.GetInt("Gold"), row.expected);
            EXPECT_EQ(phone.CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":)" +
                                             std::to_string(row.expected) + "}]}");
            // Once merged and sent, it is the cloud's; another device may spend it.
            phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
        }
        Phone phone(folder);
        phone.SignIn();
        // The lower value is accepted only if the record of unsent values went away with the
        // upload. A base of 250 left behind would turn 300 against 100 into two changes and bring
        // the 300 back.
        EXPECT_EQ(phone.saver.GetInt("Gold"), 100);
    }
}

// A write sent at once is this device's alone until its commit has landed:
// one that fails, or is still out when the run ends, is merged like any other.
TEST(CloudSaverRuns, ASentWriteWhoseCommitNeverLandedIsMergedByALaterRun) {
    struct Row {
        const char* kind;
        std::function<void(Phone&)> play;
        int expected;
    };
    const auto failNextCommit = [](Phone& p) {
        p.cloud.FailNext(engine::SavedGamesStandIn::Operation::Commit,
                         engine::SavedGameStatus::Timeout);
    };
    const Row rows[] = {
        {"commit failed",
         [&](Phone& p) {
             failNextCommit(p);
             // The new value is in the local copy although its upload fails, and it must still
             // count as unsent afterwards.
             p.saver.SetInt("Gold", 300);
             p.Settle();
         },
         300},
        {"commit still out", [](Phone& p) { p.saver.SetInt("Gold", 300); }, 300},
        {"spent while the first commit was out, the second failed",
         [&](Phone& p) {
             p.saver.SetInt("Gold", 300);
             p.rt.RunTicks(1);  // opened, commit out
             // The base has to move to 300 when the first commit lands. The later run then sees a
             // change only here, from 300 to 200, and keeps 200. With the base still at 250, both
             // sides would have changed and the higher 300 would undo the spending.
             p.saver.SetInt("Gold", 200);
             p.rt.RunTicks(1);  // the first commit lands
             // Makes sure that the first commit is the one that landed, so the failure set next
             // hits the second.
             ASSERT_EQ(p.CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":300}]})");
             failNextCommit(p);
             p.Settle();
         },
         200},
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        {
            Phone phone(folder);
            phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})");
            phone.SignIn();
            ASSERT_TRUE(phone.saver.CloudDataSynced());
            // The third case has an ASSERT of its own, which would only leave the lambda; this
            // wrapper ends the test as well.
            ASSERT_NO_FATAL_FAILURE(row.play(phone));
            phone.cloud.HoldAnswers(true);  // the run ends with nothing more delivered
        }
        Phone phone(folder);
        phone.SignIn();
        EXPECT_EQ(phone.saver.GetInt("Gold"), row.expected);
        EXPECT_EQ(phone.CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":)" +
                                         std::to_string(row.expected) + "}]}");
    }
}

// The local copy and the record of unsent values are one preferences save:
// a run that stops after any replacement of that file keeps the write.
TEST(CloudSaverRuns, ARunStoppedAfterAnySaveOfThePreferencesKeepsTheWrite) {
    TempDir dir;
    const std::string gold250 = R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})";
    ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(dir.path() / "run", CloudSaver::CloudDataKey, gold250));
    // What each replacement of the preferences file would leave on disk.
    std::vector<std::string> onDisk;
    // Limits the recording to the replacements caused by SetInt; those made during the sign-in are
    // not under test.
    bool watching = false;
    engine::RuntimeOptions options = OptionsFor(dir.path() / "run");
    options.beforeFileReplace = [&](const fs::path& target) {
        if (watching && target.filename() == "prefs.json") {
            fs::path temp = target;
            // The hook runs before the replacement, so the new text is still in the temporary
            // file. Appending with += gives prefs.json.tmp beside the target, where / would name
            // something below it.
            temp += ".tmp";
            onDisk.push_back(engine::ReadFile(temp).value_or(""));
        }
    };
    {
        Phone phone(options);
        phone.PutInCloud(gold250);
        // Keeps the phone from syncing, so the write of 300 has to go into the record of unsent
        // values.
        phone.cloud.FailNext(engine::SavedGamesStandIn::Operation::Read,
                             engine::SavedGameStatus::Timeout);
        phone.SignIn();
        watching = true;
        phone.saver.SetInt("Gold", 300);
        watching = false;
    }
    // With nothing recorded the loop below would pass without checking anything.
    ASSERT_FALSE(onDisk.empty());
    // Each recorded text becomes the preferences of a phone of its own, as if the run had stopped
    // right after that replacement.
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        SCOPED_TRACE("stopped after replacement " + std::to_string(i + 1));
        const fs::path folder = dir.path() / ("next" + std::to_string(i));
        ASSERT_TRUE(engine::WriteFileAtomic(folder / "prefs.json", onDisk[i]));
        Phone next(folder);
        next.PutInCloud(gold250);
        next.SignIn();
        // The cloud still has the base value of 250, so 300 survives only if the saved text holds
        // both the new value and its record. With the local copy alone, the cloud's 250 would
        // replace it.
        EXPECT_EQ(next.saver.GetInt("Gold"), 300);
    }
}

// An empty cloud takes this phone's progress as its first copy; until that
// upload lands, another device's account must not simply replace it.
TEST(CloudSaverRuns, AFirstUploadThatNeverLandedIsMergedByALaterRun) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(
        dir.path(), CloudSaver::CloudDataKey,
        R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Archer","Value":2}]})"));
    {
        Phone phone(dir.path());
        // The cloud is empty, so the sign-in itself starts an upload, and that is the commit which
        // fails.
        phone.cloud.FailNext(engine::SavedGamesStandIn::Operation::Commit,
                             engine::SavedGameStatus::Timeout);
        phone.SignIn();
        // Confirms that the upload left nothing behind before the other device's copy is put in
        // its place.
        ASSERT_EQ(phone.CloudText(), "<none>");
        // Meanwhile another device starts the account in the cloud.
        phone.PutInCloud(
            R"({"CloudKeyValues":[{"Key":"Gold","Value":100},{"Key":"Dust","Value":5}]})");
    }
    Phone phone(dir.path());
    phone.SignIn();
    // Nothing had been sent, so what this phone holds counts as changed here. Gold is 250 here
    // against 100 there and the higher stays, Dust exists only in the cloud and Archer only here.
    // The cloud's keys come first in the text.
    const std::string merged = R"({"CloudKeyValues":[{"Key":"Gold","Value":250},)"
                               R"({"Key":"Dust","Value":5},{"Key":"Archer","Value":2}]})";
    EXPECT_EQ(phone.LocalCopy(), merged);
    EXPECT_EQ(phone.CloudText(), merged);
}

// The record of unsent values is outside input like the local copy.
TEST(CloudSaverRuns, AnUnusableRecordOfUnsentValuesIsKeptAsideAndNotTrusted) {
    // The first is not JSON, the second is well formed but names Dust, which the local copy does
    // not have, and the third gives the number as a string.
    const std::string records[] = {
        "{broken",
        R"({"CloudKeyValues":[{"Key":"Dust","Value":1}]})",
        R"({"CloudKeyValues":[{"Key":"Gold","Value":"250"}]})",
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(records[i]);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(folder, CloudSaver::CloudDataKey,
                                             R"({"CloudKeyValues":[{"Key":"Gold","Value":300}]})"));
        // Goes into the same folder as the local copy, so the phone finds both at its start.
        ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(folder, CloudSaver::UnsentKey, records[i]));
        {
            Phone phone(folder);
            phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})");
            phone.SignIn();
            EXPECT_TRUE(phone.rt.Logger().Contains(
                Log::Level::Error, "kept aside under TarnhollowCloudData.unsent.bad"));
            // Without a usable record nothing shows that the 300 was unsent, so the cloud copy
            // replaces it as it would any local copy.
            EXPECT_EQ(phone.saver.GetInt("Gold"), 250);
        }
        // Opened after the phone is gone, so the keys are read back from disk. The broken record
        // must have moved to its new key, or the next run would stumble over it again.
        engine::Runtime rt{OptionsFor(folder)};
        EXPECT_EQ(rt.Prefs().GetString(CloudSaver::BadUnsentKey), records[i]);
        EXPECT_FALSE(rt.Prefs().HasKey(CloudSaver::UnsentKey));
    }
}

// The local copy is there from the board's creation: no write waits for a sign-in.
TEST(CloudSaverStart, WritesBeforeAGoodReadLandInTheLocalCopy) {
    struct Row {
        const char* kind;
        // Leaves the phone in one of the states in which no good read has landed yet.
        std::function<void(Phone&)> signIn;
    };
    const Row rows[] = {
        // The board asks for no read when the sign-in fails.
        {"sign-in failed", [](Phone&) {}},
        {"cloud open failed",
         [](Phone& p) {
             p.cloud.FailNext(engine::SavedGamesStandIn::Operation::Open,
                              engine::SavedGameStatus::Timeout);
             p.SignIn();
         }},
        {"first read still out",
         [](Phone& p) {
             // The delay outlasts the 5 ticks, and Synchronize is called directly so that the test
             // gets control back while the read is out.
             p.cloud.SetAnswerDelay(20);
             p.saver.Synchronize();
             p.rt.RunTicks(5);
             ASSERT_TRUE(p.saver.ReadPending());
         }},
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].kind);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(folder, CloudSaver::CloudDataKey,
                                             R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})"));
        {
            Phone phone(folder);
            phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})");
            rows[i].signIn(phone);
            // In the first row nobody has signed in, so this value comes from the copy loaded when
            // the board was created.
            EXPECT_EQ(phone.saver.GetInt("Gold"), 250);
            phone.saver.SetInt("Gold", 300);
            EXPECT_EQ(phone.saver.GetInt("Gold"), 300);
            EXPECT_FALSE(phone.saver.CloudDataSynced());
            EXPECT_EQ(phone.LocalCopy(), R"({"CloudKeyValues":[{"Key":"Gold","Value":300}]})");
            // The value alone would not show a write that came too early, so the log is checked
            // for the warning as well.
            EXPECT_EQ(CountLines(phone.rt, Log::Level::Warning, "never initialized"), 0u);
            // In the last row the delayed read lands here and is merged in this run; in the other
            // two the merge is left to the next phone.
            phone.Settle();
        }
        Phone phone(folder);
        phone.SignIn();
        // The cloud stayed at the base of 250 and only this phone changed Gold, so 300 wins
        // whichever run did the merging.
        EXPECT_EQ(phone.saver.GetInt("Gold"), 300);
        EXPECT_EQ(phone.CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":300}]})");
    }
}

TEST(CloudSaverBoard, AReadLandingAfterTheBoardIsGoneCallsNothingAndKeepsItsData) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(LeaveInPrefs(dir.path(), CloudSaver::CloudDataKey,
                                         R"({"CloudKeyValues":[{"Key":"Gold","Value":250}]})"));
    Phone phone(dir.path());
    phone.PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Dust","Value":9}]})");
    phone.cloud.SetAnswerDelay(20);
    phone.saver.Synchronize();
    phone.rt.RunTicks(5);
    ASSERT_TRUE(phone.saver.ReadPending());
    // Written after the read was requested and before the board goes, so the answer has to be
    // merged with it, not just loaded over it.
    phone.saver.SetInt("Gold", 300);
    // Ends the board's part while the read is out. The saver lives on, and the answer still has to
    // reach its store without calling back into the board.
    phone.saver.DeInit();
    phone.Settle();
    // Both flags are set by the board's callbacks, so a late call would show here.
    EXPECT_FALSE(phone.boardInitialised);
    EXPECT_FALSE(phone.indicatorHidden);
    EXPECT_TRUE(phone.saver.CloudDataSynced());
    // Gold changed only here, from 250 to 300, and Dust is known only to the cloud.
    const std::string merged =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":300},{"Key":"Dust","Value":9}]})";
    EXPECT_EQ(phone.LocalCopy(), merged);
    EXPECT_EQ(phone.CloudText(), merged);
    // The next board finds it all.
    phone.StartBoard();
    phone.SignIn();
    EXPECT_TRUE(phone.boardInitialised);
    EXPECT_EQ(phone.saver.GetInt("Dust"), 9);
    EXPECT_EQ(phone.saver.GetInt("Gold"), 300);
}

}  // namespace
