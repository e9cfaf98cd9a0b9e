// The settings panel: what it shows on each platform, what each of its
// handlers writes and puts into effect, and what survives a restart.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/board/GameBoard.h"
#include "game/board/MusicPlayer.h"
#include "game/board/Settings.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/MenuScreens.h"
#include "support/TempDir.h"

namespace {

using game::SettingsUI;
using Platform = game::CloudSaver::Platform;

// Tests that look for their preferences again in a second runtime pass the path of a TempDir here;
// the others leave the directory empty.
engine::RuntimeOptions Quiet(const std::filesystem::path& dataDir = {}) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    options.dataDir = dataDir;
    return options;
}

// The menu as the scene builds it, on the given platform.
struct Panel {
    // The order matters: the panel reads the preferences and picks its rows while the screens are
    // built, so the stored values and the platform have to be in place before BuildMenuScreens
    // runs.
    explicit Panel(Platform platform, const std::filesystem::path& dataDir = {},
                   const std::function<void(engine::PrefsStore&)>& before = {})
        : rt(std::make_unique<engine::Runtime>(Quiet(dataDir))) {
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (before) {
            before(rt->Prefs());
        }
        game::CloudSaver::Of(*rt).SetPlatform(platform);
        screens = game::BuildMenuScreens(*rt);
    }
    SettingsUI& Settings() { return *screens.settingsPanel.Get(); }
    // The name is the control's object name under "Settings Panel". The result of FindPath is
    // dereferenced unchecked, so a renamed control crashes the test instead of failing an
    // expectation.
    engine::Slider& Slider(const char* name) {
        return *rt->FindPath(std::string("Settings Panel/") + name)->GetComponent<engine::Slider>();
    }
    engine::Toggle& Toggle(const char* name) {
        return *rt->FindPath(std::string("Settings Panel/") + name)->GetComponent<engine::Toggle>();
    }
    engine::DisplaySettings& Display() { return engine::DisplaySettings::Of(*rt); }
    engine::AudioPlayer& Audio() { return engine::AudioPlayer::Of(rt->Services()); }

    // Declared before the screens so that it is built first and destroyed last; the handles in the
    // screens refer to objects that live in this runtime.
    std::unique_ptr<engine::Runtime> rt;
    game::MenuScreens screens;
};

