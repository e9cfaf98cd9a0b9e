#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CloudSaverTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/SavedGames.h"
#include "game/persistence/CloudData.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cloudtest::CountLines;
using cloudtest::DataFolder;
using cloudtest::FileText;
using cloudtest::kEmptyJson;
using cloudtest::OptionsFor;
using cloudtest::Phone;
using engine::Log;
using game::CloudSaver;
using testsupport::TempDir;

// DataFolder has to stay the first base: bases are built in declaration order, and Phone is built
// from the folder's path. They are destroyed in reverse, so the folder outlasts the phone that
// uses it.
class CloudSaverAndroid : public testing::Test, protected DataFolder, protected Phone {
  protected:
    CloudSaverAndroid() : Phone(dir.path()) {}
};

TEST_F(CloudSaverAndroid, EmptyCloudGivesAnEmptyStoreAndStarterGrantsFollow) {
    // The test for 0 makes the grant apply only to a store without Archer, since an absent key
    // reads as 0.
    onAuthenticationInit = [this] {
        if (saver.GetInt("Archer") == 0) {
            saver.SetInt("Archer", 3);
        }
    };
    SignIn();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "No cloud data, creating a new one"));
    EXPECT_TRUE(boardInitialised);
    EXPECT_TRUE(indicatorHidden);
    EXPECT_TRUE(saver.CloudDataSynced());
    EXPECT_EQ(saver.GetInt("Gold"), 0);
    // The grant made inside the callback is already in the local copy when SignIn returns, and
    // Gold, which was only read, has not been added.
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Archer","Value":3}]})");

    saver.SetInt("Gold", 50);
    Settle();
    // A new key goes to the end, so Archer stays ahead of Gold.
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Archer","Value":3},{"Key":"Gold","Value":50}]})");
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "Saved key TarnhollowCloudData written."));
}

// A cloud with nothing in it has nothing to lose; this phone's progress has.
TEST(CloudSaverEmptyCloud, TheLocalCopyBecomesTheCloudCopy) {
    struct Row {
        const char* kind;
        // Runs after the local copy is saved and before the sign-in, so it decides only what the
        // cloud holds when it is first read.
        std::function<void(Phone&)> prepare;
    };
    const Row rows[] = {
        {"never written", [](Phone&) {}},
        {"empty payload", [](Phone& p) { p.PutInCloud(""); }},
        {"service file of the wrong shape",
         [](Phone& p) {
             ASSERT_TRUE(engine::WriteFileAtomic(p.cloud.Folder() / "TarnhollowCloudData.savedgame",
                                                 R"({"version":1})"));
         }},
    };
    const std::string local =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Archer","Value":2}]})";
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].kind);
        // A folder of its own for the row keeps the cloud file of one case from being read by the
        // next.
        Phone phone(dir.path() / ("phone" + std::to_string(i)));
        // Left by an earlier run that never reached the cloud.
        phone.rt.Prefs().SetString(CloudSaver::CloudDataKey, local);
        ASSERT_TRUE(phone.rt.Prefs().Save());
        rows[i].prepare(phone);

        phone.SignIn();
        EXPECT_TRUE(phone.saver.CloudDataSynced());
        EXPECT_TRUE(phone.boardInitialised);
        EXPECT_EQ(phone.saver.GetInt("Gold"), 250);
        EXPECT_EQ(phone.LocalCopy(), local);
        // The upload comes from the sign-in alone; no value is set in this test.
        EXPECT_EQ(phone.CloudText(), local);
    }
}

