#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// Where the game keeps saves and preferences. The environment is passed in
// (null when a variable is unset) so callers and tests decide where it comes
// from. In order: --data-dir as given; $XDG_DATA_HOME/tarnhollow when that is
// an absolute path (relative values are ignored, as XDG says);
// $HOME/.local/share/tarnhollow when HOME is absolute. Otherwise, or when
// --data-dir is empty, returns an empty path and says why in `error`.
std::filesystem::path ResolveDataDir(std::optional<std::string> cliDataDir, const char* xdgDataHome,
                                     const char* home, std::string* error);

// Creates the folder and its parents; succeeds when it already exists.
bool EnsureDirectory(const std::filesystem::path& path, std::string* error);

// EnsureDirectory, then proves that files can be created in the folder by
// creating and removing one: a game that cannot save should say so at start,
// not after a match.
bool CheckWritableDirectory(const std::filesystem::path& path, std::string* error);

}  // namespace engine
