#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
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

TEST_F(CloudSaverDesktop, AbsentKeyReadsZeroWithWarning) {
    Saver().Initialize({});
    Saver().SetInt("Dust", 4);
    rt->Logger().ClearRecent();
    EXPECT_EQ(Saver().GetInt("Gold"), 0);
    EXPECT_TRUE(rt->Logger().Contains(
        Log::Level::Warning, "Cloud data could not be read because it's not in the dictionary'."));
    EXPECT_EQ(Saver().GetInt("Dust"), 4);
}

TEST_F(CloudSaverDesktop, NoFileLogsOnceAndStartsEmpty) {
    Saver().Initialize({});
    EXPECT_EQ(CountLines(*rt, Log::Level::Error, "File not found."), 1u);
    Saver().DeInit();
    EXPECT_EQ(FileText(File()), kEmptyJson);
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

    Saver().SetInt("Gold", 11);
    Saver().SetInt("Dust", 3);
    EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "Cloud data could not be written to"));
    EXPECT_EQ(FileText(File()), before);
    // A new board keeps the newer values rather than reloading the stale file.
    Saver().DeInit();
    Saver().Initialize({});
    EXPECT_EQ(Saver().GetInt("Gold"), 11);

    fs::remove_all(dir.path() / "SteamCloud_Tarnhollow.sav.tmp");
    Saver().SetInt("Elo", 1);
    EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Gold","Value":11},)"
                                R"({"Key":"Dust","Value":3},{"Key":"Elo","Value":1}]})");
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
    };
    // Each corruption gets a copy of its own; none replaces an earlier one.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::string& text = bad[i];
        SCOPED_TRACE(text);
        ASSERT_TRUE(engine::WriteFileAtomic(File(), text));
        rt = std::make_unique<engine::Runtime>(OptionsFor(dir.path()));
        Saver().Initialize({});
        EXPECT_TRUE(rt->Logger().Contains(Log::Level::Error, "kept aside as .bad"));
        EXPECT_EQ(Saver().GetInt("Gold"), 0);
        Saver().SetInt("Dust", 1);
        const std::string suffix = i == 0 ? ".bad" : ".bad." + std::to_string(i);
        EXPECT_EQ(FileText(dir.path() / ("SteamCloud_Tarnhollow.sav" + suffix)), text);
        EXPECT_EQ(FileText(File()), R"({"CloudKeyValues":[{"Key":"Dust","Value":1}]})");
    }
    EXPECT_EQ(FileText(dir.path() / "SteamCloud_Tarnhollow.sav.bad"), bad[0]);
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

class CloudSaverAndroid : public testing::Test {
  protected:
    TempDir dir;
    engine::Runtime rt{OptionsFor(dir.path())};
    engine::SavedGamesStandIn& cloud =
        rt.Services().Emplace<engine::SavedGamesStandIn>(rt, dir.path() / "cloud");
    CloudSaver& saver = CloudSaver::Of(rt);
    bool reachable = true;
    bool boardInitialised = false;
    bool indicatorHidden = false;
    // What the board's post-sign-in set-up does to the store, e.g. starter units.
    std::function<void()> onAuthenticationInit;

    void SetUp() override {
        saver.SetPlatform(CloudSaver::Platform::Android);
        saver.SetNetworkReachable([this] { return reachable; });
        StartBoard();
    }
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

TEST_F(CloudSaverAndroid, UnusableLocalCopyIsKeptAside) {
    reachable = false;
    rt.Prefs().SetString(CloudSaver::CloudDataKey, "{broken");
    SignIn();
    EXPECT_TRUE(rt.Logger().Contains(Log::Level::Error, "Local copy of cloud data is unusable"));
    EXPECT_EQ(rt.Prefs().GetString(CloudSaver::BadLocalCopyKey), "{broken");
    EXPECT_EQ(LocalCopy(), kEmptyJson);
    EXPECT_TRUE(boardInitialised);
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
    EXPECT_EQ(saver.GetInt("Gold"), 100);
    EXPECT_EQ(CountLines(rt, Log::Level::Info, "Cloud data saved"), 1u);
    EXPECT_EQ(CloudText(), R"({"CloudKeyValues":[{"Key":"Gold","Value":100}]})");
    EXPECT_EQ(cloud.StoredMetadata(CloudSaver::CloudDataKey)->version, 2u);
}

TEST_F(CloudSaverAndroid, FailedOpenOrReadLeavesBoardWaitingUntilNextSignIn) {
    struct Row {
        engine::SavedGamesStandIn::Operation operation;
        const char* warning;
    };
    const Row rows[] = {
        {engine::SavedGamesStandIn::Operation::Open,
         "Error reading data TarnhollowCloudData, Timeout"},
        {engine::SavedGamesStandIn::Operation::Read, "Error loading data: Timeout"},
    };
    PutInCloud(R"({"CloudKeyValues":[{"Key":"Gold","Value":70}]})");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        StartBoard();
        cloud.FailNext(row.operation, engine::SavedGameStatus::Timeout);
        SignIn();
        EXPECT_TRUE(rt.Logger().Contains(Log::Level::Warning, row.warning));
        EXPECT_FALSE(saver.CloudDataSynced());
        EXPECT_FALSE(boardInitialised);
        EXPECT_FALSE(indicatorHidden);
        EXPECT_FALSE(saver.HasStore());
    }
    StartBoard();
    SignIn();
    EXPECT_TRUE(boardInitialised);
    EXPECT_EQ(saver.GetInt("Gold"), 70);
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

TEST(CloudSaverIos, StoresNothing) {
    TempDir dir;
    engine::Runtime rt{OptionsFor(dir.path())};
    CloudSaver& saver = CloudSaver::Of(rt);
    saver.SetPlatform(CloudSaver::Platform::Ios);
    saver.Initialize({});
    saver.Synchronize();
    saver.SetInt("Gold", 5);
    saver.DeInit();
    rt.RunFor(0.5);
    EXPECT_EQ(saver.GetInt("Gold"), 0);
    EXPECT_TRUE(rt.Logger().Contains(
        Log::Level::Warning, "Cloud data could not be read because it was never initialized."));
    EXPECT_FALSE(rt.Prefs().HasKey(CloudSaver::CloudDataKey));
    EXPECT_FALSE(fs::exists(dir.path() / "SteamCloud_Tarnhollow.sav"));
}

}  // namespace