TEST_F(CloudSaverAndroid, CloudCopyReplacesStoreAndLocalCopyWhole) {
    const std::string cloudJson =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Dust","Value":40}]})";
    PutInCloud(cloudJson);
    rt.Prefs().SetString(CloudSaver::CloudDataKey,
                         R"({"CloudKeyValues":[{"Key":"Elo","Value":9}]})");
    // One answer arrives without metadata. The saver has to ask again within the same sign-in, or
    // the cloud values checked below would not be there.
    cloud.OmitMetadataNext();
    SignIn();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Save game meta data doesn't exist, trying again..."));
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "key Dust value 40"));
    EXPECT_EQ(saver.GetInt("Gold"), 250);
    // Elo was only in the local copy and nothing marks it as unsent, so the cloud copy replaces it
    // instead of merging with it.
    EXPECT_EQ(saver.GetInt("Elo"), 0);
    EXPECT_EQ(LocalCopy(), cloudJson);
    // Looks at the file on disk and not at the preferences in memory, which shows that the new
    // local copy was saved without a call to Save here.
    EXPECT_NE(FileText(dir.path() / "prefs.json").find("Dust"), std::string::npos);
}

TEST_F(CloudSaverAndroid, UnreachableSignInWithoutLocalCopyStartsEmpty) {
    reachable = false;
    SignIn();
    EXPECT_EQ(LocalCopy(), kEmptyJson);
    // Even an empty store is written out, so the key is on disk before any value is set.
    EXPECT_NE(FileText(dir.path() / "prefs.json").find("TarnhollowCloudData"), std::string::npos);
    EXPECT_TRUE(boardInitialised);
    EXPECT_TRUE(indicatorHidden);
    // The board starts, but the account does not count as synced until the cloud has been read.
    EXPECT_FALSE(saver.CloudDataSynced());
    EXPECT_EQ(saver.GetInt("Gold"), 0);
    EXPECT_EQ(CloudText(), "<none>");
}

TEST(CloudSaverLocalCopy, UnusableLocalCopiesAreEachKeptAside) {
    TempDir dir;
    // Held as a std::string so that a suffix can be added to it below.
    const std::string bad = std::string(CloudSaver::BadLocalCopyKey);
    // The first text is not JSON at all; the second parses, but its entry has no Value.
    const std::string corruptions[] = {"{broken", R"({"CloudKeyValues":[{"Key":"Gold"}]})"};
    // Each one left by an earlier run and found by the next.
    for (const std::string& text : corruptions) {
        SCOPED_TRACE(text);
        // A failed ASSERT inside a helper only leaves the helper. This wrapper makes the test stop
        // too, instead of going on with a folder that was not prepared.
        ASSERT_NO_FATAL_FAILURE(
            cloudtest::LeaveInPrefs(dir.path(), CloudSaver::CloudDataKey, text));
        // Both rounds use one folder, so the second finds the copy kept aside by the first. Being
        // unreachable, the phone has only its local copy to go by.
        Phone phone(dir.path());
        phone.reachable = false;
        phone.SignIn();
        EXPECT_TRUE(
            phone.rt.Logger().Contains(Log::Level::Error, "Local copy of cloud data is unusable"));
        EXPECT_EQ(phone.LocalCopy(), kEmptyJson);
        EXPECT_TRUE(phone.boardInitialised);
    }
    // The second corruption did not replace the first.
    engine::Runtime rt{OptionsFor(dir.path())};
    EXPECT_EQ(rt.Prefs().GetString(bad), corruptions[0]);
    EXPECT_EQ(rt.Prefs().GetString(bad + ".1"), corruptions[1]);
}

TEST_F(CloudSaverAndroid, AnUnusableLocalCopyThatCannotBeKeptAsideIsNeverWrittenOver) {
    // At the key limit, so there is no room for a copy under another key.
    for (std::size_t i = 1; i < engine::PrefsStore::kMaxKeys; ++i) {
        // Counting from 1 gives kMaxKeys - 1 filler keys, and the cloud data key set after the
        // loop takes the last place.
        rt.Prefs().SetInt("k" + std::to_string(i), 1);
    }
    rt.Prefs().SetString(CloudSaver::CloudDataKey, "{broken");
    reachable = false;
    SignIn();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Error, "could not be kept aside"));
    // The value is accepted in memory while the broken text stays in the preferences, since
    // writing over it would destroy its only copy.
    saver.SetInt("Gold", 3);
    EXPECT_EQ(saver.GetInt("Gold"), 3);
    EXPECT_EQ(LocalCopy(), "{broken");
    EXPECT_NE(saver.WriteProblem().find("could not be kept aside"), std::string::npos)
        << saver.WriteProblem();
}

