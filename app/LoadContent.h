#pragma once

#include <cstdio>
#include <string>

#include "engine/core/Runtime.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"

// Finds the assets folder and loads the content into the runtime, saying on
// stderr what went wrong when it cannot.
inline bool LoadContent(engine::Runtime& rt, const char* program) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    if (game::Definitions::Load(rt, assets) == nullptr) {
        std::fprintf(stderr, "%s: the content in %s has errors (see above)\n", program,
                     assets.string().c_str());
        return false;
    }
    return true;
}
