#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/services/SavedGames.h"
#include "game/persistence/CloudData.h"
#include "game/persistence/CloudSaver.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::Log;
using engine::SavedGamesStandIn;
using engine::SavedGameStatus;
using game::CloudData;
using game::CloudKeyValue;
using game::CloudSaver;
using testsupport::TempDir;

engine::RuntimeOptions OptionsFor(const fs::path& dataDir) {
    engine::RuntimeOptions options;
    options.dataDir = dataDir;
    options.logToStderr = false;
    return options;
}

std::size_t CountLines(engine::Runtime& rt, Log::Level level, std::string_view text) {
    std::size_t count = 0;
    for (const auto& entry : rt.Logger().Recent()) {
        if (entry.level == level && entry.text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

std::string FileText(const fs::path& path) {
    return engine::ReadFile(path).value_or("<none>");
}

constexpr const char* kEmptyJson = R"({"CloudKeyValues":[]})";

// ---- desktop ----

class CloudSaverDesktop : public testing::Test {
  protected:
    TempDir dir;
    std::unique_ptr<engine::Runtime> rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
    fs::path File() const { return dir.path() / "SteamCloud_Tarnhollow.sav"; }
    CloudSaver& Saver() { return CloudSaver::Of(*rt); }
    // Board destroyed, process ended (or crashed), new process, board created.
    void Restart(bool deInit) {
        if (deInit) {
            Saver().DeInit();
        }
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
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
}

TEST_F(CloudSaverDesktop, AbsentKeyReadsZero) {
    Saver().Initialize({});
    Saver().SetInt("Dust", 4);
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
    EXPECT_EQ(FileText(File()), kEmptyJson);
    EXPECT_EQ(Saver().WriteProblem(), "");
}

TEST_F(CloudSaverDesktop, NewKeysAppendAndExistingKeysChangeInPlace) {
    Saver().Initialize({});
    Saver().SetInt("Gold", 250);
    Saver().SetInt("Dust", 40);
    Saver().SetInt("Gold", 300);
    const std::vector<CloudKeyValue> expected{{"Gold", 300}, {"Dust", 40}};
    EXPECT_EQ(Saver().Data()->CloudKeyValues, expected);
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

    EXPECT_EQ(Saver().WriteProblem(), "");
    Saver().SetInt("Gold", 11);
    Saver().SetInt("Dust", 3);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "Cloud data could not be written to"));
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
    EXPECT_EQ(Saver().GetInt("Gold"), 11);

    fs::remove_all(dir.path() / "SteamCloud_Tarnhollow.sav.tmp");
    Saver().SetInt("Elo", 1);
    EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Gold","Value":11},)"
                                R"({"Key":"Dust","Value":3},{"Key":"Elo","Value":1}]})");
    EXPECT_EQ(Saver().WriteProblem(), "");
}

TEST_F(CloudSaverDesktop, DataFolderReplacedByAFileIsLoggedAndSurvived) {
    const fs::path blocked = dir.path() / "data";
    ASSERT_TRUE(engine::WriteFileAtomic(blocked, "not a folder"));
    rt = std::make_unique<engine::Runtime>(OptionsFor(blocked));
    Saver().Initialize({});
    Saver().SetInt("Gold", 9);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "Cloud data could not be written to"));
    EXPECT_EQ(Saver().GetInt("Gold"), 9);
    EXPECT_EQ(FileText(blocked), "not a folder");
}

TEST_F(CloudSaverDesktop, UnusableFileIsKeptAsideAndTheGameStartsEmpty) {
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
    };
    // Each corruption gets a copy of its own; none replaces an earlier one.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string& text = bad[i];
        SCOPED_TRACE(text.substr(0, 60));
        ASSERT_TRUE(engine::WriteFileAtomic(File(), text));
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        const std::string suffix = i == 0 ? ".bad" : ".bad." + std::to_string(i);
        EXPECT_TRUE(rt->Logger().Contains(
            Log::Level::Error, "kept aside as SteamCloud_Tarnhollow.sav" + suffix + ","));
        EXPECT_EQ(Saver().GetInt("Gold"), 0);
        Saver().SetInt("Dust", 1);
        EXPECT_EQ(FileText(dir.path() / ("SteamCloud_Tarnhollow.sav" + suffix)), text);
        EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Dust","Value":1}]})");
    }
    EXPECT_EQ(FileText(dir.path() / "SteamCloud_Tarnhollow.sav.bad"), bad[0]);
}