TEST_F(CloudSaverAndroid, WriteWhileUnreachableReachesCloudWithNextReachableWrite) {
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    SignIn();
    reachable = false;
    saver.SetInt("Gold", 150);
    // Time passes before the cloud is checked, so an upload started late would be noticed too.
    rt.RunFor(1.0);
    EXPECT_EQ(CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Gold","Value":150}]})");

    reachable = true;
    // Only Dust is set, but an upload carries the whole store, so the 150 that stayed behind goes
    // with it.
    saver.SetInt("Dust", 10);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":150},{"Key":"Dust","Value":10}]})");
}

// Nothing closes the run cleanly here: what reached the disk is all the next run gets.
TEST(CloudSaverAndroidCrash, EveryWriteReachesTheDiskBeforeTheNextOneComes) {
    TempDir dir;
    {
        Phone phone(dir.path());
        phone.reachable = false;
        phone.SignIn();
        phone.saver.SetInt("Gold", 150);
    }
    Phone next(dir.path());
    // With the cloud out of reach, the 150 can only come from what the first phone left in its
    // preferences file.
    next.reachable = false;
    next.SignIn();
    EXPECT_EQ(next.saver.GetInt("Gold"), 150);
}

TEST_F(CloudSaverAndroid, SaveDuringPendingReadIsHeldAndSentOnceAfterIt) {
    // A store from the local copy exists while the cloud read is in flight.
    reachable = false;
    // Signing in out of reach gives a store that has not been synced, so the later Synchronize
    // starts a read instead of relying on the local copy.
    SignIn();
    saver.SetInt("Gold", 1);
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    reachable = true;
    // The delay has to outlast the 5 ticks run below, so that the writes that follow fall while
    // the read is still out.
    cloud.SetAnswerDelay(20);
    StartBoard();
    saver.Synchronize();
    rt.RunTicks(5);
    ASSERT_TRUE(saver.ReadPending());
    // Cleared here so that the line counts below leave out everything logged before the writes
    // under test.
    rt.Logger().ClearRecent();
    saver.SetInt("Gold", 5);
    // A reloaded board signs in again while the read is still out.
    StartBoard();
    // This second request must join the read already under way; the count of one reading line
    // below would be two if it started another.
    saver.Synchronize();
    saver.SetInt("Dust", 7);
    Settle();
    EXPECT_EQ(CountLines(rt, Log::Level::Warning, "Reading from saved game..."), 1u);
    EXPECT_TRUE(boardInitialised);

    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, "Load data successful!: Success"));
    EXPECT_TRUE(saver.CloudDataSynced());
    // What was written while the read was out is merged into the cloud copy:
    // both sides changed Gold, so the higher value stays; Dust is only here.
    const std::string expected =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":100},{"Key":"Dust","Value":7}]})";
    // Gold had no value here before the unsent writes, so it went from 0 to 5 on this phone and
    // from 0 to 100 in the cloud.
    EXPECT_EQ(saver.GetInt("Gold"), 100);
    EXPECT_EQ(saver.GetInt("Dust"), 7);
    EXPECT_EQ(LocalCopy(), expected);
    EXPECT_EQ(CountLines(rt, Log::Level::Info, "Cloud data saved"), 1u);
    EXPECT_EQ(CloudText(), expected);
    // Version 1 is the copy put there by the test and version 2 the merged upload, so neither held
    // write was sent on its own.
    EXPECT_EQ(cloud.StoredMetadata(CloudSaver::CloudDataKey)->version, 2u);
}

