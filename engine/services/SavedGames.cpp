/*
 * Keeps saved games as JSON files in a local folder behind a callback interface that answers
 * later, like an online service. Open, read and commit requests only join a queue; Pump,
 * subscribed to the runtime's network phase, runs them once enough pumps have passed. All checks,
 * planned failures and file access therefore happen at delivery, not at the call. Load and Save do
 * the file work for the queued requests and for the direct Store calls alike, and a file that Load
 * reports as Failed is never written over.
 */
#include "engine/services/SavedGames.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/Runtime.h"
#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

namespace engine {

std::string_view StatusName(SavedGameStatus status) {
    switch (status) {
        case SavedGameStatus::Success:
            return "Success";
        case SavedGameStatus::InternalError:
            return "InternalError";
        case SavedGameStatus::Timeout:
            return "Timeout";
        case SavedGameStatus::NotSignedIn:
            return "NotSignedIn";
        case SavedGameStatus::BadInput:
            return "BadInput";
    }
    // Reached only by a value outside the listed enumerators, such as a cast integer.
    return "Unknown";
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0xa7 gives index 10, 'a', then index 7, '7'. FromHex relies on this
        // order and on the lower-case digits.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // Upper-case letters are rejected too, since ToHex never writes them.
    return -1;
}

std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text) {
    // Each byte takes two digits, so an odd length cannot be valid. It also keeps text[i + 1]
    // below in range. Empty text is valid and gives no bytes.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "a7" gives 10 * 16 + 7 = 167; two digits reach 255 at most, so the cast loses nothing.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// A saved-game name becomes a file name, so it must not leave the folder.
bool ValidName(std::string_view name) {
    // A separator could lead into another folder, and a NUL would cut the path short in C file
    // calls.
    return !name.empty() && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

// Reads a stored game file {"version":n,"playedSeconds":s,"data":"hex"}; on
// failure `reason` names the field that is missing or wrong.
bool ParseStored(const std::string& text, SavedGameMetadata& metadata,
                 std::vector<std::uint8_t>& data, std::string& reason) {
    const auto root = engine::ParseJson(text, &reason);
    if (!root) {
        return false;
    }
    if (!root->is_object()) {
        reason = "expected an object, got " + engine::JsonTypeName(*root);
        return false;
    }
    // Finds a field and checks its type with the given nlohmann predicate. The pointer it returns
    // points into root and is good only as long as root lives; null means reason has been filled
    // in.
    const auto field = [&](const char* name, const char* expected,
                           bool (nlohmann::ordered_json::*is)()
                               const noexcept) -> const nlohmann::ordered_json* {
        const auto it = root->find(name);
        if (it == root->end()) {
            reason = std::string("field ") + name + ": missing";
            return nullptr;
        }
        if (!((*it).*is)()) {
            reason = std::string("field ") + name + ": expected " + expected + ", got " +
                     engine::JsonTypeName(*it);
            return nullptr;
        }
        return &*it;
    };
    // The parser marks whole numbers without a sign as unsigned, so -1 and 1.0 are both refused as
    // versions.
    const auto* version =
        field("version", "unsigned integer", &nlohmann::ordered_json::is_number_unsigned);
    if (!version) {
        return false;
    }
    const auto* played = field("playedSeconds", "number", &nlohmann::ordered_json::is_number);
    if (!played) {
        return false;
    }
    const auto* hex = field("data", "string", &nlohmann::ordered_json::is_string);
    if (!hex) {
        return false;
    }
    auto bytes = FromHex(hex->get<std::string>());
    if (!bytes) {
        reason = "field data: expected pairs of lower-case hexadecimal digits";
        return false;
    }
    // The outputs are written only once every field has passed, so a rejected file leaves metadata
    // and data as the caller set them.
    metadata.version = version->get<std::uint64_t>();
    metadata.playedSeconds = played->get<double>();
    data = std::move(*bytes);
    return true;
}

}  // namespace

SavedGamesStandIn::SavedGamesStandIn(engine::Runtime& runtime, std::filesystem::path folder)
    : runtime_(runtime),
      folder_(std::move(folder)),
      networkPhase_(runtime.NetworkPhase().Subscribe([this] { Pump(); })) {}

void SavedGamesStandIn::Enqueue(std::function<void()> deliver) {
    // With pumps_ at 4 and a delay of 1 the request is due at pump 5, the very next one; with a
    // delay of 3 it is due at pump 7.
    queue_.push_back(Pending{pumps_ + static_cast<std::uint64_t>(delay_), std::move(deliver)});
}

std::optional<SavedGameStatus> SavedGamesStandIn::TakeFailure(Operation operation) {
    // Each operation has its own list, first in, first out. The mapping must stay the same as in
    // FailNext, or a planned failure would hit another operation.
    std::deque<SavedGameStatus>& list = operation == Operation::Open   ? failOpen_
                                        : operation == Operation::Read ? failRead_
                                                                       : failCommit_;
    if (list.empty()) {
        return std::nullopt;
    }
    const SavedGameStatus status = list.front();
    list.pop_front();
    return status;
}

void SavedGamesStandIn::OpenWithAutomaticConflictResolution(std::string_view name,
                                                            SavedGameDataSource /*source*/,
                                                            SavedGameConflictStrategy /*strategy*/,
                                                            OpenCallback callback) {
    // The name is copied into a string because the view may no longer be valid when the request is
    // delivered.
    Enqueue([this, gameName = std::string(name), cb = std::move(callback)] {
        // Comes before TakeFailure, so an open answered without metadata leaves a planned open
        // failure waiting for the next one.
        if (omitMetadata_ > 0) {
            --omitMetadata_;
            cb(SavedGameStatus::Success, std::nullopt);
            return;
        }
        SavedGameMetadata metadata;
        metadata.fileName = gameName;
        if (const auto failure = TakeFailure(Operation::Open)) {
            cb(*failure, metadata);
            return;
        }
        if (!ValidName(gameName)) {
            cb(SavedGameStatus::BadInput, metadata);
            return;
        }
        Stored stored;
        // An absent game is no error: the answer is Success with fresh metadata that carries only
        // the file name.
        const LoadResult loaded = Load(gameName, stored);
        if (loaded == LoadResult::Failed) {
            cb(SavedGameStatus::InternalError, metadata);
            return;
        }
        if (loaded == LoadResult::Found) {
            metadata = stored.metadata;
        }
        cb(SavedGameStatus::Success, metadata);
    });
}

void SavedGamesStandIn::ReadBinaryData(const SavedGameMetadata& game, ReadCallback callback) {
    Enqueue([this, name = game.fileName, cb = std::move(callback)] {
        if (const auto failure = TakeFailure(Operation::Read)) {
            cb(*failure, std::nullopt);
            return;
        }
        if (!ValidName(name)) {
            cb(SavedGameStatus::BadInput, std::nullopt);
            return;
        }
        Stored stored;
        // Only Failed is an error. For an absent game stored keeps its initial state, and its data
        // is delivered with Success.
        if (Load(name, stored) == LoadResult::Failed) {
            cb(SavedGameStatus::InternalError, std::nullopt);
            return;
        }
        cb(SavedGameStatus::Success, std::move(stored.data));
    });
}

void SavedGamesStandIn::CommitUpdate(const SavedGameMetadata& game,
                                     const SavedGameMetadataUpdate& update,
                                     std::vector<std::uint8_t> data, CommitCallback callback) {
    Enqueue([this, game, played = update.playedSeconds, payload = std::move(data),
             cb = std::move(callback)] {
        if (const auto failure = TakeFailure(Operation::Commit)) {
            cb(*failure, game);
            return;
        }
        if (!ValidName(game.fileName)) {
            cb(SavedGameStatus::BadInput, game);
            return;
        }
        Stored incoming{game, payload};
        // Without a new played time in the update, the one in the caller's metadata is kept.
        incoming.metadata.playedSeconds = played.value_or(game.playedSeconds);
        Stored current;
        const LoadResult loaded = Load(game.fileName, current);
        if (loaded == LoadResult::Failed) {
            cb(SavedGameStatus::InternalError, game);
            return;
        }
        const bool exists = loaded == LoadResult::Found;
        // A conflict needs both a version the caller did not open and a longer played time on
        // disk. If the caller opened version 3 with 600 seconds and the disk holds version 5 with
        // 900, the disk copy stays and its metadata is returned with Success. With equal times the
        // incoming data wins.
        if (exists && current.metadata.version != game.version &&
            current.metadata.playedSeconds > incoming.metadata.playedSeconds) {
            // Another device wrote meanwhile and has played longer: its copy stays.
            cb(SavedGameStatus::Success, current.metadata);
            return;
        }
        // Counts on from the version on disk, not from the caller's: in the example above a
        // winning commit writes version 6. The first save of a game gets version 1.
        incoming.metadata.version = (exists ? current.metadata.version : 0) + 1;
        if (!Save(game.fileName, incoming)) {
            cb(SavedGameStatus::InternalError, game);
            return;
        }
        cb(SavedGameStatus::Success, incoming.metadata);
    });
}

void SavedGamesStandIn::Pump() {
    // Counted even while held, so requests come due during the hold and all go out, in queue
    // order, on the first pump after it.
    ++pumps_;
    if (held_) {
        return;
    }
    // Only what was queued before this pump, so a callback's new request waits.
    std::deque<Pending> due;
    // The whole queue is searched, because the delay can change between requests and a later one
    // may be due before an earlier one. The due ones are moved out first: a callback may call
    // Enqueue, which would invalidate iterators into queue_.
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->duePump <= pumps_) {
            due.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (Pending& pending : due) {
        pending.deliver();
    }
}

void SavedGamesStandIn::FailNext(Operation operation, SavedGameStatus status) {
    std::deque<SavedGameStatus>& list = operation == Operation::Open   ? failOpen_
                                        : operation == Operation::Read ? failRead_
                                                                       : failCommit_;
    list.push_back(status);
}

void SavedGamesStandIn::OmitMetadataNext() {
    ++omitMetadata_;
}

void SavedGamesStandIn::SetAnswerDelay(int pumps) {
    // At least 1, so an answer never comes in the pump that is already running.
    delay_ = std::max(1, pumps);
}

std::filesystem::path SavedGamesStandIn::PathOf(std::string_view name) const {
    return folder_ / (std::string(name) + ".savedgame");
}

SavedGamesStandIn::LoadResult SavedGamesStandIn::Load(std::string_view name, Stored& out) const {
    const auto path = PathOf(name);
    std::string error;
    ReadStatus status = ReadStatus::Ok;
    const auto text = engine::ReadFile(path, &error, &status);
    // Tested before the other outcomes, since a missing file is the normal state of a new game and
    // is not logged.
    if (status == ReadStatus::NotFound) {
        return LoadResult::Absent;
    }
    if (status == ReadStatus::Unreadable) {
        // The file may be fine: moving or replacing it could lose the account.
        runtime_.Logger().Error("Saved game file " + path.string() + " cannot be read (" + error +
                                "); it is left in place and not written over");
        return LoadResult::Failed;
    }
    // Starts from a clean Stored. The name is set from the argument because the file does not hold
    // it.
    out = Stored{};
    out.metadata.fileName = std::string(name);
    // The file could be read but may not parse; error then says why and goes into one of the
    // messages below.
    if (text && ParseStored(*text, out.metadata, out.data, error)) {
        return LoadResult::Found;
    }
    std::string moveError;
    // Once the damaged file is out of the way the name counts as absent, so a new save can take
    // its place without destroying the old bytes. If the move fails, Failed keeps the callers from
    // writing over it.
    if (const auto bad = engine::MoveAside(path, &moveError)) {
        runtime_.Logger().Error("Saved game file " + path.string() +
                                " is unreadable and was kept aside: " + error + " (now " +
                                bad->string() + ")");
        return LoadResult::Absent;
    }
    runtime_.Logger().Error("Saved game file " + path.string() + " is unreadable (" + error +
                            ") and could not be kept aside (" + moveError +
                            "); it is left in place and not written over");
    return LoadResult::Failed;
}

bool SavedGamesStandIn::Save(std::string_view name, const Stored& stored) const {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["version"] = stored.metadata.version;
    root["playedSeconds"] = stored.metadata.playedSeconds;
    root["data"] = ToHex(stored.data);
    std::string error;
    // The replacement is atomic, so a failed write should leave the previous save in place rather
    // than a partial one.
    if (!engine::WriteFileAtomic(PathOf(name), root.dump(), &error, runtime_.FileReplaceHook())) {
        runtime_.Logger().Error("Saved game " + std::string(name) +
                                " could not be written: " + error);
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> SavedGamesStandIn::StoredData(
    std::string_view name) const {
    if (!ValidName(name)) {
        return std::nullopt;
    }
    Stored stored;
    // Absent and Failed look the same to the caller here. The call is not purely a read: Load may
    // move a damaged file aside.
    if (Load(name, stored) != LoadResult::Found) {
        return std::nullopt;
    }
    return std::move(stored.data);
}

std::optional<SavedGameMetadata> SavedGamesStandIn::StoredMetadata(std::string_view name) const {
    if (!ValidName(name)) {
        return std::nullopt;
    }
    Stored stored;
    if (Load(name, stored) != LoadResult::Found) {
        return std::nullopt;
    }
    return stored.metadata;
}

// Writes at once, past the queue, the planned failures and the conflict check. Metadata opened
// earlier then holds an old version, so its next commit is decided by played time: after Store
// with 900 seconds, a commit with 600 loses.
bool SavedGamesStandIn::Store(std::string_view name, const std::vector<std::uint8_t>& data,
                              double playedSeconds) {
    if (!ValidName(name)) {
        return false;
    }
    Stored current;
    const LoadResult loaded = Load(name, current);
    // The existing file could be neither used nor moved aside, so it must not be replaced.
    if (loaded == LoadResult::Failed) {
        return false;
    }
    Stored stored;
    stored.metadata.fileName = std::string(name);
    stored.metadata.playedSeconds = playedSeconds;
    stored.metadata.version = (loaded == LoadResult::Found ? current.metadata.version : 0) + 1;
    stored.data = data;
    return Save(name, stored);
}

}  // namespace engine
