#pragma once

#include <cstdio>
#include <string>

#include "engine/core/Runtime.h"
#include "game/persistence/CloudSaver.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/SoundContent.h"

// Finds the assets folder and loads the content and the sound bank into the
// runtime, saying on stderr what went wrong when it cannot.
inline bool LoadContent(engine::Runtime& rt, const char* program) {
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    if (assets.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    const game::Definitions* definitions = game::Definitions::Load(rt, assets);
    if (definitions == nullptr ||
        game::LoadSoundBank(rt, assets, definitions->GetContent()) == nullptr) {
        std::fprintf(stderr, "%s: the content in %s has errors (see above)\n", program,
                     assets.string().c_str());
        return false;
    }
    return true;
}

// The last writes of the account; a run whose results were not stored fails,
// with the reason. Without a data folder both stores live in memory.
inline int FinishSaving(engine::Runtime& rt, game::CloudSaver& store) {
    store.DeInit();
    if (!rt.Prefs().Save()) {
        std::fprintf(stderr, "tarnhollow: %s\n", rt.Prefs().SaveProblem().c_str());
        return 1;
    }
    if (!store.WriteProblem().empty()) {
        std::fprintf(stderr, "tarnhollow: %s\n", store.WriteProblem().c_str());
        return 1;
    }
    return 0;
}