// Running as root, permissions stop nothing; this path gives a real read error.
constexpr const char* kUnreadable = "/proc/self/mem";

TEST_F(CloudSaverDesktop, UnreadableFileIsLeftInPlaceAndNeverWrittenOver) {
    fs::create_symlink(kUnreadable, File());
    Saver().Initialize({});
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "cannot be read"));
    EXPECT_FALSE(rt->Logger().Contains(Log::Level::Info, "File not found."));
    Saver().SetInt("Gold", 7);
    EXPECT_EQ(Saver().GetInt("Gold"), 7);
    EXPECT_NE(Saver().WriteProblem().find("could not be read"), std::string::npos);
    Restart(true);
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(fs::read_symlink(File()), kUnreadable);
    EXPECT_FALSE(fs::exists(dir.path() / "SteamCloud_Tarnhollow.sav.bad"));
}

TEST(CloudSaverData, JsonRoundTripKeepsListOrder) {
    CloudData data;
    data.SavedDataDictionary.Set("Zed", 1);
    data.SavedDataDictionary.Set("Alpha", -2147483647 - 1);
    data.SavedDataDictionary.Set("Mid", 2147483647);
    data.UpdateListWithDictionaryValues();
    const std::string json = data.ToJson();
    auto back = CloudData::FromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->CloudKeyValues, data.CloudKeyValues);
    back->CreateDictionary();
    back->UpdateListWithDictionaryValues();
    EXPECT_EQ(back->ToJson(), json);
    EXPECT_EQ(CloudData{}.ToJson(), kEmptyJson);
    EXPECT_EQ(game::FromBytes(game::ToBytes(json)), json);
    EXPECT_FALSE(game::FromBytes({0xff, 0xfe}).has_value());
}

// ---- Android ----

// One phone on a data folder of its own, with the board's side of sign-in.
struct Phone {
    explicit Phone(const fs::path& dataDir) : rt(OptionsFor(dataDir)) {
        saver.SetPlatform(CloudSaver::Platform::Android);
        saver.SetNetworkReachable([this] { return reachable; });
        StartBoard();
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    engine::Runtime rt;
    engine::SavedGamesStandIn& cloud =
        rt.Services().Emplace<engine::SavedGamesStandIn>(rt, rt.Options().dataDir / "cloud");
    CloudSaver& saver = CloudSaver::Of(rt);
    bool reachable = true;
    bool boardInitialised = false;
    bool indicatorHidden = false;
    // What the board's post-sign-in set-up does to the store, e.g. starter units.
    std::function<void()> onAuthenticationInit;

    void StartBoard() {
        boardInitialised = false;
        indicatorHidden = false;
        saver.Initialize({[this] {
                              boardInitialised = true;
                              if (onAuthenticationInit) {
                                  onAuthenticationInit();
                              }
                          },
                          [this] { indicatorHidden = true; }});
    }
    void Settle() {
        ASSERT_TRUE(rt.RunUntil([this] { return !cloud.HasPendingAnswers(); }, 5.0));
    }
    void SignIn() {
        saver.Synchronize();
        Settle();
    }
    std::string CloudText() {
        const auto data = cloud.StoredData(CloudSaver::CloudDataKey);
        return data ? game::FromBytes(*data).value_or("<not utf-8>") : "<none>";
    }
    void PutInCloud(const std::string& json) {
        ASSERT_TRUE(cloud.Store(CloudSaver::CloudDataKey, game::ToBytes(json)));
    }
    std::string LocalCopy() { return rt.Prefs().GetString(CloudSaver::CloudDataKey, "<none>"); }
};

struct DataFolder {
    TempDir dir;
};

class CloudSaverAndroid : public testing::Test, protected DataFolder, protected Phone {
  protected:
    CloudSaverAndroid() : Phone(dir.path()) {}
};

TEST_F(CloudSaverAndroid, EmptyCloudGivesAnEmptyStoreAndStarterGrantsFollow) {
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
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Archer","Value":3}]})");