TEST_F(CloudSaverAndroid, FailedOpenOrReadKeepsWritesLocalUntilAReadLands) {
    struct Row {
        engine::SavedGamesStandIn::Operation operation;
        const char* warning;
        // The rows write different keys, so the merge at the end shows that the writes made after
        // both failures survived.
        const char* key;
    };
    const Row rows[] = {
        {engine::SavedGamesStandIn::Operation::Open,
         "Error reading data TarnhollowCloudData, Timeout", "Dust"},
        {engine::SavedGamesStandIn::Operation::Read, "Error loading data: Timeout", "Archer"},
    };
    const std::string cloudJson = R"({"CloudKeyValues":[{"Key":"Gold","Value":70}]})";
    PutInCloud(cloudJson);
    // Declared outside the loop so that it keeps counting: Dust gets 1 and Archer gets 2.
    int value = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        StartBoard();
        // Set before the sign-in, because that is what triggers the open and the read.
        cloud.FailNext(row.operation, engine::SavedGameStatus::Timeout);
        SignIn();
        EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, row.warning));
        EXPECT_FALSE(saver.CloudDataSynced());
        // The board goes on with the local copy rather than wait with its
        // indicator up; the cloud is left as it was.
        EXPECT_TRUE(boardInitialised);
        EXPECT_TRUE(indicatorHidden);
        saver.SetInt(row.key, ++value);
        Settle();
        EXPECT_EQ(saver.GetInt(row.key), value);
        EXPECT_NE(LocalCopy().find(row.key), std::string::npos);
        // The network is reachable, yet nothing is uploaded: sending now would overwrite a cloud
        // copy this phone has not read.
        EXPECT_EQ(CloudText(), cloudJson);
    }
    StartBoard();
    SignIn();
    EXPECT_TRUE(boardInitialised);
    EXPECT_TRUE(saver.CloudDataSynced());
    // The cloud's Gold comes first, then the two unsent keys in the order they were written.
    const std::string merged = R"({"CloudKeyValues":[{"Key":"Gold","Value":70},)"
                               R"({"Key":"Dust","Value":1},{"Key":"Archer","Value":2}]})";
    EXPECT_EQ(LocalCopy(), merged);
    EXPECT_EQ(CloudText(), merged);
}

TEST_F(CloudSaverAndroid, FailedCommitIsCarriedByTheNextWrite) {
    SignIn();
    // The first read is over by now, so the failure hits the upload of Gold and not the sign-in.
    cloud.FailNext(engine::SavedGamesStandIn::Operation::Commit,
                   engine::SavedGameStatus::InternalError);
    saver.SetInt("Gold", 8);
    Settle();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Error saving key TarnhollowCloudData: InternalError"));
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Gold","Value":8}]})");
    // Nothing is retried by hand; writing another key sends the whole store, and Gold goes up with
    // it.
    saver.SetInt("Dust", 2);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":8},{"Key":"Dust","Value":2}]})");
}

TEST_F(CloudSaverAndroid, ReloadedBoardAfterSyncUsesTheLocalCopy) {
    SignIn();
    saver.SetInt("Gold", 12);
    Settle();
    // Changes the cloud without the saver knowing. Once synced, a reloaded board does not read
    // again, so 999 must not show up in this run.
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":999}]})");
    StartBoard();
    SignIn();
    EXPECT_TRUE(boardInitialised);
    EXPECT_EQ(saver.GetInt("Gold"), 12);
}

