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
    if (!cloudData_) {
        SetIntLocal(key, value);  // warns and drops; nothing to save
        return;
    }
    SetIntLocal(key, value);
    if (platform_ == Platform::Android && !cloudDataSynced_) {
        unsynced_.Set(key, value);
    }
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
    // Keys appear when first earned, so an absent one is the normal case.
    runtime_.Logger().Info("Cloud data could not be read because it's not in the dictionary'.");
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
            if (!cloudData_) {
                LoadLocalCopy();
            }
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
    std::string error;
    engine::ReadStatus status = engine::ReadStatus::Ok;
    const auto text = engine::ReadFile(path, &error, &status);
    if (status == engine::ReadStatus::NotFound) {
        // A fresh account has no file yet, and there is nothing to protect.
        runtime_.Logger().Info("File not found.");
        desktopFileLocked_ = false;
        return;
    }
    if (status == engine::ReadStatus::Unreadable) {
        // The file may be fine; replacing or moving it could lose the account.
        runtime_.Logger().Error(
            "Cloud data file " + path.string() + " cannot be read (" + error +
            "); running with an empty store in memory and not writing over it.");
        desktopFileLocked_ = true;
        desktopLockReason_ = "holds a file that could not be read";
        return;
    }
    std::optional<CloudData> loaded;
    if (text) {
        loaded = CloudData::FromJson(*text, &error);
    }
    if (loaded) {
        cloudData_ = std::move(*loaded);
        cloudData_->CreateDictionary();
        desktopFileLocked_ = false;
        return;
    }
    std::string moveError;
    if (const auto bad = engine::MoveAside(path, &moveError)) {
        runtime_.Logger().Error("Cloud data file " + path.string() + " is unusable (" + error +
                                "); kept aside as " + bad->filename().string() +
                                ", starting with an empty store.");
        desktopFileLocked_ = false;
    } else {
        runtime_.Logger().Error("Cloud data file " + path.string() + " is unusable (" + error +
                                ") and could not be kept aside (" + moveError +
                                "); it will not be overwritten.");
        desktopFileLocked_ = true;
        desktopLockReason_ = "holds a file that could not be kept aside";
    }
}

void CloudSaver::WriteDesktopFile() {
    const auto path = DesktopFilePath();
    if (path.empty()) {
        return;
    }
    if (desktopFileLocked_) {
        const std::string problem =
            "Cloud data not written: " + path.string() + " " + desktopLockReason_ + ".";
        runtime_.Logger().Error(problem);
        SetWriteProblem(problem);
        desktopUnsaved_ = true;
        return;
    }
    std::string error;
    if (!engine::WriteFileAtomic(path, cloudData_->ToJson(), &error, runtime_.FileReplaceHook())) {
        const std::string problem =
            "Cloud data could not be written to " + path.string() + ": " + error;
        runtime_.Logger().Error(problem);
        SetWriteProblem(problem);
        desktopUnsaved_ = true;
        return;
    }
    desktopUnsaved_ = false;
    writeProblem_.clear();
}

void CloudSaver::SetWriteProblem(std::string problem) {
    // One line, whatever the reasons from below held.
    for (char& c : problem) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    writeProblem_ = std::move(problem);
}

void CloudSaver::Synchronize() {
    if (platform_ != Platform::Android || readPending_) {
        return;  // a pending read finishes the sign-in itself
    }
    if (NetworkReachable() && !cloudDataSynced_) {
        LoadData();
        return;
    }
    // The store in memory is never older than the local copy, and is newer
    // when the preferences store refused the last write.
    if (!cloudData_) {
        LoadLocalCopy();
    }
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
            localCopyLocked_ = false;
            return;
        }
        const std::string kept = prefs.KeepAside(BadLocalCopyKey, text);
        if (kept.empty()) {
            runtime_.Logger().Error("Local copy of cloud data is unusable (" + error +
                                    ") and could not be kept aside; starting with an empty "
                                    "store and not writing over it.");
            localCopyLocked_ = true;
            cloudData_ = CloudData{};
            return;
        }
        runtime_.Logger().Error("Local copy of cloud data is unusable (" + error +
                                "); kept aside under " + kept + ", starting with an empty store.");
    }
    localCopyLocked_ = false;
    cloudData_ = CloudData{};
    WriteLocalCopy(true);
}

void CloudSaver::WriteLocalCopy(bool flush) {
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (localCopyLocked_) {
        SetWriteProblem("Local copy of cloud data not written: the unusable copy under " +
                        std::string(CloudDataKey) + " could not be kept aside.");
        return;
    }
    const std::string json = cloudData_->ToJson();
    prefs.SetString(CloudDataKey, json);
    if (prefs.GetString(CloudDataKey) != json) {
        SetWriteProblem("Local copy of cloud data was refused by the preferences store.");
        return;
    }
    // Unflushed, it lands with the next save of the store, unless that is refused.
    if (flush ? !prefs.Save() : prefs.Protected()) {
        SetWriteProblem("Local copy of cloud data cannot be saved to " + prefs.File().string() +
                        " (see the log).");
        return;
    }
    writeProblem_.clear();
}