    saver.SetInt("Gold", 50);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Archer","Value":3},{"Key":"Gold","Value":50}]})");
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "Saved key TarnhollowCloudData written."));
}

TEST_F(CloudSaverAndroid, CloudCopyReplacesStoreAndLocalCopyWhole) {
    const std::string cloudJson =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":250},{"Key":"Dust","Value":40}]})";
    PutInCloud(cloudJson);
    rt.Prefs().SetString(CloudSaver::CloudDataKey,
                         R"({"CloudKeyValues":[{"Key":"Elo","Value":9}]})");
    cloud.OmitMetadataNext();
    SignIn();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Save game meta data doesn't exist, trying again..."));
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Info, "key Dust value 40"));
    EXPECT_EQ(saver.GetInt("Gold"), 250);
    EXPECT_EQ(saver.GetInt("Elo"), 0);
    EXPECT_EQ(LocalCopy(), cloudJson);
    EXPECT_NE(FileText(dir.path() / "prefs.json").find("Dust"), std::string::npos);
}

TEST_F(CloudSaverAndroid, UnreachableSignInWithoutLocalCopyStartsEmpty) {
    reachable = false;
    SignIn();
    EXPECT_EQ(LocalCopy(), kEmptyJson);
    EXPECT_NE(FileText(dir.path() / "prefs.json").find("TarnhollowCloudData"), std::string::npos);
    EXPECT_TRUE(boardInitialised);
    EXPECT_TRUE(indicatorHidden);
    EXPECT_FALSE(saver.CloudDataSynced());
    EXPECT_EQ(saver.GetInt("Gold"), 0);
    EXPECT_EQ(CloudText(), "<none>");
}

TEST_F(CloudSaverAndroid, UnusableLocalCopiesAreEachKeptAside) {
    reachable = false;
    const std::string bad = std::string(CloudSaver::BadLocalCopyKey);
    const std::string corruptions[] = {"{broken", R"({"CloudKeyValues":[{"Key":"Gold"}]})"};
    for (const std::string& text : corruptions) {
        SCOPED_TRACE(text);
        rt.Prefs().SetString(CloudSaver::CloudDataKey, text);
        StartBoard();
        SignIn();
        EXPECT_TRUE(
            rt.Logger().Contains(Log::Level::Error, "Local copy of cloud data is unusable"));
        EXPECT_EQ(LocalCopy(), kEmptyJson);
        EXPECT_TRUE(boardInitialised);
    }
    // The second corruption did not replace the first, in memory or on disk.
    engine::PrefsStore onDisk(rt.Logger(), dir.path() / "prefs.json");
    EXPECT_EQ(onDisk.GetString(bad), corruptions[0]);
    EXPECT_EQ(onDisk.GetString(bad + ".1"), corruptions[1]);
}

TEST_F(CloudSaverAndroid, WriteWhileUnreachableReachesCloudWithNextReachableWrite) {
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    SignIn();
    reachable = false;
    saver.SetInt("Gold", 150);
    rt.RunFor(1.0);
    EXPECT_EQ(CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Gold","Value":150}]})");

    reachable = true;
    saver.SetInt("Dust", 10);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":150},{"Key":"Dust","Value":10}]})");
}

