#include "game/persistence/CloudSaver.h"

#include <algorithm>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

// The key store's side of the saved-game service: cloud reads and writes, and
// the merge of what this device wrote while the cloud copy was out of reach.
namespace game {

namespace {

// A load or a save logs its pairs; past this many, one line says how many more.
constexpr std::size_t kMaxLoggedPairs = 50;

// Keys are checked for length on load; a control character still must not
// start a line of its own in the log.
std::string LoggedKey(std::string_view key) {
    return engine::ShortText(key, CloudData::kMaxKeyBytes);
}

template <typename Pairs, typename Line>
void LogFirstPairs(engine::Log& log, const Pairs& pairs, std::size_t count, Line line) {
    std::size_t logged = 0;
    for (const auto& pair : pairs) {
        if (logged++ == kMaxLoggedPairs) {
            break;
        }
        log.Info(line(pair));
    }
    if (count > kMaxLoggedPairs) {
        log.Info("and " + std::to_string(count - kMaxLoggedPairs) + " more");
    }
}

}  // namespace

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
    LogFirstPairs(log, cloudData_->CloudKeyValues, cloudData_->CloudKeyValues.size(),
                  [](const CloudKeyValue& pair) {
                      return LoggedKey(pair.Key) + " " + std::to_string(pair.Value);
                  });
    KeyValueTable sent;
    for (const auto& [key, base] : unsent_) {
        sent.Set(key, cloudData_->SavedDataDictionary.ValueOr0(key));
    }
    Client().CommitUpdate(
        *game, engine::SavedGameMetadataUpdate{}, ToBytes(cloudData_->ToJson()),
        [alive = std::weak_ptr<bool>(alive_), this, sent = std::move(sent)](
            engine::SavedGameStatus writeStatus, std::optional<engine::SavedGameMetadata> meta) {
            if (alive.lock()) {
                SavedGameWritten(writeStatus, std::move(meta), sent);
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
        loaded->CreateDictionary();
        log.Info("Cloud data after load");
        LogFirstPairs(log, loaded->SavedDataDictionary, loaded->SavedDataDictionary.Size(),
                      [](const KeyValueTable::Entry& entry) {
                          return "key " + LoggedKey(entry.first) + " value " +
                                 std::to_string(entry.second);
                      });
        TakeCloudCopy(std::move(*loaded));
    } else {
        log.Info("No cloud data, creating a new one");
        // An empty cloud has nothing to lose; this phone's progress becomes its first copy.
        if (!cloudData_) {
            LoadLocalCopy();
        }
        if (!cloudData_->SavedDataDictionary.Empty()) {
            log.Info("The cloud copy starts from this phone's " +
                     std::to_string(cloudData_->SavedDataDictionary.Size()) + " values");
        }
        // Until that first copy lands, all of it is this device's alone.
        KeyValueTable cloud;
        for (const auto& [key, value] : cloudData_->SavedDataDictionary) {
            if (!unsent_.Contains(key)) {
                unsent_.Set(key, 0);
            }
            cloud.Set(key, 0);
        }
        Rebase(cloud);
    }
    // Read from the cloud, this is the player's account from now on.
    blankCopy_ = false;
    cloudData_->UpdateListWithDictionaryValues();
    WriteLocalCopy();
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
    // The board goes on with the local copy: left waiting, it would keep its
    // signing-in indicator up and its account closed for the whole scene.
    if (gameBoardRef_.authenticationInit) {
        gameBoardRef_.authenticationInit();
    }
    if (gameBoardRef_.hideSignInIndicator) {
        gameBoardRef_.hideSignInIndicator();
    }
    FinishRead();
}

void CloudSaver::TakeCloudCopy(CloudData loaded) {
    KeyValueTable& table = loaded.SavedDataDictionary;
    KeyValueTable cloud;
    for (const auto& [key, base] : unsent_) {
        const std::int32_t theirs = table.ValueOr0(key);
        cloud.Set(key, theirs);
        const std::int32_t ours =
            cloudData_ ? cloudData_->SavedDataDictionary.ValueOr0(key) : theirs;
        // Changed on one side, that side's value; on both, the higher one, which
        // loses no more than the smaller of the two changes.
        const std::int32_t merged = ours == base     ? theirs
                                    : theirs == base ? ours
                                                     : std::max(theirs, ours);
        if (table.Contains(key) || RoomFor(table, key)) {
            table.Set(key, merged);
        }
    }
    if (!unsent_.Empty()) {
        runtime_.Logger().Info("Kept " + std::to_string(unsent_.Size()) +
                               " values written on this device before the cloud copy was read");
    }
    cloudData_ = std::move(loaded);
    Rebase(cloud);
}

bool CloudSaver::Rebase(const KeyValueTable& cloud) {
    bool changed = false;
    KeyValueTable still;
    for (const auto& [key, base] : unsent_) {
        const std::int32_t* held = cloud.Find(key);
        if (held == nullptr) {
            still.Set(key, base);
            continue;
        }
        if (cloudData_ && cloudData_->SavedDataDictionary.ValueOr0(key) == *held) {
            changed = true;  // it is there now
            continue;
        }
        changed = changed || base != *held;
        still.Set(key, *held);
    }
    unsent_ = std::move(still);
    return changed;
}

void CloudSaver::FinishRead() {
    readPending_ = false;
    // Whatever the cloud lacks goes out in one write; until a read lands it waits.
    if (cloudDataSynced_ && !unsent_.Empty()) {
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
    // The whole table goes up; what is unsent stays so until it has landed.
    SaveData();
    return true;
}

void CloudSaver::SavedGameWritten(engine::SavedGameStatus status,
                                  std::optional<engine::SavedGameMetadata> game,
                                  const KeyValueTable& sent) {
    const std::string name = game ? game->fileName : std::string(CloudDataKey);
    if (status == engine::SavedGameStatus::Success) {
        runtime_.Logger().Info("Saved key " + name + " written.");
        if (cloudData_ && Rebase(sent)) {
            cloudData_->UpdateListWithDictionaryValues();
            WriteLocalCopy();
        }
    } else {
        runtime_.Logger().Warning("Error saving key " + name + ": " +
                                  std::string(engine::StatusName(status)));
    }
}

}  // namespace game
