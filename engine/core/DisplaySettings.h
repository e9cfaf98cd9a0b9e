#pragma once

#include "engine/core/Runtime.h"

namespace engine {

// How the window presents frames and how much it draws: set by the game's
// settings, read by the front end every frame.
struct DisplaySettings {
    int targetFrameRate = 60;
    bool vSync = true;
    // 0 draws everything; 1 (low) leaves out shadows and thins particles.
    int qualityLevel = 0;
    bool hapticsEnabled = true;
    // Multiplies the size of the whole user interface (0.75 to 1.5).
    float uiScale = 1.0f;

    static DisplaySettings& Of(Runtime& rt) {
        if (auto* settings = rt.Services().Find<DisplaySettings>()) {
            return *settings;
        }
        return rt.Services().Emplace<DisplaySettings>();
    }
};

}  // namespace engine
