/*
 * Folds the content files of a match into one 64-bit hash. The paths are gathered and sorted
 * first, then each file's path, a zero byte and its contents pass through the same running state.
 */
#include "game/units/ContentDigest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "engine/platform/Files.h"

namespace game {

namespace {
void Mix(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001B3ull;
    }
}
}  // namespace

std::string ContentDigest(const std::filesystem::path& assetsDir) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const char* folder : {"units", "abilities"}) {
        const fs::path dir = assetsDir / folder;
        // The error_code overloads do not throw; a failed step ends the loop and is looked at
        // after it.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".json") {
                files.push_back(fs::relative(it->path(), assetsDir, ec));
            }
        }
        if (ec) {
            return "unreadable";
        }
    }
    // Added without a check that it exists, so a missing one shows up as a failed read below.
    files.emplace_back("procskills.json");
    std::sort(files.begin(), files.end());
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const fs::path& file : files) {
        const auto bytes = engine::ReadFile(assetsDir / file);
        if (!bytes) {
            return "unreadable";
        }
        Mix(hash, file.generic_string());
        // The explicit length matters: built from the literal alone, the view would be empty. The
        // zero marks where the path ends and the contents begin.
        Mix(hash, std::string_view("\0", 1));
        Mix(hash, *bytes);
    }
    // Sixteen digits and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace game
