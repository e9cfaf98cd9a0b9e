#include "game/persistence/CloudSaver.h"

#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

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

bool CloudSaver::SetInt(std::string_view key, int value) {
    const std::int32_t before = cloudData_ ? cloudData_->SavedDataDictionary.ValueOr0(key) : 0;
    if (!SetIntLocal(key, value)) {
        return false;  // warned and dropped; nothing to save
    }
    // Until a commit that carries it has landed, even a write sent at once is
    // this device's alone: the next good read must tell it from another's.
    if (platform_ == Platform::Android && !unsent_.Contains(key)) {
        unsent_.Set(key, before);
    }
    // Desktop too: a crash must not lose what was earned since the last board.
    SaveData();
    return true;
}

bool CloudSaver::SetInts(const std::vector<std::pair<std::string, int>>& values) {
    if (!cloudData_) {
        runtime_.Logger().Warning(
            "Cloud data could not be saved to because it was never initialized.");
        return false;
    }
    // Checked before anything changes, so a refused key leaves no half.
    KeyValueTable& table = cloudData_->SavedDataDictionary;
    std::size_t fresh = 0;
    for (const auto& [key, value] : values) {
        if (table.Contains(key)) {
            continue;
        }
        if (key.size() > CloudData::kMaxKeyBytes || table.Size() + fresh >= CloudData::kMaxKeys) {
            runtime_.Logger().Error("Cloud data key " + engine::ShortText(key) +
                                    " refused: it is too long or the store is full; none of the " +
                                    std::to_string(values.size()) +
                                    " values written with it were.");
            return false;
        }
        ++fresh;
    }
    for (const auto& [key, value] : values) {
        const std::int32_t before = table.ValueOr0(key);
        table.Set(key, value);
        if (platform_ == Platform::Android && !unsent_.Contains(key)) {
            unsent_.Set(key, before);
        }
    }
    SaveData();
    return true;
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

bool CloudSaver::SetIntLocal(std::string_view key, int value) {
    if (!cloudData_) {
        runtime_.Logger().Warning(
            "Cloud data could not be saved to because it was never initialized.");
        return false;
    }
    KeyValueTable& table = cloudData_->SavedDataDictionary;
    if (!table.Contains(key) && !RoomFor(table, key)) {
        return false;
    }
    table.Set(key, value);
    return true;
}

bool CloudSaver::RoomFor(const KeyValueTable& table, std::string_view key) {
    std::string reason;
    if (key.size() > CloudData::kMaxKeyBytes) {
        reason = "longer than " + std::to_string(CloudData::kMaxKeyBytes) + " bytes";
    } else if (table.Size() >= CloudData::kMaxKeys) {
        reason = "the store already holds " + std::to_string(CloudData::kMaxKeys) + " keys";
    } else {
        return true;
    }
    // Stored, it would make every copy of the account unreadable.
    runtime_.Logger().Error("Cloud data key " + engine::ShortText(key) + " refused: " + reason +
                            ".");
    return false;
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
            // Writes before the first read lands, or after a failed sign-in,
            // go into it and wait for the cloud.
            if (!cloudData_ && runtime_.Prefs().HasKey(CloudDataKey)) {
                LoadLocalCopy();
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
    // A cloud answer may land after the board is gone; it must not call into it.
    gameBoardRef_ = {};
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
        // The reader's reason names the file.
        runtime_.Logger().Error(
            "Cloud data file cannot be read (" + error +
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
    // A reason from the reader names the file already; one from the parser does not.
    const std::string file = text ? "Cloud data file " + path.string() : "Cloud data file";
    std::string moveError;
    if (const auto bad = engine::MoveAside(path, &moveError)) {
        runtime_.Logger().Error(file + " is unusable (" + error + "); kept aside as " +
                                bad->filename().string() + ", starting with an empty store.");
        desktopFileLocked_ = false;
    } else {
        runtime_.Logger().Error(file + " is unusable (" + error +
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
        ReportWriteProblem(problem);
        desktopUnsaved_ = true;
        return;
    }
    std::string error;
    if (!engine::WriteFileAtomic(path, cloudData_->ToJson(), &error, runtime_.FileReplaceHook())) {
        const std::string problem =
            "Cloud data could not be written to " + path.string() + ": " + error;
        ReportWriteProblem(problem);
        desktopUnsaved_ = true;
        return;
    }
    desktopUnsaved_ = false;
    writeProblem_.clear();
}

void CloudSaver::ReportWriteProblem(const std::string& problem) {
    // Every write meets the same fault until it is mended: the player hears of
    // it once, the log file keeps each one.
    if (problem == writeProblem_) {
        runtime_.Logger().Info(problem);
    } else {
        runtime_.Logger().Error(problem);
    }
    SetWriteProblem(problem);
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
            blankCopy_ = prefs.HasKey(BlankLocalCopyKey);
            LoadUnsentRecord();
            return;
        }
        const std::string kept = prefs.KeepAside(BadLocalCopyKey, text);
        if (kept.empty()) {
            runtime_.Logger().Error("Local copy of cloud data is unusable (" + error +
                                    ") and could not be kept aside; starting with an empty "
                                    "store and not writing over it.");
            localCopyLocked_ = true;
            cloudData_ = CloudData{};
            blankCopy_ = true;
            LoadUnsentRecord();
            return;
        }
        runtime_.Logger().Error("Local copy of cloud data is unusable (" + error +
                                "); kept aside under " + kept + ", starting with an empty store.");
    }
    localCopyLocked_ = false;
    cloudData_ = CloudData{};
    blankCopy_ = true;
    // A record left without its copy names values that are not there.
    LoadUnsentRecord();
    WriteLocalCopy();
}

void CloudSaver::LoadUnsentRecord() {
    unsent_.Clear();
    engine::PrefsStore& prefs = runtime_.Prefs();
    if (!prefs.HasKey(UnsentKey)) {
        return;
    }
    const std::string text = prefs.GetString(UnsentKey);
    std::string error;
    std::optional<CloudData> record = CloudData::FromJson(text, &error);
    for (std::size_t i = 0; record && i < record->CloudKeyValues.size(); ++i) {
        // Written with the copy in one save, so each of its keys is in the copy.
        const std::string& key = record->CloudKeyValues[i].Key;
        if (!cloudData_->SavedDataDictionary.Contains(key)) {
            error = "key " + engine::ShortText(key) + " is not in the local copy";
            record.reset();
        }
    }
    if (record) {
        unsent_ = record->GetCloudKeyValueDictionary();
        return;
    }
    const std::string kept = prefs.KeepAside(BadUnsentKey, text);
    runtime_.Logger().Error(
        "Record of values not yet in the cloud under " + std::string(UnsentKey) + " is unusable (" +
        error + "); " +
        (kept.empty() ? std::string("it could not be kept aside") : "kept aside under " + kept) +
        ", so the next cloud read wins.");
}

void CloudSaver::WriteLocalCopy() {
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
    // In the same save as the copy, so that on disk they always belong together.
    if (blankCopy_ && platform_ == Platform::Android) {
        prefs.SetInt(BlankLocalCopyKey, 1);
    } else {
        prefs.DeleteKey(BlankLocalCopyKey);
    }
    if (unsent_.Empty()) {
        prefs.DeleteKey(UnsentKey);
    } else {
        CloudData record;
        record.SavedDataDictionary = unsent_;
        record.UpdateListWithDictionaryValues();
        const std::string recordJson = record.ToJson();
        prefs.SetString(UnsentKey, recordJson);
        if (prefs.GetString(UnsentKey) != recordJson) {
            SetWriteProblem(
                "Record of values not yet in the cloud was refused by the "
                "preferences store.");
            prefs.Save();
            return;
        }
    }
    if (!prefs.Save()) {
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
        WriteLocalCopy();
    }
    if (platform_ == Platform::Ios) {
        return;
    }
    // Never synced while a read is out; what is unsent goes up after it lands.
    if (NetworkReachable() && cloudDataSynced_) {
        OpenSavedGame(true);
    }
}

}  // namespace game
