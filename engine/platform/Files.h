#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Called with the target just before a finished temp file is renamed over it.
// Tests use it to stop a write at the worst moment; empty does nothing.
using ReplaceHook = std::function<void(const std::filesystem::path& target)>;

// Replaces `path` with `contents` so that a crash or power cut leaves either
// the old file or the new one, never a mix: writes `<path>.tmp` beside it,
// syncs it, renames it over `path` and syncs the folder. Creates missing
// parent folders. On failure the old file is untouched, the temp file is
// removed, and `error` (when given) says what went wrong.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view contents,
                     std::string* error = nullptr, const ReplaceHook& beforeReplace = {});

// The largest file any reader of ours takes in: saves, preferences and content
// are a few kilobytes, so anything near this is not one of ours.
inline constexpr std::size_t kMaxReadBytes = std::size_t{16} << 20;

enum class ReadStatus {
    Ok,
    NotFound,
    // Not something we could have written: a folder, a pipe, a device, or too
    // large. Safe to move aside, like a file with bad contents.
    NotOurs,
    // Permissions or an I/O error: the file may be fine, so it must be left
    // where it is and never written over.
    Unreadable,
};

// The whole file as bytes, or nullopt with the reason in `error` (naming the
// path) and the kind of failure in `status`. Opens only regular files (never
// blocks on a pipe, never reads a device) and refuses more than `maxBytes`.
std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error = nullptr,
                                    ReadStatus* status = nullptr,
                                    std::size_t maxBytes = kMaxReadBytes);

// Renames `path` to `<path>.bad`, or `<path>.bad.1`, `.bad.2`… when those are
// taken, so a file we could not use is kept for a later look and an earlier
// bad copy is never replaced. Answers where it went.
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path,
                                               std::string* error = nullptr);

}  // namespace engine
