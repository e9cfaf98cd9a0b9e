#pragma once

#include <filesystem>
#include <string>

namespace game {

// FNV-1a over the relative path and bytes of every content file the match
// reads (units, abilities, proc skills), in path order, as 16 hex digits.
// Sounds and pictures do not change a match and are left out. A folder that
// cannot be read gives "unreadable".
std::string ContentDigest(const std::filesystem::path& assetsDir);

}  // namespace game