TEST_F(CloudSaverAndroid, ReloadedBoardKeepsTheStoreWhenTheLocalCopyCouldNotBeWritten) {
    // A preferences store already at its key limit refuses the local copy.
    for (std::size_t i = 0; i < engine::PrefsStore::kMaxKeys; ++i) {
        // Counting from 0 uses up all kMaxKeys places, so there is none left for the cloud data
        // key.
        rt.Prefs().SetInt("k" + std::to_string(i), 1);
    }
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":5000}]})");
    SignIn();
    ASSERT_EQ(saver.GetInt("Gold"), 5000);
    EXPECT_NE(saver.WriteProblem(), "");
    StartBoard();
    SignIn();
    // The reloaded board has no local copy to load, so the value survives only if the store in
    // memory is kept. Starting empty would give 0.
    EXPECT_EQ(saver.GetInt("Gold"), 5000);
    // The refused local copy must not hold up the cloud: this write still uploads both values.
    saver.SetInt("Dust", 1);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":5000},{"Key":"Dust","Value":1}]})");
}

// A cloud copy that cannot be used is no reason to wipe the account.
TEST(CloudSaverCloudCopy, UnusablePayloadIsKeptAndNeitherCopyIsOverwritten) {
    struct Row {
        const char* kind;
        // Bytes and not a string, because the first payload is not valid text.
        std::vector<std::uint8_t> payload;
    };
    // Each payload fails in its own way: 0xff cannot occur in UTF-8, the second text breaks off
    // inside its array, the third has an object where a list belongs, 3000000000 is above the
    // 32-bit limit of 2147483647, Gold appears twice, and the last nests 100 arrays.
    const Row rows[] = {
        {"not UTF-8", {'{', 0xff, 0xfe, '}'}},
        {"not JSON", game::ToBytes(R"({"CloudKeyValues":[)")},
        {"wrong shape", game::ToBytes(R"({"CloudKeyValues":{"Key":"Gold","Value":1}})")},
        {"out of range",
         game::ToBytes(R"({"CloudKeyValues":[{"Key":"Gold","Value":3000000000}]})")},
        {"repeated key", game::ToBytes(R"({"CloudKeyValues":[{"Key":"Gold","Value":1},)"
                                       R"({"Key":"Gold","Value":2}]})")},
        {"too deep", game::ToBytes(std::string(100, '[') + std::string(100, ']'))},
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.kind);
        const fs::path folder = dir.path() / ("phone" + std::to_string(i));
        Phone phone(folder);
        // Left by an earlier run on this phone.
        phone.rt.Prefs().SetString(
            CloudSaver::CloudDataKey,
            R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Archer","Value":2}]})");
        ASSERT_TRUE(phone.rt.Prefs().Save());
        ASSERT_TRUE(phone.cloud.Store(CloudSaver::CloudDataKey, row.payload));

        phone.SignIn();
        EXPECT_TRUE(
            phone.rt.Logger().Contains(Log::Level::Error, "Cloud data could not be parsed"));
        EXPECT_TRUE(phone.boardInitialised);
        EXPECT_TRUE(phone.indicatorHidden);
        // Staying unsynced is what holds back the uploads that would replace the unread payload.
        EXPECT_FALSE(phone.saver.CloudDataSynced());
        EXPECT_EQ(phone.saver.GetInt("Gold"), 250);
        const fs::path kept = folder / "TarnhollowCloudData.payload.bad";
        const std::string raw(row.payload.begin(), row.payload.end());
        EXPECT_EQ(engine::ReadFile(kept), raw);
        // Written while reachable and then given time to settle, so an upload that ignored the
        // unusable payload would show in the cloud check below.
        phone.saver.SetInt("Gold", 260);
        phone.Settle();
        // A reloaded board signs in again and finds the same payload.
        phone.StartBoard();
        phone.SignIn();
        EXPECT_TRUE(phone.boardInitialised);
        // 260 and not 250: the second failed read must not bring back an older local value.
        EXPECT_EQ(phone.saver.GetInt("Gold"), 260);

        EXPECT_EQ(phone.LocalCopy(),
                  R"({"CloudKeyValues":[{"Key":"Gold","Value":260},{"Key":"Archer","Value":2}]})");
        EXPECT_EQ(phone.cloud.StoredData(CloudSaver::CloudDataKey), row.payload);
        // One copy for the two reads of the same bytes, and nothing left half-way.
        EXPECT_EQ(engine::ReadFile(kept), raw);
        // A numbered name would mean that the same bytes had been kept a second time.
        EXPECT_FALSE(fs::exists(folder / "TarnhollowCloudData.payload.bad.1"));
        EXPECT_FALSE(fs::exists(folder / "TarnhollowCloudData.payload"));
    }
}

