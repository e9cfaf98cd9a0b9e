#include "game/board/Settings.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// The store refuses non-finite floats, but a hand-edited file may still hold
// a volume outside 0..1.
float Volume(const engine::PrefsStore& prefs, const char* key, float absent) {
    const float value = prefs.GetFloat(key, absent);
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : absent;
}

}  // namespace

float SettingsUI::SoundVolume(const engine::PrefsStore& prefs) {
    return Volume(prefs, SoundKey, kDefaultSound);
}

float SettingsUI::MusicVolume(const engine::PrefsStore& prefs) {
    return Volume(prefs, MusicKey, kDefaultMusic);
}

bool SettingsUI::BatterySaveEnabled(const engine::PrefsStore& prefs) {
    return prefs.GetInt(FpsKey, 0) == 1;
}

bool SettingsUI::HapticEnabled(const engine::PrefsStore& prefs) {
    return !prefs.HasKey(HapticKey) || prefs.GetInt(HapticKey, 0) == 1;
}

bool SettingsUI::LowQualityEnabled(const engine::PrefsStore& prefs) {
    return prefs.GetInt(QualityKey, 0) == 1;
}

void SettingsUI::LoadDefaults(engine::PrefsStore& prefs) {
    if (!prefs.HasKey(SoundKey)) {
        prefs.SetFloat(SoundKey, kDefaultSound);
    }
    if (!prefs.HasKey(MusicKey)) {
        prefs.SetFloat(MusicKey, kDefaultMusic);
    }
    if (!prefs.HasKey(FpsKey)) {
        prefs.SetInt(FpsKey, kDefaultFps);
    }
    if (!prefs.HasKey(HapticKey)) {
        prefs.SetInt(HapticKey, kDefaultHaptic);
    }
    if (!prefs.HasKey(QualityKey)) {
        prefs.SetInt(QualityKey, kDefaultQuality);
    }
    prefs.Save();
}

}  // namespace game
