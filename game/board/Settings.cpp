/*
 * Keeps the player's settings in the preferences store, turns raw stored values into usable ones
 * and puts them into effect. The static accessors do the reading, so a missing or out-of-range
 * entry still gives a valid value. ApplySaved pushes the stored values to audio, display and
 * palette in one go. The panel shows the same values and then listens to its controls, and a
 * change is saved before it takes effect. OnCreate depends on its order: defaults are written,
 * then controls are set, then handlers are attached.
 */
#include "game/board/Settings.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/board/GameBoard.h"

namespace game {

namespace {

// The store refuses non-finite floats, but a hand-edited file may still hold
// a volume outside 0..1.
float Volume(const engine::PrefsStore& prefs, const char* key, float absent) {
    // The finite test has to come before the clamp, because std::clamp gives no usable result for
    // NaN. A stored 1.7 becomes 1.0 and -0.2 becomes 0.0, while an infinity gives the default and
    // not a bound.
    const float value = prefs.GetFloat(key, absent);
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : absent;
}

void ApplyBatterySave(engine::DisplaySettings& display, bool on) {
    // Frame rate and vertical sync change as a pair, so ApplySaved and FpsToggled leave the
    // display in the same state: on gives 30 without vSync, off gives 60 with it.
    display.targetFrameRate = on ? SettingsUI::kBatterySaveFrameRate : SettingsUI::kFullFrameRate;
    display.vSync = !on;
}

void ApplyPalette(engine::Runtime& rt, bool colourBlind) {
    GameBoard::SetCurrentPalette(
        rt, colourBlind ? GameBoard::Palette::ColourBlind : GameBoard::Palette::Standard);
}

void ShowRow(engine::SceneObject* row, bool shown) {
    // The state is set both ways, so a row ends up right whether the scene had it active or not.
    if (row != nullptr) {
        row->SetActive(shown);
    }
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
    // The key test comes first because the fallback of 0 would read a missing entry as off. Absent
    // gives true, a stored 1 gives true and a stored 0 gives false.
    return !prefs.HasKey(HapticKey) || prefs.GetInt(HapticKey, 0) == 1;
}

bool SettingsUI::LowQualityEnabled(const engine::PrefsStore& prefs) {
    return prefs.GetInt(QualityKey, 0) == 1;
}

float SettingsUI::UiScale(const engine::PrefsStore& prefs) {
    // A hand-edited file may hold anything; out of range is brought into it.
    const float value = prefs.GetFloat(UiScaleKey, kDefaultUiScale);
    return std::isfinite(value) ? std::clamp(value, kMinUiScale, kMaxUiScale) : kDefaultUiScale;
}

bool SettingsUI::ColourBlindEnabled(const engine::PrefsStore& prefs) {
    return prefs.GetInt(ColourBlindKey, 0) == 1;
}

void SettingsUI::LoadDefaults(engine::PrefsStore& prefs) {
    // Each write is guarded by HasKey so that a choice the player already made survives. On a
    // store that holds every key this changes no value and only saves.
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
    if (!prefs.HasKey(UiScaleKey)) {
        prefs.SetFloat(UiScaleKey, kDefaultUiScale);
    }
    if (!prefs.HasKey(ColourBlindKey)) {
        prefs.SetInt(ColourBlindKey, kDefaultColourBlind);
    }
    prefs.Save();
}

void SettingsUI::ApplySaved(engine::Runtime& rt) {
    const engine::PrefsStore& prefs = rt.Prefs();
    // The values come through the accessors, so this also works on a store where LoadDefaults has
    // not run: an empty one gives volume 0.5, 60 frames, haptics on and scale 1. The store is only
    // read here.
    engine::AudioPlayer::Of(rt.Services()).SetMasterVolume(SoundVolume(prefs));
    engine::DisplaySettings& display = engine::DisplaySettings::Of(rt);
    ApplyBatterySave(display, BatterySaveEnabled(prefs));
    // Level 1 is the low quality and 0 the full one; QualityToggled uses the same mapping.
    display.qualityLevel = LowQualityEnabled(prefs) ? 1 : 0;
    display.hapticsEnabled = HapticEnabled(prefs);
    display.uiScale = UiScale(prefs);
    ApplyPalette(rt, ColourBlindEnabled(prefs));
}

void SettingsUI::OnCreate() {
    engine::PrefsStore& prefs = GetRuntime().Prefs();
    // isPhone must hold its final value by now, because the rows are shown or hidden only here.
    ShowRow(fpsRow, isPhone);
    ShowRow(hapticRow, isPhone);
    ShowRow(qualityRow, !isPhone);
    // Must run before the controls are filled in, because setToggle below reads a missing key as
    // off.
    LoadDefaults(prefs);

    // Set without notifying: showing the stored values is not a change.
    if (soundSlider != nullptr) {
        soundSlider->SetValueWithoutNotify(SoundVolume(prefs));
    }
    if (musicSlider != nullptr) {
        musicSlider->SetValueWithoutNotify(MusicVolume(prefs));
    }
    if (uiScaleSlider != nullptr) {
        uiScaleSlider->SetValueWithoutNotify(UiScale(prefs));
    }
    // This reads the integer directly and not through the accessors. It agrees with HapticEnabled
    // only because the default of 1 has been written by now; with the key absent the toggle would
    // show off while the accessor answers true.
    const auto setToggle = [&](engine::Toggle* toggle, const char* key) {
        if (toggle != nullptr) {
            toggle->SetIsOnWithoutNotify(prefs.GetInt(key, 0) == 1);
        }
    };
    setToggle(fpsToggle, FpsKey);
    setToggle(hapticToggle, HapticKey);
    setToggle(qualityToggle, QualityKey);
    setToggle(colourBlindToggle, ColourBlindKey);

    // The handlers hold the panel through a reference that is checked on each call, so an event
    // that comes after the panel is gone does nothing.
    auto self = SelfRef<SettingsUI>();
    // One generic lambda serves both kinds of control: sliders pass a float and toggles a bool to
    // the matching member function. The token goes into a member so that OnDestroy can end the
    // subscription.
    const auto attach = [&](auto* control, engine::EventToken& token, auto handler) {
        if (control != nullptr) {
            token = control->OnValueChanged().Subscribe([self, handler](auto value) {
                if (SettingsUI* panel = self.Get()) {
                    (panel->*handler)(value);
                }
            });
        }
    };
    attach(soundSlider, soundToken_, &SettingsUI::SoundChanged);
    attach(musicSlider, musicToken_, &SettingsUI::MusicChanged);
    attach(fpsToggle, fpsToken_, &SettingsUI::FpsToggled);
    attach(hapticToggle, hapticToken_, &SettingsUI::HapticToggled);
    attach(qualityToggle, qualityToken_, &SettingsUI::QualityToggled);
    attach(uiScaleSlider, uiScaleToken_, &SettingsUI::UiScaleChanged);
    attach(colourBlindToggle, colourBlindToken_, &SettingsUI::ColourBlindToggled);
}

void SettingsUI::OnDestroy() {
    // A control added to OnCreate needs its token in this list too, or its subscription is not
    // ended here. Tokens of null controls were not assigned and go through the same call.
    for (engine::EventToken* token : {&soundToken_, &musicToken_, &fpsToken_, &hapticToken_,
                                      &qualityToken_, &uiScaleToken_, &colourBlindToken_}) {
        token->Unsubscribe();
    }
}

void SettingsUI::SoundChanged(float value) {
    engine::Runtime& rt = GetRuntime();
    rt.Prefs().SetFloat(SoundKey, value);
    rt.Prefs().Save();
    // The volume is read back through SoundVolume, so the player hears the clamped value that
    // ApplySaved would give at the next start, even if the stored number lies outside 0..1.
    engine::AudioPlayer::Of(rt.Services()).SetMasterVolume(SoundVolume(rt.Prefs()));
}

void SettingsUI::MusicChanged(float value) {
    // The music player reads the setting every frame.
    engine::Runtime& rt = GetRuntime();
    // Stored as it comes; MusicVolume brings it into 0..1 on reading.
    rt.Prefs().SetFloat(MusicKey, value);
    rt.Prefs().Save();
}

void SettingsUI::FpsToggled(bool active) {
    engine::Runtime& rt = GetRuntime();
    rt.Prefs().SetInt(FpsKey, active ? 1 : 0);
    rt.Prefs().Save();
    ApplyBatterySave(engine::DisplaySettings::Of(rt), active);
}

void SettingsUI::HapticToggled(bool active) {
    engine::Runtime& rt = GetRuntime();
    rt.Prefs().SetInt(HapticKey, active ? 1 : 0);
    rt.Prefs().Save();
    engine::DisplaySettings::Of(rt).hapticsEnabled = active;
}

void SettingsUI::QualityToggled(bool active) {
    // The quality row is hidden on a phone, and this guard also keeps the stored value and the
    // display untouched if the toggle still fires.
    if (isPhone) {
        return;
    }
    engine::Runtime& rt = GetRuntime();
    rt.Prefs().SetInt(QualityKey, active ? 1 : 0);
    rt.Prefs().Save();
    engine::DisplaySettings::Of(rt).qualityLevel = active ? 1 : 0;
}

void SettingsUI::UiScaleChanged(float value) {
    engine::Runtime& rt = GetRuntime();
    // Unlike the volumes, the scale is brought into range before it is stored, so a value of 2.0
    // is saved as 1.5.
    rt.Prefs().SetFloat(UiScaleKey, std::isfinite(value)
                                        ? std::clamp(value, kMinUiScale, kMaxUiScale)
                                        : kDefaultUiScale);
    rt.Prefs().Save();
    engine::DisplaySettings::Of(rt).uiScale = UiScale(rt.Prefs());
}

void SettingsUI::ColourBlindToggled(bool active) {
    engine::Runtime& rt = GetRuntime();
    rt.Prefs().SetInt(ColourBlindKey, active ? 1 : 0);
    rt.Prefs().Save();
    // The palette changes at once, through the same helper that ApplySaved uses at start.
    ApplyPalette(rt, active);
}

}  // namespace game
