#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/services/SavedGames.h"
#include "game/persistence/CloudData.h"

namespace engine {
class Runtime;
}

namespace game {

// The account's key store of named signed 32-bit integers (gold, dust,
// owned copies, daily counters, prestige, rating), one per Runtime.
class CloudSaver {
  public:
    enum class Platform { Desktop, Android, Ios };

    // The board's side of the store, called once the data is in place.
    struct GameBoardHooks {
        std::function<void()> authenticationInit;
        std::function<void()> hideSignInIndicator;
    };

    static constexpr std::string_view CloudDataKey = "TarnhollowCloudData";
    static constexpr std::string_view DesktopFileName = "SteamCloud_Tarnhollow.sav";
    // Where Android keeps a local copy that could not be parsed (then under
    // .1, .2... so an earlier one is never replaced).
    static constexpr std::string_view BadLocalCopyKey = "TarnhollowCloudData.bad";
    // Android: the keys written here and not yet known to be in the cloud,
    // each with its base (see Synchronize), in the form of the local copy and
    // saved with it; an unusable one is kept under .bad (.bad.1, ...).
    static constexpr std::string_view UnsentKey = "TarnhollowCloudData.unsent";
    static constexpr std::string_view BadUnsentKey = "TarnhollowCloudData.unsent.bad";
    // Android: present while the local copy is one this phone made up when it
    // had none (signed out, or its copy unusable), saved with it, until a
    // cloud read puts the player's account in its place.
    static constexpr std::string_view BlankLocalCopyKey = "TarnhollowCloudData.blank";
    // In the data folder: a cloud payload that could not be used is kept as
    // this name plus .bad (then .bad.1, ...), byte for byte.
    static constexpr std::string_view BadCloudPayloadFileName = "TarnhollowCloudData.payload";
    // Under the data folder, when no saved-game service was registered first.
    static constexpr std::string_view DefaultCloudFolder = "savedgames-cloud";

    explicit CloudSaver(engine::Runtime& runtime);
    CloudSaver(const CloudSaver&) = delete;
    CloudSaver& operator=(const CloudSaver&) = delete;

    // The Runtime's key store, created on first use.
    static CloudSaver& Of(engine::Runtime& runtime);

    // An absent key reads 0; a fresh account has few keys, so that is only info.
    int GetInt(std::string_view key);
    // False when the write was refused (see SetIntLocal); the refusal is logged.
    bool SetInt(std::string_view key, int value);
    // Values that belong together (a price and what it bought) land in one
    // save: all of them, or none (false, logged) when any key is refused.
    bool SetInts(const std::vector<std::pair<std::string, int>>& values);

    // Set by the app before the board starts; desktop unless told otherwise.
    void SetPlatform(Platform platform) { platform_ = platform; }
    Platform GetPlatform() const { return platform_; }
    // Whether the device can reach the network; reachable when unset.
    void SetNetworkReachable(std::function<bool()> reachable) { reachable_ = std::move(reachable); }

    // Board creation. Desktop: loads the file (a corrupt one is kept aside as
    // .bad). Android: sets up the saved-game client once per run, and loads
    // the local copy when there is one, so that writes before or without a
    // sign-in are kept. iOS: loads the local copy, the only copy there is.
    void Initialize(GameBoardHooks board);
    // Board destruction: forgets the board; desktop writes the file once more.
    void DeInit();
    // Android, after each successful sign-in: the cloud copy when reachable
    // and not yet read in this run, else the local copy. When the read fails
    // or its payload is unusable the local copy is used and cloud writes wait.
    // A write is remembered, across runs too, with the key's value before it
    // (its base) until a commit that carries it has landed. At the next
    // good read a key that only one side moved off its base takes that side's
    // value, and one that both moved keeps the higher value. An empty cloud
    // starts from the local copy.
    void Synchronize();
    void LoadLocalCopy();
    void SaveData();
    void LoadData();

    int GetIntLocal(std::string_view key);
    // False when the write was dropped: no store, or a key past the limits
    // of CloudData (a store that holds one could not be read back).
    bool SetIntLocal(std::string_view key, int value);

