#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Replaces `path` with `contents` so that a crash or power cut leaves either
// the old file or the new one, never a mix: writes `<path>.tmp` beside it,
// syncs it, renames it over `path` and syncs the folder. Creates missing
// parent folders. On failure the old file is untouched, the temp file is
// removed, and `error` (when given) says what went wrong.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view contents,
                     std::string* error = nullptr);

// The whole file as bytes, or nullopt with the reason in `error`.
std::optional<std::string> ReadFile(const std::filesystem::path& path,
                                    std::string* error = nullptr);

// Renames `path` to `<path>.bad`, replacing an older one, so a file we could
// not use is kept for a later look instead of being overwritten.
bool MoveAside(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace engine