TEST_F(CloudSaverAndroid, SaveDuringPendingReadIsHeldAndSentOnceAfterIt) {
    // A store from the local copy exists while the cloud read is in flight.
    reachable = false;
    SignIn();
    saver.SetInt("Gold", 1);
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    reachable = true;
    cloud.SetAnswerDelay(20);
    StartBoard();
    saver.Synchronize();
    rt.RunTicks(5);
    ASSERT_TRUE(saver.ReadPending());
    rt.Logger().ClearRecent();
    saver.SetInt("Gold", 5);
    saver.SetInt("Dust", 7);
    Settle();

    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, "Load data successful!: Success"));
    EXPECT_TRUE(saver.CloudDataSynced());
    // What was written while the read was out is put back over the cloud copy.
    const std::string expected =
        R"({"CloudKeyValues":[{"Key":"Gold","Value":5},{"Key":"Dust","Value":7}]})";
    EXPECT_EQ(saver.GetInt("Gold"), 5);
    EXPECT_EQ(saver.GetInt("Dust"), 7);
    EXPECT_EQ(LocalCopy(), expected);
    EXPECT_EQ(CountLines(rt, Log::Level::Info, "Cloud data saved"), 1u);
    EXPECT_EQ(CloudText(), expected);
    EXPECT_EQ(cloud.StoredMetadata(CloudSaver::CloudDataKey)->version, 2u);
}

TEST_F(CloudSaverAndroid, FailedOpenOrReadKeepsWritesLocalUntilAReadLands) {
    struct Row {
        engine::SavedGamesStandIn::Operation operation;
        const char* warning;
        const char* key;
    };
    const Row rows[] = {
        {engine::SavedGamesStandIn::Operation::Open,
         "Error reading data TarnhollowCloudData, Timeout", "Dust"},
        {engine::SavedGamesStandIn::Operation::Read, "Error loading data: Timeout", "Archer"},
    };
    const std::string cloudJson = R"({"CloudKeyValues":[{"Key":"Gold","Value":70}]})";
    PutInCloud(cloudJson);
    int value = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        StartBoard();
        cloud.FailNext(row.operation, engine::SavedGameStatus::Timeout);
        SignIn();
        EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, row.warning));
        EXPECT_FALSE(saver.CloudDataSynced());
        EXPECT_FALSE(boardInitialised);
        EXPECT_FALSE(indicatorHidden);
        // The run goes on with the local copy; the cloud is left as it was.
        saver.SetInt(row.key, ++value);
        Settle();
        EXPECT_EQ(saver.GetInt(row.key), value);
        EXPECT_NE(LocalCopy().find(row.key), std::string::npos);
        EXPECT_EQ(CloudText(), cloudJson);
    }
    StartBoard();
    SignIn();
    EXPECT_TRUE(boardInitialised);
    EXPECT_TRUE(saver.CloudDataSynced());
    const std::string merged = R"({"CloudKeyValues":[{"Key":"Gold","Value":70},)"
                               R"({"Key":"Dust","Value":1},{"Key":"Archer","Value":2}]})";
    EXPECT_EQ(LocalCopy(), merged);
    EXPECT_EQ(CloudText(), merged);
}

TEST_F(CloudSaverAndroid, FailedCommitIsCarriedByTheNextWrite) {
    SignIn();
    cloud.FailNext(engine::SavedGamesStandIn::Operation::Commit,
                   engine::SavedGameStatus::InternalError);
    saver.SetInt("Gold", 8);
    Settle();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning,
                                     "Error saving key TarnhollowCloudData: InternalError"));
    EXPECT_EQ(LocalCopy(), R"({"CloudKeyValues":[{"Key":"Gold","Value":8}]})");
    saver.SetInt("Dust", 2);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":8},{"Key":"Dust","Value":2}]})");
}

TEST_F(CloudSaverAndroid, ReloadedBoardAfterSyncUsesTheLocalCopy) {
    SignIn();
    saver.SetInt("Gold", 12);
    Settle();
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":999}]})");
    StartBoard();
    SignIn();
    EXPECT_TRUE(boardInitialised);
    EXPECT_EQ(saver.GetInt("Gold"), 12);
}

