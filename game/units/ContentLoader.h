#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/units/ContentTypes.h"

namespace game {

// One problem in one content file. `field` is a path into the file's JSON
// ("entity.statusEffect.baseDamage", "abilities[1]"), empty when the problem
// is the file as a whole.
struct ContentError {
    std::string file;
    std::string field;
    std::string message;

    // "file: field: message", or "file: message" without a field.
    std::string Text() const;
};

// Reads units/*.json (in file-name order), abilities/*.json (the stem is the
// ability's id) and procskills.json under `assetsDir`, checks every value and
// every cross reference, and appends every problem found to `errors`. Answers
// nullopt when there was any problem, so a half-valid catalogue is never used.
std::optional<Content> LoadContent(const std::filesystem::path& assetsDir,
                                   std::vector<ContentError>& errors);

// The assets folder: `envAssets` (the value of TARNHOLLOW_ASSETS, or null) when
// set; else the nearest "assets" folder holding "units" at or above
// `executableDir`; else the source tree's folder when the build defines
// TARNHOLLOW_SOURCE_ASSETS_DIR. Empty, with the reason in `error`, when none
// is found or when TARNHOLLOW_ASSETS names a folder without units.
std::filesystem::path FindAssetsDir(const char* envAssets,
                                    const std::filesystem::path& executableDir,
                                    std::string* error = nullptr);

// As above, with the process's environment and the running executable's folder.
std::filesystem::path FindAssetsDir(std::string* error = nullptr);

}  // namespace game