    // After a cloud read found a copy that could not be used, nothing is sent
    // to the cloud. This is the player's choice to replace it with this
    // device's progress; false (and nothing sent) when there is no such copy.
    bool ReplaceUnusableCloudCopy();
    bool CloudCopyUnusable() const { return cloudCopyUnusable_; }

    // Empty while every desktop file write and every local-copy write has
    // landed (a local copy not flushed yet counts once the preferences store
    // holds it and may save it); otherwise one line on the last failure,
    // until a later write lands.
    const std::string& WriteProblem() const { return writeProblem_; }

    bool CloudDataSynced() const { return cloudDataSynced_; }
    // iOS sign-in sets it; the board clears it when a new iOS sign-in starts.
    void SetCloudDataSynced(bool synced) { cloudDataSynced_ = synced; }

    bool HasStore() const { return cloudData_.has_value(); }
    // The store in memory is the player's own account, not a blank the phone
    // made up while it could not read one: what is credited to a blank may be
    // lost when the cloud copy joins it. Desktop and iOS keep their only copy.
    bool HoldsAccount() const {
        return cloudData_.has_value() && (platform_ != Platform::Android || !blankCopy_);
    }
    // The list as last refreshed, in first-write order.
    const CloudData* Data() const { return cloudData_ ? &*cloudData_ : nullptr; }
    // A cloud read has been asked for and has not finished.
    bool ReadPending() const { return readPending_; }
    std::filesystem::path DesktopFilePath() const;

  private:
    bool NetworkReachable() const { return !reachable_ || reachable_(); }
    engine::SavedGamesStandIn& Client();
    void LoadDesktopFile();
    void WriteDesktopFile();
    // Each answer serves the purpose of its own request, so a later request
    // cannot turn a pending read into a write.
    void OpenSavedGame(bool saving);
    void SavedGameOpened(bool saving, engine::SavedGameStatus status,
                         std::optional<engine::SavedGameMetadata> game);
    void SavedGameLoaded(engine::SavedGameStatus status,
                         std::optional<std::vector<std::uint8_t>> data);
    // `sent`: what the commit carried for the keys that were unsent then.
    void SavedGameWritten(engine::SavedGameStatus status,
                          std::optional<engine::SavedGameMetadata> game, const KeyValueTable& sent);
    // A good cloud copy, with the unsent keys merged in, replaces the store.
    void TakeCloudCopy(CloudData loaded);
    // The cloud holds `cloud` for the keys it names: an unsent key with the
    // same value here is unsent no more, any other takes that value as its
    // base. True when anything changed.
    bool Rebase(const KeyValueTable& cloud);
    void LoadUnsentRecord();
    bool RoomFor(const KeyValueTable& table, std::string_view key);
    void FinishRead();
    // The cloud could not be opened or read: carry on with the local copy.
    void ReadFailed();
    // Keeps the bytes in the data folder; says what became of them.
    std::string KeepBadPayload(const std::vector<std::uint8_t>& data);
    // The local copy and the unsent record, in one save of the preferences.
    void WriteLocalCopy();
    void SetWriteProblem(std::string problem);
    // Logs it (at error the first time in a row) and keeps it as the write problem.
    void ReportWriteProblem(const std::string& problem);

    engine::Runtime& runtime_;
    Platform platform_ = Platform::Desktop;
    std::function<bool()> reachable_;
    std::optional<CloudData> cloudData_;
    bool initialized_ = false;
    GameBoardHooks gameBoardRef_;
    bool cloudDataSynced_ = false;
    bool readPending_ = false;
    // Android: key to base of every write not yet known to be in the cloud.
    KeyValueTable unsent_;
    // The last cloud read found a payload that could not be used.
    bool cloudCopyUnusable_ = false;
    std::string writeProblem_;
    // Desktop: the last write failed, so memory is newer than the file.
    bool desktopUnsaved_ = false;
    // Desktop: the file could not be read, or a bad one could not be moved
    // aside; never write over it. The reason is what a refused write reports.
    bool desktopFileLocked_ = false;
    std::string desktopLockReason_;
    // The local copy was unusable and could not be kept aside: never write over it.
    bool localCopyLocked_ = false;
    // Android: the store is a made-up blank (see BlankLocalCopyKey).
    bool blankCopy_ = false;
    // Queued answers outlive us inside the client; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
