#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // Where Android keeps a local copy that could not be parsed.
    static constexpr std::string_view BadLocalCopyKey = "TarnhollowCloudData.bad";
    // Under the data folder, when no saved-game service was registered first.
    static constexpr std::string_view DefaultCloudFolder = "savedgames-cloud";

    explicit CloudSaver(engine::Runtime& runtime);
    CloudSaver(const CloudSaver&) = delete;
    CloudSaver& operator=(const CloudSaver&) = delete;

    // The Runtime's key store, created on first use.
    static CloudSaver& Of(engine::Runtime& runtime);

    // An absent key reads 0 (with a warning).
    int GetInt(std::string_view key);
    void SetInt(std::string_view key, int value);

    // Set by the app before the board starts; desktop unless told otherwise.
    void SetPlatform(Platform platform) { platform_ = platform; }
    Platform GetPlatform() const { return platform_; }
    // Whether the device can reach the network; reachable when unset.
    void SetNetworkReachable(std::function<bool()> reachable) { reachable_ = std::move(reachable); }

    // Board creation. Desktop: loads the file (a corrupt one is kept aside as
    // .bad). Android: sets up the saved-game client once per run.
    void Initialize(GameBoardHooks board);
    // Board destruction: desktop writes the file once more.
    void DeInit();
    // Android, after each successful sign-in: the cloud copy when reachable
    // and not yet read in this run, else the local copy.
    void Synchronize();
    void LoadLocalCopy();
    void SaveData();
    void LoadData();

    int GetIntLocal(std::string_view key);
    void SetIntLocal(std::string_view key, int value);

    bool CloudDataSynced() const { return cloudDataSynced_; }
    // iOS sign-in sets it; the board clears it when a new iOS sign-in starts.
    void SetCloudDataSynced(bool synced) { cloudDataSynced_ = synced; }

    bool HasStore() const { return cloudData_.has_value(); }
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
    void SavedGameWritten(engine::SavedGameStatus status,
                          std::optional<engine::SavedGameMetadata> game);
    void FinishRead();
    void WriteLocalCopy(bool flush);

    engine::Runtime& runtime_;
    Platform platform_ = Platform::Desktop;
    std::function<bool()> reachable_;
    std::optional<CloudData> cloudData_;
    bool initialized_ = false;
    GameBoardHooks gameBoardRef_;
    bool cloudDataSynced_ = false;
    bool readPending_ = false;
    // A cloud write asked for during a pending read, sent once it completes.
    bool saveHeld_ = false;
    // Desktop: the last write failed, so memory is newer than the file.
    bool desktopUnsaved_ = false;
    // Desktop: a bad file could not be moved aside; never write over it.
    bool desktopFileLocked_ = false;
    // Queued answers outlive us inside the client; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