TEST_F(CloudSaverAndroid, PlayerMayReplaceAnUnusableCloudCopyWithThisPhone) {
    // With no unusable copy found there is nothing to replace, so the call refuses and sends
    // nothing.
    EXPECT_FALSE(saver.ReplaceUnusableCloudCopy());
    Settle();
    EXPECT_EQ(CloudText(), "<none>");

    PutInCloud("{broken");
    SignIn();
    saver.SetInt("Gold", 9);
    Settle();
    // The write of Gold stays on the phone until the player decides.
    EXPECT_EQ(CloudText(), "{broken");
    // From here the phone's store becomes the cloud copy and ordinary uploads resume, as the write
    // of Dust shows.
    ASSERT_TRUE(saver.ReplaceUnusableCloudCopy());
    Settle();
    EXPECT_TRUE(saver.CloudDataSynced());
    EXPECT_EQ(CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":9}]})");
    saver.SetInt("Dust", 1);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":9},{"Key":"Dust","Value":1}]})");
    // The replaced payload is still on disk, so giving up the cloud copy does not lose its bytes.
    EXPECT_EQ(FileText(dir.path() / "TarnhollowCloudData.payload.bad"), "{broken");
}

TEST_F(CloudSaverAndroid, ALoadOrASaveLogsTheFirstFiftyPairsAndCountsTheRest) {
    std::string cloudJson = R"({"CloudKeyValues":[)";
    for (int i = 0; i < 120; ++i) {
        // The comma goes before every pair but the first, which keeps the list valid JSON.
        cloudJson += std::string(i ? "," : "") + R"({"Key":"P)" + std::to_string(i) +
                     R"(","Value":)" + std::to_string(i) + "}";
    }
    PutInCloud(cloudJson + "]}");
    const auto linesStartingWith = [this](const std::string& start) {
        std::size_t count = 0;
        for (const auto& entry : rt.Logger().Recent()) {
            // rfind with position 0 can match only at the very start, so this is a prefix test and
            // not a search through the line.
            count += entry.level == Log::Level::Info && entry.text.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    };
    SignIn();
    // The limit applies to the log alone; the last of the 120 pairs is loaded all the same.
    EXPECT_EQ(saver.GetInt("P119"), 119);
    EXPECT_EQ(linesStartingWith("key P"), 50u);
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "key P49 value 49"));
    // 120 pairs less the 50 logged leaves 70.
    EXPECT_EQ(CountLines(rt, Log::Level::Info, "and 70 more"), 1u);
    rt.Logger().ClearRecent();
    saver.SetInt("Gold", 1);
    Settle();
    // Save lines begin with the key itself. Gold is the 121st pair and so falls among the 71 that
    // are only counted.
    EXPECT_EQ(linesStartingWith("P"), 50u);
    EXPECT_EQ(CountLines(rt, Log::Level::Info, "and 71 more"), 1u);
}

