#pragma once

#include "engine/platform/PrefsStore.h"

namespace game {

// The player's five settings as the preferences store keeps them. Callers read
// them through these accessors without a panel; a key that is absent (or holds
// another type) gives the value in the comment.
class SettingsUI {
  public:
    static constexpr const char* SoundKey = "soundSetting";      // float 0..1
    static constexpr const char* MusicKey = "musicSetting";      // float 0..1
    static constexpr const char* FpsKey = "fpsSetting";          // int 0/1
    static constexpr const char* HapticKey = "hapticSetting";    // int 0/1
    static constexpr const char* QualityKey = "qualitySetting";  // int 0/1

    static constexpr float kDefaultSound = 0.5f;
    static constexpr float kDefaultMusic = 0.5f;
    static constexpr int kDefaultFps = 0;
    static constexpr int kDefaultHaptic = 1;
    static constexpr int kDefaultQuality = 1;

    // The master source's volume: 0.5, clamped to 0..1.
    static float SoundVolume(const engine::PrefsStore& prefs);
    // The music setting (the music plays at half of it): 0.5, clamped to 0..1.
    static float MusicVolume(const engine::PrefsStore& prefs);
    // False; true only when the value is 1.
    static bool BatterySaveEnabled(const engine::PrefsStore& prefs);
    // True; false only when the key exists and its value is not 1.
    static bool HapticEnabled(const engine::PrefsStore& prefs);
    // False; true only when the value is 1.
    static bool LowQualityEnabled(const engine::PrefsStore& prefs);

    // Writes the default of every absent key, then saves the store.
    static void LoadDefaults(engine::PrefsStore& prefs);
};

}  // namespace game
