#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace engine {

class Runtime;

enum class SavedGameStatus { Success, InternalError, Timeout, NotSignedIn, BadInput };
std::string_view StatusName(SavedGameStatus status);

enum class SavedGameDataSource { CacheOrNetwork, NetworkOnly };
enum class SavedGameConflictStrategy { LongestPlayedTime };

struct SavedGameMetadata {
    std::string fileName;
    double playedSeconds = 0.0;
    // Version of the cloud copy when it was opened; a commit against an older
    // version is a conflict.
    std::uint64_t version = 0;
};

// Absent members leave the stored value as it is.
struct SavedGameMetadataUpdate {
    std::optional<std::string> description;
    std::optional<std::vector<std::uint8_t>> coverImage;
    std::optional<double> playedSeconds;
};

// The phone's saved-game cloud, played by a folder (one file per saved game,
// so two Runtimes on one folder are two devices on one account). Answers
// arrive asynchronously: each is queued and delivered by Pump, which the
// Runtime's network phase runs once per tick. Folder work happens when the
// answer is delivered, as it would on the far side of the network.
class SavedGamesStandIn {
  public:
    using OpenCallback = std::function<void(SavedGameStatus, std::optional<SavedGameMetadata>)>;
    using ReadCallback =
        std::function<void(SavedGameStatus, std::optional<std::vector<std::uint8_t>>)>;
    using CommitCallback = std::function<void(SavedGameStatus, std::optional<SavedGameMetadata>)>;

    enum class Operation { Open, Read, Commit };

    SavedGamesStandIn(engine::Runtime& runtime, std::filesystem::path folder);
    SavedGamesStandIn(const SavedGamesStandIn&) = delete;
    SavedGamesStandIn& operator=(const SavedGamesStandIn&) = delete;

    // Opens (or creates, empty) the named saved game. Conflicting versions are
    // settled when they meet: the longer played time wins, a tie goes to the
    // newer write.
    void OpenWithAutomaticConflictResolution(std::string_view name, SavedGameDataSource source,
                                             SavedGameConflictStrategy strategy,
                                             OpenCallback callback);
    // An opened game that was never written reads as an empty payload.
    void ReadBinaryData(const SavedGameMetadata& game, ReadCallback callback);
    void CommitUpdate(const SavedGameMetadata& game, const SavedGameMetadataUpdate& update,
                      std::vector<std::uint8_t> data, CommitCallback callback);

    // Delivers the answers that are due, in request order. Answers requested
    // from inside a callback wait for a later pump.
    void Pump();
    bool HasPendingAnswers() const { return !queue_.empty(); }

    // For tests: the next answer of that kind fails with the status (queued
    // per kind, oldest first).
    void FailNext(Operation operation, SavedGameStatus status);
    // For tests: the next open answers with success but no metadata.
    void OmitMetadataNext();
    // For tests: answers wait this many pumps before delivery (at least 1).
    void SetAnswerDelay(int pumps);
    // For tests: while held, Pump delivers nothing.
    void HoldAnswers(bool hold) { held_ = hold; }

    // What the cloud holds for a game; nullopt when it was never written.
    std::optional<std::vector<std::uint8_t>> StoredData(std::string_view name) const;
    std::optional<SavedGameMetadata> StoredMetadata(std::string_view name) const;
    // Stores a game directly, as another device's earlier write would.
    bool Store(std::string_view name, const std::vector<std::uint8_t>& data,
               double playedSeconds = 0.0);

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    struct Pending {
        std::uint64_t duePump;
        std::function<void()> deliver;
    };
    struct Stored {
        SavedGameMetadata metadata;
        std::vector<std::uint8_t> data;
    };
    // Failed: a file is there that cannot be used and is still in place, so
    // the service answers with an error and never writes over it.
    enum class LoadResult { Found, Absent, Failed };

    void Enqueue(std::function<void()> deliver);
    std::optional<SavedGameStatus> TakeFailure(Operation operation);
    std::filesystem::path PathOf(std::string_view name) const;
    // A file of the wrong shape is logged and kept aside, and then counts as
    // absent; one that cannot be read at all is logged and left alone.
    LoadResult Load(std::string_view name, Stored& out) const;
    bool Save(std::string_view name, const Stored& stored) const;

    engine::Runtime& runtime_;
    std::filesystem::path folder_;
    std::deque<Pending> queue_;
    std::deque<SavedGameStatus> failOpen_;
    std::deque<SavedGameStatus> failRead_;
    std::deque<SavedGameStatus> failCommit_;
    int omitMetadata_ = 0;
    int delay_ = 1;
    bool held_ = false;
    std::uint64_t pumps_ = 0;
    engine::ScopedSubscription networkPhase_;
};

}  // namespace engine