// Tests stop a write at the worst moment through this hook, so each writer must call it.
TEST(CloudSaverFiles, EveryWriterHandsItsFileToTheReplaceHook) {
    TempDir dir;
    // A set, because a file may be replaced many times and only its name matters. The hooks hold a
    // reference to it, so it must be declared before the runtimes.
    std::set<std::string> seen;
    const auto optionsIn = [&](const char* folder) {
        engine::RuntimeOptions options = OptionsFor(dir.path() / folder);
        options.beforeFileReplace = [&seen](const fs::path& target) {
            seen.insert(target.filename().string());
        };
        return options;
    };
    {
        engine::Runtime rt{optionsIn("desktop")};
        CloudSaver& saver = CloudSaver::Of(rt);
        saver.Initialize({});
        saver.SetInt("Gold", 1);
    }
    engine::Runtime rt{optionsIn("phone")};
    auto& cloud = rt.Services().Emplace<engine::SavedGamesStandIn>(rt, dir.path() / "cloud");
    ASSERT_TRUE(cloud.Store(CloudSaver::CloudDataKey, game::ToBytes("{broken")));
    // The Store call above replaced this file itself. Removing the name means that only the
    // saver's own upload can put it back.
    seen.erase("TarnhollowCloudData.savedgame");
    CloudSaver& saver = CloudSaver::Of(rt);
    // Platform and reachability are set before Initialize, so the saver starts as a phone.
    saver.SetPlatform(CloudSaver::Platform::Android);
    saver.SetNetworkReachable([] { return true; });
    saver.Initialize({});
    saver.Synchronize();
    ASSERT_TRUE(rt.RunUntil([&] { return !cloud.HasPendingAnswers(); }, 5.0));
    // The unusable payload blocks ordinary uploads, so this call is what makes the saver write the
    // cloud file.
    ASSERT_TRUE(saver.ReplaceUnusableCloudCopy());
    ASSERT_TRUE(rt.RunUntil([&] { return !cloud.HasPendingAnswers(); }, 5.0));
    // The payload set aside is listed under the name it is first written to, without the .bad
    // ending it has once it is kept.
    const std::set<std::string> expected{"SteamCloud_Tarnhollow.sav", "prefs.json",
                                         "TarnhollowCloudData.payload",
                                         "TarnhollowCloudData.savedgame"};
    EXPECT_EQ(seen, expected);
}

TEST(CloudSaverStandIn, ConflictingWritesKeepTheLongestPlayedTime) {
    struct Row {
        double otherPlayed;
        double ourPlayed;
        const char* kept;
    };
    // 10 against 100 loses, 200 against 100 wins, and on a tie of 0 the copy being committed is
    // kept.
    const Row rows[] = {{100.0, 10.0, "theirs"}, {100.0, 200.0, "ours"}, {0.0, 0.0, "ours"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kept);
        TempDir dir;
        engine::Runtime rt{OptionsFor(dir.path())};
        engine::SavedGamesStandIn cloud(rt, dir.path() / "cloud");
        engine::SavedGamesStandIn otherDevice(rt, dir.path() / "cloud");
        std::optional<engine::SavedGameMetadata> opened;
        cloud.OpenWithAutomaticConflictResolution(
            "Save", engine::SavedGameDataSource::CacheOrNetwork,
            engine::SavedGameConflictStrategy::LongestPlayedTime,
            [&](engine::SavedGameStatus, std::optional<engine::SavedGameMetadata> m) {
                opened = m;
            });
        cloud.Pump();
        ASSERT_TRUE(opened.has_value());
        // Stored after the open and before the commit, so the metadata in hand is out of date and
        // the commit runs into a conflict.
        ASSERT_TRUE(otherDevice.Store("Save", game::ToBytes("theirs"), row.otherPlayed));
        engine::SavedGameMetadataUpdate update;
        update.playedSeconds = row.ourPlayed;
        std::optional<engine::SavedGameStatus> status;
        cloud.CommitUpdate(*opened, update, game::ToBytes("ours"),
                           [&](engine::SavedGameStatus s,
                               std::optional<engine::SavedGameMetadata>) { status = s; });
        cloud.Pump();
        // The commit reports success even where the other device's data is kept, so the status
        // alone does not tell whose copy won.
        EXPECT_EQ(status, engine::SavedGameStatus::Success);
        EXPECT_EQ(cloud.StoredData("Save"), game::ToBytes(row.kept));
    }
}

}  // namespace