// The quality row is expected to be the exact opposite of the two phone rows, which is why one
// flag per platform is enough. Sound and music show on all three platforms.
TEST(SettingsPanel, ShowsBatteryAndHapticRowsOnAPhoneAndTheQualityRowOnDesktop) {
    const struct {
        Platform platform;
        bool phoneRows;
    } cases[] = {{Platform::Desktop, false}, {Platform::Android, true}, {Platform::Ios, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        Panel p(c.platform);
        ASSERT_NE(p.screens.settingsPanel.Get(), nullptr);
        EXPECT_FALSE(p.Settings().Object().ActiveSelf()) << "hidden until opened";
        EXPECT_EQ(p.Toggle("Battery Saving").Object().ActiveSelf(), c.phoneRows);
        EXPECT_EQ(p.Toggle("Haptics").Object().ActiveSelf(), c.phoneRows);
        EXPECT_EQ(p.Toggle("Low Quality").Object().ActiveSelf(), !c.phoneRows);
        EXPECT_TRUE(p.rt->FindPath("Settings Panel/Sound")->ActiveSelf());
        EXPECT_TRUE(p.rt->FindPath("Settings Panel/Music")->ActiveSelf());
    }
}

// Click reports whether the press was taken, and the ASSERTs stop the test there, since the checks
// on visibility mean nothing after a press that did not register.
TEST(SettingsPanel, TheSettingsButtonOpensThePanelAndCloseHidesIt) {
    Panel p(Platform::Desktop);
    engine::SceneObject& panel = p.Settings().Object();
    ASSERT_TRUE(p.screens.settingsButton.Get()->Click());
    EXPECT_TRUE(panel.ActiveSelf());
    ASSERT_TRUE(p.rt->FindPath("Settings Panel/Close")->GetComponent<engine::Button>()->Click());
    EXPECT_FALSE(panel.ActiveSelf());
}

// Three keys are stored beforehand with values unlike those of a fresh install, which has sound at
// 0.5, 60 frames and haptics on. If creation overwrote a stored key, the stored value would be
// lost and show up here. The other four keys are absent and must be filled in.
TEST(SettingsPanel, OnCreationWritesOnlyAbsentDefaultsAndShowsTheStoredValues) {
    testsupport::TempDir dir;
    Panel p(Platform::Android, dir.path(), [](engine::PrefsStore& prefs) {
        prefs.SetFloat(SettingsUI::SoundKey, 0.2f);
        prefs.SetInt(SettingsUI::FpsKey, 1);
        prefs.SetInt(SettingsUI::HapticKey, 0);
    });
    const engine::PrefsStore& prefs = p.rt->Prefs();
    EXPECT_FALSE(prefs.Dirty()) << "the defaults are saved at once";
    // The fallback of -1 is a value none of these settings takes, so a key that was never written
    // cannot pass as a default.
    EXPECT_FLOAT_EQ(prefs.GetFloat(SettingsUI::SoundKey, -1.0f), 0.2f);
    EXPECT_FLOAT_EQ(prefs.GetFloat(SettingsUI::MusicKey, -1.0f), 0.5f);
    EXPECT_EQ(prefs.GetInt(SettingsUI::FpsKey, -1), 1);
    EXPECT_EQ(prefs.GetInt(SettingsUI::HapticKey, -1), 0);
    EXPECT_EQ(prefs.GetInt(SettingsUI::QualityKey, -1), 0);
    EXPECT_FLOAT_EQ(prefs.GetFloat(SettingsUI::UiScaleKey, -1.0f), 1.0f);
    EXPECT_EQ(prefs.GetInt(SettingsUI::ColourBlindKey, -1), 0);

    EXPECT_FLOAT_EQ(p.Slider("Sound").Value(), 0.2f);
    EXPECT_FLOAT_EQ(p.Slider("UI Scale").Value(), 1.0f);
    EXPECT_FALSE(p.Toggle("Colour-Blind Colours").IsOn());
    EXPECT_FLOAT_EQ(p.Slider("Music").Value(), 0.5f);
    // The toggle shows battery saving as on while the frame rate checked at the end is still 60:
    // building the panel displays the stored value without running the handler.
    EXPECT_TRUE(p.Toggle("Battery Saving").IsOn());
    EXPECT_FALSE(p.Toggle("Haptics").IsOn());
    EXPECT_FALSE(p.Toggle("Low Quality").IsOn());
    // Showing the stored values is not a change: nothing was put into effect.
    EXPECT_EQ(p.Display().targetFrameRate, 60);
}

// One handler, reached through its control as a player would.
struct HandlerCase {
    const char* name;
    Platform platform;
    // Runs after the panel is built and the marker is saved. It goes through the control where the
    // platform shows one, and calls the handler directly for the quality row that a phone hides.
    std::function<void(Panel&)> act;
    // Both the key the handler writes and the key read back from disk by the second runtime.
    const char* key;
    // -1: the key must keep the value it had before.
    float written;
    // Checked in the runtime where the handler ran, before the restart.
    std::function<void(Panel&)> effect;
};

// Each case runs in two steps. The first runtime performs the action and checks its effect, then
// is destroyed; a second runtime on the same directory reads the key back, so a value that stayed
// in memory would not pass.
TEST(SettingsPanel, EachHandlerWritesAndSavesAtOnceThenPutsItsSettingIntoEffect) {
    const HandlerCase cases[] = {
        {"sound", Platform::Desktop, [](Panel& p) { p.Slider("Sound").SetValue(0.8f); },
         SettingsUI::SoundKey, 0.8f,
         [](Panel& p) { EXPECT_FLOAT_EQ(p.Audio().MasterVolume(), 0.8f); }},
        {"music", Platform::Desktop, [](Panel& p) { p.Slider("Music").SetValue(0.3f); },
         SettingsUI::MusicKey, 0.3f,
         [](Panel& p) { EXPECT_FLOAT_EQ(p.Audio().MasterVolume(), 1.0f) << "untouched"; }},
        {"battery saving on", Platform::Android,
         [](Panel& p) { p.Toggle("Battery Saving").SetIsOn(true); }, SettingsUI::FpsKey, 1,
         [](Panel& p) {
             // Battery saving drives two display settings together: 30 frames with vSync off when
             // on, 60 frames with vSync on when off. The next case checks the way back.
             EXPECT_EQ(p.Display().targetFrameRate, 30);
             EXPECT_FALSE(p.Display().vSync);
         }},
        {"battery saving off", Platform::Android,
         [](Panel& p) {
             // The toggle starts off, so it is switched on first to make switching off a real
             // change.
             p.Toggle("Battery Saving").SetIsOn(true);
             p.Toggle("Battery Saving").SetIsOn(false);
         },
         SettingsUI::FpsKey, 0,
         [](Panel& p) {
             EXPECT_EQ(p.Display().targetFrameRate, 60);
             EXPECT_TRUE(p.Display().vSync);
         }},
        {"haptics off", Platform::Ios, [](Panel& p) { p.Toggle("Haptics").SetIsOn(false); },
         SettingsUI::HapticKey, 0, [](Panel& p) { EXPECT_FALSE(p.Display().hapticsEnabled); }},
        {"low quality off on desktop", Platform::Desktop,
         [](Panel& p) {
             // On first, then off, for the same reason: the row starts off because the panel was
             // built with the default of 0, before the marker 7 was stored.
             p.Toggle("Low Quality").SetIsOn(true);
             p.Toggle("Low Quality").SetIsOn(false);
         },
         SettingsUI::QualityKey, 0, [](Panel& p) { EXPECT_EQ(p.Display().qualityLevel, 0); }},
        {"low quality on on desktop", Platform::Desktop,
         [](Panel& p) { p.Toggle("Low Quality").SetIsOn(true); }, SettingsUI::QualityKey, 1,
         [](Panel& p) { EXPECT_EQ(p.Display().qualityLevel, 1); }},
        {"ui scale", Platform::Desktop, [](Panel& p) { p.Slider("UI Scale").SetValue(1.25f); },
         SettingsUI::UiScaleKey, 1.25f,
         [](Panel& p) { EXPECT_FLOAT_EQ(p.Display().uiScale, 1.25f); }},
        {"colour-blind colours on", Platform::Desktop,
         [](Panel& p) { p.Toggle("Colour-Blind Colours").SetIsOn(true); },
         SettingsUI::ColourBlindKey, 1,
         [](Panel& p) {
             // The palette is looked up through the runtime, so the menu can change it with no
             // board present.
             EXPECT_EQ(game::GameBoard::CurrentPalette(*p.rt),
                       game::GameBoard::Palette::ColourBlind);
         }},
        {"colour-blind colours off", Platform::Android,
         [](Panel& p) {
             p.Toggle("Colour-Blind Colours").SetIsOn(true);
             p.Toggle("Colour-Blind Colours").SetIsOn(false);
         },
         SettingsUI::ColourBlindKey, 0,
         [](Panel& p) {
             EXPECT_EQ(game::GameBoard::CurrentPalette(*p.rt), game::GameBoard::Palette::Standard);
         }},
        {"quality on a phone", Platform::Android,
         [](Panel& p) { p.Settings().QualityToggled(false); }, SettingsUI::QualityKey, -1,
         [](Panel& p) { EXPECT_EQ(p.Display().qualityLevel, 0) << "nothing at all"; }},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, so that no case starts from keys another one wrote.
        testsupport::TempDir dir;
        float before = 0.0f;
        {
            Panel p(c.platform, dir.path());
            // Full volume is the starting point for two cases: sound must bring it down to 0.8,
            // and music must leave it at 1.0.
            p.Audio().SetMasterVolume(1.0f);
            // A marker the phone's quality handler must leave alone.
            p.rt->Prefs().SetInt(SettingsUI::QualityKey, 7);
            // Saving here clears the dirty flag before the action. A handler that wrote without
            // saving would set it again, and the phone case, which writes nothing, finds the 7 on
            // disk.
            p.rt->Prefs().Save();
            // Used for the three float settings alone, to show that the action changed the value.
            // For the integer keys the result is not looked at.
            before = p.rt->Prefs().GetFloat(c.key, 0.0f);
            c.act(p);
            EXPECT_FALSE(p.rt->Prefs().Dirty()) << "saved at once";
            c.effect(p);
        }
        // What the handler wrote is on disk.
        engine::Runtime again(Quiet(dir.path()));
        const engine::PrefsStore& prefs = again.Prefs();
        // A negative expectation stands for "not written", so the marker 7 must still be there.
        if (c.written < 0.0f) {
            EXPECT_EQ(prefs.GetInt(c.key, -1), 7);
        } else if (std::string(c.key) == SettingsUI::SoundKey ||
                   std::string(c.key) == SettingsUI::MusicKey ||
                   std::string(c.key) == SettingsUI::UiScaleKey) {
            // Sound, music and UI scale are stored as floats and the rest as integers, so each
            // group is read with its own getter. The keys are compared as std::string because
            // comparing two char pointers would compare addresses.
            EXPECT_FLOAT_EQ(prefs.GetFloat(c.key, -1.0f), c.written);
            EXPECT_NE(before, c.written);
        } else {
            EXPECT_EQ(prefs.GetInt(c.key, -1), static_cast<int>(c.written));
        }
    }
}

// The component is destroyed and not its object, so the slider is still there to be moved.
// FlushDestroyed carries the destruction out before the move. A listener left behind would store
// 0.9 over the 0.5 written at creation, or run on a panel that is gone.
TEST(SettingsPanel, ADestroyedPanelNoLongerListensToItsControls) {
    Panel p(Platform::Desktop);
    engine::Slider& sound = p.Slider("Sound");
    p.Settings().Destroy();
    p.rt->FlushDestroyed();
    sound.SetValue(0.9f);
    EXPECT_FLOAT_EQ(p.rt->Prefs().GetFloat(SettingsUI::SoundKey, -1.0f), 0.5f);
}

TEST(SettingsPanel, SavedSettingsSurviveANewRuntimeAndApplySavedPutsThemAllIntoEffect) {
    testsupport::TempDir dir;
    {
        // The block ends the first runtime before the second opens the same directory. The values
        // differ from the defaults, so reading them back cannot be mistaken for a fresh install.
        Panel p(Platform::Android, dir.path());
        p.Slider("Sound").SetValue(0.7f);
        p.Slider("Music").SetValue(0.1f);
        p.Toggle("Battery Saving").SetIsOn(true);
        p.Toggle("Haptics").SetIsOn(false);
        p.Slider("UI Scale").SetValue(1.4f);
        p.Toggle("Colour-Blind Colours").SetIsOn(true);
    }
    Panel again(Platform::Android, dir.path());
    EXPECT_FLOAT_EQ(again.Slider("UI Scale").Value(), 1.4f);
    EXPECT_TRUE(again.Toggle("Colour-Blind Colours").IsOn());
    EXPECT_FLOAT_EQ(again.Slider("Sound").Value(), 0.7f);
    EXPECT_FLOAT_EQ(again.Slider("Music").Value(), 0.1f);
    EXPECT_TRUE(again.Toggle("Battery Saving").IsOn());
    EXPECT_FALSE(again.Toggle("Haptics").IsOn());

    // The second panel has only shown the values so far. ApplySaved is what carries them over to
    // the audio, the display and the palette, and it takes the runtime alone, with no need for a
    // panel.
    SettingsUI::ApplySaved(*again.rt);
    EXPECT_FLOAT_EQ(again.Audio().MasterVolume(), 0.7f);
    EXPECT_EQ(again.Display().targetFrameRate, 30);
    EXPECT_FALSE(again.Display().vSync);
    EXPECT_FALSE(again.Display().hapticsEnabled);
    EXPECT_EQ(again.Display().qualityLevel, 0) << "the written default is full quality";
    EXPECT_FLOAT_EQ(again.Display().uiScale, 1.4f);
    EXPECT_EQ(game::GameBoard::CurrentPalette(*again.rt), game::GameBoard::Palette::ColourBlind);
}

// The range runs from 0.75 to 1.5: a stored 9 becomes 1.5 and -3 becomes 0.75. A value of another
// type cannot be clamped and falls back to 1.0.
TEST(SettingsPanel, AStoredUiScaleOutsideItsRangeOrOfAnotherTypeIsBroughtBackOnLoad) {
    const struct {
        const char* name;
        std::function<void(engine::PrefsStore&)> store;
        float shown;
    } cases[] = {
        {"too large", [](engine::PrefsStore& p) { p.SetFloat(SettingsUI::UiScaleKey, 9.0f); },
         1.5f},
        {"too small", [](engine::PrefsStore& p) { p.SetFloat(SettingsUI::UiScaleKey, -3.0f); },
         0.75f},
        {"a word", [](engine::PrefsStore& p) { p.SetString(SettingsUI::UiScaleKey, "big"); }, 1.0f},
        {"in range", [](engine::PrefsStore& p) { p.SetFloat(SettingsUI::UiScaleKey, 0.8f); }, 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(Platform::Desktop, {}, c.store);
        // The scale is read by three routes, the static getter, the slider and ApplySaved, and
        // they must agree; otherwise the slider would show one size and the screen use another.
        EXPECT_FLOAT_EQ(SettingsUI::UiScale(p.rt->Prefs()), c.shown);
        EXPECT_FLOAT_EQ(p.Slider("UI Scale").Value(), c.shown);
        SettingsUI::ApplySaved(*p.rt);
        EXPECT_FLOAT_EQ(p.Display().uiScale, c.shown);
    }
}

// No panel is built here, so no defaults have been written to the preferences. The values checked
// must come from what ApplySaved assumes for an absent key.
TEST(SettingsPanel, ApplySavedOnAFreshInstallUsesTheAbsentValues) {
    engine::Runtime rt(Quiet());
    engine::AudioPlayer::Of(rt.Services()).SetMasterVolume(1.0f);
    auto& display = engine::DisplaySettings::Of(rt);
    // These values differ from the ones expected below, so a setting that ApplySaved skipped would
    // show. The reference stays valid for the later checks because ApplySaved changes the same
    // object.
    display = {30, false, 1, false};
    SettingsUI::ApplySaved(rt);
    EXPECT_FLOAT_EQ(engine::AudioPlayer::Of(rt.Services()).MasterVolume(), 0.5f);
    EXPECT_EQ(display.targetFrameRate, 60);
    EXPECT_TRUE(display.vSync);
    EXPECT_EQ(display.qualityLevel, 0);
    EXPECT_TRUE(display.hapticsEnabled);
    EXPECT_FLOAT_EQ(display.uiScale, 1.0f);
    EXPECT_EQ(game::GameBoard::CurrentPalette(rt), game::GameBoard::Palette::Standard);
}

// With the sound at 0.5 throughout, the music's target is half its own setting: 0.5 gives 0.25,
// and moving the slider to 1.0 gives 0.5. The target changes at once, while the volume heard takes
// time to get there, hence the six seconds before each reading.
TEST(SettingsPanel, OnAFreshInstallTheSoundIsHalfAndTheMusicHeadsForAQuarter) {
    Panel p(Platform::Desktop);
    EXPECT_FLOAT_EQ(SettingsUI::SoundVolume(p.rt->Prefs()), 0.5f);
    game::MusicState::Of(*p.rt).FadeIn = true;
    auto& music = game::MusicPlayer::Create(*p.rt, {});
    EXPECT_FLOAT_EQ(music.TargetVolume(), 0.25f);
    p.rt->RunFor(6.0);
    EXPECT_NEAR(p.Audio().MusicVolume(), 0.25f, 0.001f);
    // The music setting is read every frame: a move of the slider is heard.
    p.Slider("Music").SetValue(1.0f);
    EXPECT_FLOAT_EQ(music.TargetVolume(), 0.5f);
    p.rt->RunFor(6.0);
    EXPECT_NEAR(p.Audio().MusicVolume(), 0.5f, 0.001f);
}

}  // namespace