// A cloud copy that cannot be used is no reason to wipe the account.
TEST(CloudSaverCloudCopy, UnusablePayloadIsKeptAndNeitherCopyIsOverwritten) {
    struct Row {
        const char* kind;
        std::vector<std::uint8_t> payload;
    };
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
        EXPECT_FALSE(phone.saver.CloudDataSynced());
        EXPECT_EQ(phone.saver.GetInt("Gold"), 250);
        const fs::path kept = folder / "TarnhollowCloudData.payload.bad";
        const std::string raw(row.payload.begin(), row.payload.end());
        EXPECT_EQ(engine::ReadFile(kept), raw);
        phone.saver.SetInt("Gold", 260);
        phone.Settle();
        // A reloaded board signs in again and finds the same payload.
        phone.StartBoard();
        phone.SignIn();
        EXPECT_TRUE(phone.boardInitialised);
        EXPECT_EQ(phone.saver.GetInt("Gold"), 260);

        EXPECT_EQ(phone.LocalCopy(),
                  R"({"CloudKeyValues":[{"Key":"Gold","Value":260},{"Key":"Archer","Value":2}]})");
        EXPECT_EQ(phone.cloud.StoredData(CloudSaver::CloudDataKey), row.payload);
        // One copy for the two reads of the same bytes, and nothing left half-way.
        EXPECT_EQ(engine::ReadFile(kept), raw);
        EXPECT_FALSE(fs::exists(folder / "TarnhollowCloudData.payload.bad.1"));
        EXPECT_FALSE(fs::exists(folder / "TarnhollowCloudData.payload"));
    }
}

TEST_F(CloudSaverAndroid, PlayerMayReplaceAnUnusableCloudCopyWithThisPhone) {
    EXPECT_FALSE(saver.ReplaceUnusableCloudCopy());
    Settle();
    EXPECT_EQ(CloudText(), "<none>");

    PutInCloud("{broken");
    SignIn();
    saver.SetInt("Gold", 9);
    Settle();
    EXPECT_EQ(CloudText(), "{broken");
    ASSERT_TRUE(saver.ReplaceUnusableCloudCopy());
    Settle();
    EXPECT_TRUE(saver.CloudDataSynced());
    EXPECT_EQ(CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":9}]})");
    saver.SetInt("Dust", 1);
    Settle();
    EXPECT_EQ(CloudText(),
              R"({"CloudKeyValues":[{"Key":"Gold","Value":9},{"Key":"Dust","Value":1}]})");
    EXPECT_EQ(FileText(dir.path() / "TarnhollowCloudData.payload.bad"), "{broken");
}

TEST(CloudSaverStandIn, ConflictingWritesKeepTheLongestPlayedTime) {
    struct Row {
        double otherPlayed;
        double ourPlayed;
        const char* kept;
    };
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
        ASSERT_TRUE(otherDevice.Store("Save", game::ToBytes("theirs"), row.otherPlayed));
        engine::SavedGameMetadataUpdate update;
        update.playedSeconds = row.ourPlayed;
        std::optional<engine::SavedGameStatus> status;
        cloud.CommitUpdate(*opened, update, game::ToBytes("ours"),
                           [&](engine::SavedGameStatus s,
                               std::optional<engine::SavedGameMetadata>) { status = s; });
        cloud.Pump();
        EXPECT_EQ(status, engine::SavedGameStatus::Success);
        EXPECT_EQ(cloud.StoredData("Save"), game::ToBytes(row.kept));
    }
}

TEST(CloudSaverIos, KeepsAccountProgressAcrossRuns) {
    TempDir dir;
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
        const fs::path folder = dir.path() / (android ? "android" : "ios");
        fs::create_directories(folder);
        fs::create_symlink(kUnreadable, folder / "prefs.json");
        engine::Runtime rt{OptionsFor(folder)};
        CloudSaver& saver = CloudSaver::Of(rt);
        saver.SetPlatform(platform);
        saver.SetNetworkReachable([] { return false; });
        saver.Initialize({});
        saver.Synchronize();
        saver.SetInt("Gold", 4);
        EXPECT_EQ(saver.GetInt("Gold"), 4);
        EXPECT_NE(saver.WriteProblem().find("Local copy of cloud data cannot be saved to " +
                                            (folder / "prefs.json").string()),
                  std::string::npos)
            << saver.WriteProblem();
        EXPECT_EQ(fs::read_symlink(folder / "prefs.json"), kUnreadable);
    }
}

}  // namespace
