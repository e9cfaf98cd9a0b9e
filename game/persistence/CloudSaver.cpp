#include "game/persistence/CloudSaver.h"

#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"

namespace game {

CloudSaver::CloudSaver(engine::Runtime& runtime) : runtime_(runtime) {}

CloudSaver& CloudSaver::Of(engine::Runtime& runtime) {
    if (auto* saver = runtime.Services().Find<CloudSaver>()) {
        return *saver;
    }
    return runtime.Services().Emplace<CloudSaver>(runtime);
}

std::filesystem::path CloudSaver::DesktopFilePath() const {
    const auto& dir = runtime_.Options().dataDir;
    return dir.empty() ? std::filesystem::path{} : dir / DesktopFileName;
}

engine::SavedGamesStandIn& CloudSaver::Client() {
    if (auto* client = runtime_.Services().Find<engine::SavedGamesStandIn>()) {
        return *client;
    }
    return runtime_.Services().Emplace<engine::SavedGamesStandIn>(
        runtime_, runtime_.Options().dataDir / DefaultCloudFolder);
}

int CloudSaver::GetInt(std::string_view key) {
    return GetIntLocal(key);
}

void CloudSaver::SetInt(std::string_view key, int value) {
    if (platform_ == Platform::Ios) {
        return;
    }
    if (!cloudData_) {
        SetIntLocal(key, value);  // warns and drops; nothing to save
        return;
    }
    SetIntLocal(key, value);
    // Desktop too: a crash must not lose what was earned since the last board.
    SaveData();
}

int CloudSaver::GetIntLocal(std::string_view key) {
    if (!cloudData_) {
        runtime_.Logger().Warning("Cloud data could not be read because it was never initialized.");
        return 0;
    }
    if (const std::int32_t* value = cloudData_->SavedDataDictionary.Find(key)) {
        return *value;
    }
    runtime_.Logger().Warning("Cloud data could not be read because it's not in the dictionary'.");
    return 0;
}

void CloudSaver::SetIntLocal(std::string_view key, int value) {
    if (!cloudData_) {
        runtime_.Logger().Warning(
            "Cloud data could not be saved to because it was never initialized.");
        return;
    }
    cloudData_->SavedDataDictionary.Set(key, value);
}

void CloudSaver::Initialize(GameBoardHooks board) {
    gameBoardRef_ = std::move(board);
    switch (platform_) {
        case Platform::Desktop:
            // After a failed write memory is newer than the file; keep it.
            if (!cloudData_ || !desktopUnsaved_) {
                LoadDesktopFile();
            }
            break;
        case Platform::Android:
            if (!initialized_) {
                Client();
                initialized_ = true;
            }
            break;
        case Platform::Ios:
            break;
    }
}

void CloudSaver::DeInit() {
    if (platform_ != Platform::Desktop || !cloudData_) {
        return;
    }
    cloudData_->UpdateListWithDictionaryValues();
    SaveData();
}

void CloudSaver::LoadDesktopFile() {
    cloudData_ = CloudData{};
    desktopUnsaved_ = false;
    const auto path = DesktopFilePath();
    if (path.empty()) {
        return;  // no data folder: the store lives in memory only
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        runtime_.Logger().Error("File not found.");
        return;
    }
    std::string error;
    std::optional<CloudData> loaded;
    if (const auto text = engine::ReadFile(path, &error)) {
        loaded = CloudData::FromJson(*text, &error);
    }
    if (loaded) {
        cloudData_ = std::move(*loaded);
        cloudData_->CreateDictionary();
        desktopFileLocked_ = false;
        return;
    }
    std::string moveError;
    if (engine::MoveAside(path, &moveError)) {
        runtime_.Logger().Error("Cloud data file " + path.string() + " is unusable (" + error +
                                "); kept aside as .bad, starting with an empty store.");
        desktopFileLocked_ = false;
    } else {
        runtime_.Logger().Error("Cloud data file " + path.string() + " is unusable (" + error +
                                ") and could not be kept aside (" + moveError +
                                "); it will not be overwritten.");
        desktopFileLocked_ = true;
    }
}

void CloudSaver::WriteDesktopFile() {
    const auto path = DesktopFilePath();
    if (path.empty()) {
        return;
    }
    if (desktopFileLocked_) {
        runtime_.Logger().Error("Cloud data not written: " + path.string() +
                                " holds a file that could not be kept aside.");
        desktopUnsaved_ = true;
        return;
    }
    std::string error;
    if (!engine::WriteFileAtomic(path, cloudData_->ToJson(), &error, runtime_.FileReplaceHook())) {
        runtime_.Logger().Error("Cloud data could not be written to " + path.string() + ": " +
                                error);
        desktopUnsaved_ = true;
        return;
    }
    desktopUnsaved_ = false;
}

void CloudSaver::Synchronize() {
    if (platform_ != Platform::Android || readPending_) {
        return;  // a pending read finishes the sign-in itself
    }
    if (NetworkReachable() && !cloudDataSynced_) {
        LoadData();
        return;
    }
    LoadLocalCopy();
    if (gameBoardRef_.authenticationInit) {
        gameBoardRef_.authenticationInit();
    }
    if (gameBoardRef_.hideSignInIndicator) {
        gameBoardRef_.hideSignInIndicator();
    }
}

void CloudSaver::LoadLocalCopy() {
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (prefs.HasKey(CloudDataKey)) {
        const std::string text = prefs.GetString(CloudDataKey);
        std::string error;
        if (auto loaded = CloudData::FromJson(text, &error)) {
            cloudData_ = std::move(*loaded);
            cloudData_->CreateDictionary();
            return;
        }
        runtime_.Logger().Error("Local copy of cloud data is unusable (" + error +
                                "); kept aside under " + std::string(BadLocalCopyKey) +
                                ", starting with an empty store.");
        prefs.SetString(BadLocalCopyKey, text);
    }
    cloudData_ = CloudData{};
    WriteLocalCopy(true);
}

void CloudSaver::WriteLocalCopy(bool flush) {
    runtime_.Prefs().SetString(CloudDataKey, cloudData_->ToJson());
    if (flush) {
        runtime_.Prefs().Save();
    }
}

void CloudSaver::SaveData() {
    if (platform_ == Platform::Ios) {
        return;
    }
    if (cloudData_) {
        cloudData_->UpdateListWithDictionaryValues();
    }
    if (platform_ == Platform::Desktop) {
        if (cloudData_) {
            WriteDesktopFile();
        }
        return;
    }
    if (cloudData_) {
        WriteLocalCopy(false);
    }
    if (readPending_) {
        // Sent after the read, with whatever the table is by then.
        saveHeld_ = true;
        return;
    }
    if (NetworkReachable() && cloudDataSynced_) {
        OpenSavedGame(true);
    }
}

void CloudSaver::LoadData() {
    readPending_ = true;
    OpenSavedGame(false);
}

void CloudSaver::OpenSavedGame(bool saving) {
    Client().OpenWithAutomaticConflictResolution(
        CloudDataKey, engine::SavedGameDataSource::CacheOrNetwork,
        engine::SavedGameConflictStrategy::LongestPlayedTime,
        [alive = std::weak_ptr<bool>(alive_), this, saving](
            engine::SavedGameStatus status, std::optional<engine::SavedGameMetadata> game) {
            if (alive.lock()) {
                SavedGameOpened(saving, status, std::move(game));
            }
        });
}

void CloudSaver::SavedGameOpened(bool saving, engine::SavedGameStatus status,
                                 std::optional<engine::SavedGameMetadata> game) {
    engine::Log& log = runtime_.Logger();
    if (!game) {
        log.Warning("Save game meta data doesn't exist, trying again...");
        OpenSavedGame(saving);
        return;
    }
    if (status != engine::SavedGameStatus::Success) {
        log.Warning("Error reading data " + game->fileName + ", " +
                    std::string(engine::StatusName(status)));
        if (!saving) {
            FinishRead();
        }
        return;
    }
    if (!saving) {
        log.Warning("Reading from saved game...");
        Client().ReadBinaryData(*game, [alive = std::weak_ptr<bool>(alive_), this](
                                           engine::SavedGameStatus readStatus,
                                           std::optional<std::vector<std::uint8_t>> data) {
            if (alive.lock()) {
                SavedGameLoaded(readStatus, std::move(data));
            }
        });
        return;
    }
    if (!cloudData_) {
        log.Warning("Cloud data could not be opened to because it was never initialized.");
        return;
    }
    log.Info("Cloud data before save");
    for (const CloudKeyValue& pair : cloudData_->CloudKeyValues) {
        log.Info(pair.Key + " " + std::to_string(pair.Value));
    }
    Client().CommitUpdate(
        *game, engine::SavedGameMetadataUpdate{}, ToBytes(cloudData_->ToJson()),
        [alive = std::weak_ptr<bool>(alive_), this](engine::SavedGameStatus writeStatus,
                                                    std::optional<engine::SavedGameMetadata> meta) {
            if (alive.lock()) {
                SavedGameWritten(writeStatus, std::move(meta));
            }
        });
    log.Info("Cloud data saved");
}

void CloudSaver::SavedGameLoaded(engine::SavedGameStatus status,
                                 std::optional<std::vector<std::uint8_t>> data) {
    engine::Log& log = runtime_.Logger();
    if (status != engine::SavedGameStatus::Success) {
        log.Warning("Error loading data: " + std::string(engine::StatusName(status)));
        FinishRead();
        return;
    }
    log.Warning("Load data successful!: " + std::string(engine::StatusName(status)));
    readPending_ = false;

    std::optional<CloudData> loaded;
    if (data && !data->empty()) {
        std::string error = "not UTF-8";
        if (const auto text = FromBytes(*data)) {
            loaded = CloudData::FromJson(*text, &error);
        }
        if (!loaded) {
            log.Error("Cloud data could not be parsed: " + error);
        }
    }
    if (loaded) {
        cloudData_ = std::move(*loaded);
        cloudData_->CreateDictionary();
        log.Info("Cloud data after load");
        for (const auto& [key, value] : cloudData_->SavedDataDictionary) {
            log.Info("key " + key + " value " + std::to_string(value));
        }
        WriteLocalCopy(true);
    } else {
        log.Info("No cloud data, creating a new one");
        cloudData_ = CloudData{};
        SaveData();
    }
    if (gameBoardRef_.authenticationInit) {
        gameBoardRef_.authenticationInit();
    }
    cloudDataSynced_ = true;
    if (gameBoardRef_.hideSignInIndicator) {
        gameBoardRef_.hideSignInIndicator();
    }
    FinishRead();
}

void CloudSaver::FinishRead() {
    readPending_ = false;
    if (saveHeld_) {
        saveHeld_ = false;
        SaveData();
    }
}

void CloudSaver::SavedGameWritten(engine::SavedGameStatus status,
                                  std::optional<engine::SavedGameMetadata> game) {
    const std::string name = game ? game->fileName : std::string(CloudDataKey);
    if (status == engine::SavedGameStatus::Success) {
        runtime_.Logger().Info("Saved key " + name + " written.");
    } else {
        runtime_.Logger().Warning("Error saving key " + name + ": " +
                                  std::string(engine::StatusName(status)));
    }
}

}  // namespace game