void CloudSaver::SaveData() {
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
        // To disk at once: on iOS it is the only copy, and on Android the
        // cloud may be out of reach for the whole run, so a crash would lose
        // everything earned since the last flush.
        WriteLocalCopy(true);
    }
    if (platform_ == Platform::Ios) {
        return;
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
            ReadFailed();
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
        ReadFailed();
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
            // Taken as "no data", the next write would replace the account with
            // an empty one, here and in the cloud.
            log.Error("Cloud data could not be parsed: " + error + "; " + KeepBadPayload(*data) +
                      "; the local copy is used and nothing is sent to the cloud until it can "
                      "be read.");
            cloudCopyUnusable_ = true;
            if (!cloudData_) {
                LoadLocalCopy();
            }
            if (gameBoardRef_.authenticationInit) {
                gameBoardRef_.authenticationInit();
            }
            if (gameBoardRef_.hideSignInIndicator) {
                gameBoardRef_.hideSignInIndicator();
            }
            FinishRead();
            return;
        }
    }
    cloudCopyUnusable_ = false;
    if (loaded) {
        cloudData_ = std::move(*loaded);
        cloudData_->CreateDictionary();
        log.Info("Cloud data after load");
        for (const auto& [key, value] : cloudData_->SavedDataDictionary) {
            log.Info("key " + key + " value " + std::to_string(value));
        }
    } else {
        log.Info("No cloud data, creating a new one");
        // An empty cloud has nothing to lose; this phone's progress becomes its first copy.
        if (!cloudData_) {
            LoadLocalCopy();
        }
        if (!cloudData_->SavedDataDictionary.Empty()) {
            log.Info("The cloud copy starts from this phone's " +
                     std::to_string(cloudData_->SavedDataDictionary.Size()) + " values");
            saveHeld_ = true;
        }
    }
    // Earned on this device since the run began and not in the cloud yet.
    for (const auto& [key, value] : unsynced_) {
        cloudData_->SavedDataDictionary.Set(key, value);
    }
    if (!unsynced_.Empty()) {
        log.Info("Kept " + std::to_string(unsynced_.Size()) +
                 " values written on this device before the cloud copy was read");
    }
    if (loaded) {
        cloudData_->UpdateListWithDictionaryValues();
        WriteLocalCopy(true);
    } else {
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

std::string CloudSaver::KeepBadPayload(const std::vector<std::uint8_t>& data) {
    const auto& dir = runtime_.Options().dataDir;
    if (dir.empty()) {
        return "it could not be kept (no data folder) and is left in the cloud";
    }
    const std::filesystem::path stage = dir / BadCloudPayloadFileName;
    const std::string bytes(data.begin(), data.end());
    // Each sign-in reads it again; one copy of the same bytes is enough.
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path kept = stage;
        kept += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        engine::ReadStatus status = engine::ReadStatus::Ok;
        const auto text = engine::ReadFile(kept, nullptr, &status);
        if (status == engine::ReadStatus::NotFound) {
            break;
        }
        if (text && *text == bytes) {
            return "it was kept earlier as " + kept.string();
        }
    }
    std::string error;
    std::error_code ec;
    // A leftover from an attempt that stopped half-way is a bad copy too.
    if (std::filesystem::symlink_status(stage, ec).type() !=
            std::filesystem::file_type::not_found &&
        !engine::MoveAside(stage, &error)) {
        return "it could not be kept (" + error + ") and is left in the cloud";
    }
    if (!engine::WriteFileAtomic(stage, bytes, &error, runtime_.FileReplaceHook())) {
        return "it could not be kept (" + error + ") and is left in the cloud";
    }
    const auto bad = engine::MoveAside(stage, &error);
    if (!bad) {
        return "it is kept as " + stage.string() + " (" + error + ")";
    }
    return "it is kept as " + bad->string();
}

void CloudSaver::ReadFailed() {
    if (!cloudData_) {
        // Writes land here and wait for a read that works.
        LoadLocalCopy();
    }
    runtime_.Logger().Info(
        "Using the local copy; cloud writes wait until the cloud copy has been read");
    FinishRead();
}

void CloudSaver::FinishRead() {
    readPending_ = false;
    if (!cloudDataSynced_) {
        return;  // held until a read lands
    }
    // Whatever the cloud lacks goes out in one write.
    const bool send = saveHeld_ || !unsynced_.Empty();
    saveHeld_ = false;
    unsynced_.Clear();
    if (send) {
        SaveData();
    }
}

bool CloudSaver::ReplaceUnusableCloudCopy() {
    if (platform_ != Platform::Android || !cloudCopyUnusable_ || !cloudData_ || readPending_) {
        return false;
    }
    runtime_.Logger().Info("The unusable cloud copy is replaced with this device's progress");
    cloudCopyUnusable_ = false;
    cloudDataSynced_ = true;
    saveHeld_ = false;
    unsynced_.Clear();
    SaveData();
    return true;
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
