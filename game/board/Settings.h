#pragma once

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/platform/PrefsStore.h"

namespace engine {
class Runtime;
class SceneObject;
class Slider;
class Toggle;
}  // namespace engine

namespace game {

// The player's settings as the preferences store keeps them, and the
// settings panel that edits them. Callers read the settings through the
// static accessors without a panel; a key that is absent (or holds another
// type) gives the value in the comment.
class SettingsUI : public engine::Component {
  public:
    static constexpr const char* SoundKey = "soundSetting";              // float 0..1
    static constexpr const char* MusicKey = "musicSetting";              // float 0..1
    static constexpr const char* FpsKey = "fpsSetting";                  // int 0/1
    static constexpr const char* HapticKey = "hapticSetting";            // int 0/1
    static constexpr const char* QualityKey = "qualitySetting";          // int 0/1
    static constexpr const char* UiScaleKey = "uiScaleSetting";          // float 0.75..1.5
    static constexpr const char* ColourBlindKey = "colourBlindSetting";  // int 0/1

    static constexpr float kDefaultSound = 0.5f;
    static constexpr float kDefaultMusic = 0.5f;
    static constexpr int kDefaultFps = 0;
    static constexpr int kDefaultHaptic = 1;
    // Written as 0: the accessor reads an absent key as full quality, and a
    // default that meant low quality would turn every new install to it.
    static constexpr int kDefaultQuality = 0;
    static constexpr float kDefaultUiScale = 1.0f;
    static constexpr int kDefaultColourBlind = 0;
    static constexpr float kMinUiScale = 0.75f;
    static constexpr float kMaxUiScale = 1.5f;

    static constexpr int kBatterySaveFrameRate = 30;
    static constexpr int kFullFrameRate = 60;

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
    // How large the whole user interface is drawn: 1, clamped to 0.75..1.5.
    static float UiScale(const engine::PrefsStore& prefs);
    // False; true only when the value is 1: the colour-blind palette.
    static bool ColourBlindEnabled(const engine::PrefsStore& prefs);

    // Writes the default of every absent key, then saves the store.
    static void LoadDefaults(engine::PrefsStore& prefs);

    // Puts every saved setting into effect: the master volume, the frame rate
    // and vertical sync, the render quality, haptics, the UI scale and the
    // palette.
    static void ApplySaved(engine::Runtime& rt);

    // Editor data, set before the panel is created. The rows are the objects
    // that hold each control with its label; any may be null.
    engine::Slider* soundSlider = nullptr;
    engine::Slider* musicSlider = nullptr;
    engine::Toggle* fpsToggle = nullptr;
    engine::Toggle* hapticToggle = nullptr;
    engine::Toggle* qualityToggle = nullptr;
    engine::Slider* uiScaleSlider = nullptr;
    engine::Toggle* colourBlindToggle = nullptr;
    engine::SceneObject* fpsRow = nullptr;
    engine::SceneObject* hapticRow = nullptr;
    engine::SceneObject* qualityRow = nullptr;
    // Battery saving and haptics exist only on a phone, render quality only
    // on desktop.
    bool isPhone = false;

    // The panel's handlers: each writes its key and saves the store at once.
    void SoundChanged(float value);
    void MusicChanged(float value);
    void FpsToggled(bool active);
    void HapticToggled(bool active);
    void QualityToggled(bool active);
    void UiScaleChanged(float value);
    void ColourBlindToggled(bool active);

  protected:
    void OnCreate() override;
    void OnDestroy() override;

  private:
    engine::EventToken soundToken_;
    engine::EventToken musicToken_;
    engine::EventToken fpsToken_;
    engine::EventToken hapticToken_;
    engine::EventToken qualityToken_;
    engine::EventToken uiScaleToken_;
    engine::EventToken colourBlindToken_;
};

}  // namespace game
