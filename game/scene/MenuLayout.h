#pragma once

#include <algorithm>
#include <array>

#include "engine/math/Color.h"
#include "game/turn/MatchLayout.h"

// Where the main menu, its panels and the loading screen sit on the
// 1280 x 720 canvas. The renderer stretches the canvas to the window but
// sizes texts by the window's height, so on a squarer window (1024 x 768) a
// line is a third wider against its rect: every label here leaves at least
// that much room.
namespace game::menu_layout {

using engine::UiRect;
using layout::Align;
using layout::Kind;
using layout::StateLook;
using layout::TextStyle;

namespace palette {
using namespace layout::palette;
inline constexpr engine::Color BattleButton{0.78f, 0.30f, 0.14f, 1.0f};
inline constexpr engine::Color PrivateOn{0.55f, 0.15f, 0.85f, 1.0f};
inline constexpr engine::Color MenuButton{0.20f, 0.25f, 0.34f, 1.0f};
inline constexpr engine::Color ConfirmButton{0.16f, 0.46f, 0.32f, 1.0f};
inline constexpr engine::Color CancelButton{0.42f, 0.18f, 0.18f, 1.0f};
inline constexpr engine::Color CrownDark{0.32f, 0.33f, 0.40f, 1.0f};
inline constexpr engine::Color Badge{0.90f, 0.20f, 0.20f, 1.0f};
inline constexpr engine::Color BarTrack{0.14f, 0.16f, 0.22f, 1.0f};
inline constexpr engine::Color Experience{0.35f, 0.70f, 1.0f, 1.0f};
inline constexpr engine::Color Slider{0.35f, 0.70f, 1.0f, 1.0f};
inline constexpr engine::Color Toggle{0.30f, 0.62f, 0.95f, 1.0f};
// Barely there, but drawn: a fully clear widget is skipped and would not
// stop the pointer.
inline constexpr engine::Color Blocker{0.0f, 0.0f, 0.0f, 0.01f};
}  // namespace palette

inline constexpr UiRect kFullCanvas = layout::kFullCanvas;

inline constexpr TextStyle kTitleStyle{56, Align::Center, true, palette::Gold};
inline constexpr TextStyle kHeaderStyle{34, Align::Center, true};
inline constexpr TextStyle kBodyStyle{22, Align::Center, false};
inline constexpr TextStyle kLabelStyle{24, Align::Left, true};
inline constexpr TextStyle kBigButtonStyle{34, Align::Center, true};
inline constexpr TextStyle kButtonStyle{26, Align::Center, true};
inline constexpr TextStyle kStatusStyle{24, Align::Center, true};

// ---------------------------------------------------------------- main menu

inline constexpr UiRect kTitle{380, 180, 520, 80};
inline constexpr const char* kTitleText = "Tarnhollow";

// One column in the middle, the battle button first and largest.
inline constexpr UiRect kBattleButton{490, 268, 300, 84};
inline constexpr UiRect kCollectionButton{490, 368, 300, 64};
inline constexpr UiRect kTutorialButton{490, 448, 300, 64};
inline constexpr const char* kBattleText = "Battle";
inline constexpr const char* kCollectionText = "Collection";
inline constexpr const char* kTutorialText = "Tutorial";
// Left, under the prestige star: the private-match toggle, its password above it.
inline constexpr UiRect kPrivateToggle{16, 300, 180, 44};
inline constexpr UiRect kPasswordField{16, 248, 180, 44};
inline constexpr const char* kMakePrivateText = "Private";
inline constexpr const char* kMakePublicText = "Public";
// Bottom-left corner.
inline constexpr UiRect kSettingsButton{16, 648, 200, 56};
inline constexpr const char* kSettingsText = "Settings";

// Top-left: the player, the level under it, prestige beside it.
inline constexpr UiRect kPlayerInfo{16, 16, 384, 100};
inline constexpr UiRect kPlayerName{32, 20, 352, 44};
inline constexpr UiRect kPlayerElo{32, 66, 176, 40};
inline constexpr UiRect kPlayerRank{216, 66, 168, 40};
inline constexpr TextStyle kPlayerNameStyle{28, Align::Left, true};
inline constexpr TextStyle kPlayerEloStyle{20, Align::Left, false};
inline constexpr TextStyle kPlayerRankStyle{18, Align::Right, false, palette::Muted};

inline constexpr UiRect kExperienceBar{16, 124, 280, 40};
inline constexpr UiRect kExperienceFill{20, 128, 272, 32};
inline constexpr UiRect kLevelText{28, 124, 96, 40};
inline constexpr UiRect kExperienceText{124, 124, 164, 40};
inline constexpr TextStyle kLevelStyle{20, Align::Left, true};
inline constexpr TextStyle kExperienceStyle{18, Align::Right, false};

// The star with the prestige count beside it.
inline constexpr UiRect kPrestigeIcon{16, 176, 64, 64};
inline constexpr UiRect kPrestigeText{88, 176, 96, 64};
inline constexpr TextStyle kPrestigeStyle{32, Align::Left, true, palette::Gold};

// The skill book beside the bar, the badge on its corner; both with their
// middles inside the canvas's left third so that they keep to the left edge
// with the bar rather than to the middle.
inline constexpr UiRect kSkillButton{300, 120, 104, 48};
inline constexpr UiRect kSkillIcon{304, 128, 32, 32};
inline constexpr UiRect kSkillLabel{336, 120, 66, 48};
inline constexpr TextStyle kSkillLabelStyle{17, Align::Center, true};
inline constexpr const char* kSkillText = "Skills";
inline constexpr UiRect kSkillBadge{406, 134, 20, 20};
inline constexpr TextStyle kBadgeStyle{14, Align::Center, true};

// Top-right: the balances, the day's crowns under them.
// Room for seven digits a side on the squarest window.
inline constexpr UiRect kCurrencyPanel{856, 16, 408, 56};
inline constexpr UiRect kGoldIcon{866, 26, 36, 36};
inline constexpr UiRect kGoldText{906, 16, 150, 56};
inline constexpr UiRect kDustIcon{1062, 26, 36, 36};
inline constexpr UiRect kDustText{1102, 16, 156, 56};
// Under the crowns, for a moment after a gain.
inline constexpr UiRect kGoldUpText{1000, 184, 150, 32};
inline constexpr TextStyle kBalanceStyle{22, Align::Left, true};
inline constexpr TextStyle kGoldUpStyle{22, Align::Left, true, palette::Gold};

inline constexpr UiRect kDailyWins{856, 84, 408, 96};
inline constexpr UiRect kDailyWinsLabel{868, 86, 384, 32};
inline constexpr TextStyle kDailyWinsStyle{20, Align::Center, true, palette::Muted};
inline constexpr float kCrownTop = 122.0f;
inline constexpr float kCrownSize = 48.0f;
inline constexpr float kCrownGap = 24.0f;
inline constexpr const char* kDailyWinsText = "Daily Wins";
constexpr UiRect Crown(int k) {
    const float left = 1060.0f - 1.5f * kCrownSize - kCrownGap;
    return {left + static_cast<float>(k) * (kCrownSize + kCrownGap), kCrownTop, kCrownSize,
            kCrownSize};
}

// A narrower window cannot hold the top row (the player's block and the
// balances) or the bottom row (settings, the update notice and the
// signing-in line) side by side: the balances and the crowns drop below the
// prestige star, and the notice and the connecting line stack above the
// bottom corners, the column rising a little to make room for them.
inline constexpr engine::Widget::NarrowShift kBalancesNarrow{900.0f, 0.0f, 260.0f};
inline constexpr engine::Widget::NarrowShift kUpdateNoticeNarrow{1279.0f, 0.0f, -64.0f};
inline constexpr engine::Widget::NarrowShift kConnectingNarrow{1279.0f, 0.0f, -60.0f};
inline constexpr engine::Widget::NarrowShift kColumnNarrow{1279.0f, 0.0f, -20.0f};
// Stacked, the column (kept to the middle) must clear what dropped, notice
// of a gain included; a window too narrow for the row and too short for
// that draws the menu smaller until the row fits side by side.
inline constexpr float kMenuRowWidth = kBalancesNarrow.belowWidth;
inline constexpr float kStackBottom =
    std::max(kDailyWins.y + kDailyWins.height, kGoldUpText.y + kGoldUpText.height) +
    kBalancesNarrow.dy;
inline constexpr float kMenuStackedHeight =
    engine::kReferenceCanvasHeight +
    2.0f * (kStackBottom + 16.0f - (kBattleButton.y + kColumnNarrow.dy));

// Below the column while a connection is being made.
inline constexpr UiRect kConnectingIndicator{490, 556, 300, 48};
inline constexpr const char* kConnectingText = "Connecting...";
// Top middle, between the exit button and the opponent's panel of a match.
inline constexpr UiRect kWaitingPanel{440, 16, 360, 56};
inline constexpr TextStyle kWaitingStyle{20, Align::Center, true};
inline constexpr const char* kWaitingText = "Waiting for an opponent...";
// Bottom-right corner.
inline constexpr UiRect kSigningIn{1024, 660, 240, 44};
inline constexpr const char* kSigningInText = "Signing in...";

// Bottom middle, between the settings button and the signing-in line.
inline constexpr UiRect kUpdateNotice{300, 616, 640, 88};
inline constexpr UiRect kUpdateText{316, 616, 480, 88};
inline constexpr UiRect kUpdateClose{812, 632, 112, 56};
inline constexpr TextStyle kUpdateStyle{20, Align::Left, false};
inline constexpr const char* kUpdateTextValue = "A new version of Tarnhollow is available.";
inline constexpr const char* kCloseText = "Close";

// The menu slides off downwards for a match and back for the menu.
inline constexpr float kMenuSlideY = 760.0f;
inline constexpr std::array<StateLook, 3> kMainMenuLooks{{
    {"Idle", 0.0f, false, Kind::Rest},
    {"Down", 0.4f, false, Kind::SlideOut, 0.0f, kMenuSlideY},
    {"Up", 0.4f, false, Kind::SlideIn, 0.0f, kMenuSlideY},
}};
inline constexpr std::array<StateLook, 1> kOpenLooks{{
    {"Open", 0.25f, false, Kind::Pop},
}};

// ---------------------------------------------------------------- settings panel

inline constexpr UiRect kSettingsPanel{390, 110, 500, 520};
inline constexpr UiRect kSettingsHeader{390, 122, 500, 52};
inline constexpr const char* kSettingsHeaderText = "Settings";
inline constexpr UiRect kSoundLabel{430, 192, 140, 44};
inline constexpr UiRect kSoundSlider{590, 192, 260, 44};
inline constexpr UiRect kMusicLabel{430, 252, 140, 44};
inline constexpr UiRect kMusicSlider{590, 252, 260, 44};
inline constexpr UiRect kUiScaleLabel{430, 312, 140, 44};
inline constexpr UiRect kUiScaleSlider{590, 312, 260, 44};
inline constexpr UiRect kColourBlindRow{430, 372, 420, 44};
// The box is as wide as the row is high, which on a squarer window is
// wider against the canvas: the label starts well clear of it.
inline constexpr UiRect kColourBlindLabel{504, 372, 346, 44};
// Battery saving and low quality share one slot: a phone shows the first,
// a desktop the second, never both.
inline constexpr UiRect kBatteryRow{430, 432, 420, 44};
inline constexpr UiRect kBatteryLabel{504, 432, 346, 44};
inline constexpr UiRect kQualityRow = kBatteryRow;
inline constexpr UiRect kQualityLabel = kBatteryLabel;
inline constexpr UiRect kHapticRow{430, 492, 420, 44};
inline constexpr UiRect kHapticLabel{504, 492, 346, 44};
inline constexpr UiRect kSettingsClose{560, 558, 160, 56};
inline constexpr const char* kSoundText = "Sound";
inline constexpr const char* kMusicText = "Music";
inline constexpr const char* kBatteryText = "Battery Saving";
inline constexpr const char* kHapticText = "Haptics";
inline constexpr const char* kQualityText = "Low Quality";
inline constexpr const char* kUiScaleText = "UI Scale";
inline constexpr const char* kColourBlindText = "Colour-Blind Colours";

// ---------------------------------------------------------------- collection

// Top-left; the rest of the screen is game/scene/CollectionLayout.h.
inline constexpr UiRect kCollectionBack{16, 16, 140, 56};
inline constexpr const char* kBackText = "Back";

// ---------------------------------------------------------------- storage notice

inline constexpr UiRect kStorageNotice{290, 180, 700, 360};
inline constexpr UiRect kStorageText{320, 196, 640, 240};
inline constexpr UiRect kStorageButton{565, 460, 150, 56};
inline constexpr TextStyle kStorageStyle{21, Align::Center, false};
inline constexpr const char* kOkText = "OK";

// ---------------------------------------------------------------- confirmation prompt

// Tall enough to cover the menu's column behind it.
inline constexpr UiRect kPromptPanel{390, 220, 500, 300};
inline constexpr UiRect kPromptHeader{410, 236, 460, 64};
inline constexpr UiRect kPromptDescription{410, 302, 460, 96};
inline constexpr UiRect kPromptConfirm{430, 424, 200, 60};
inline constexpr UiRect kPromptCancel{650, 424, 200, 60};
inline constexpr TextStyle kPromptHeaderStyle{32, Align::Center, true};
inline constexpr const char* kConfirmText = "Confirm";
inline constexpr const char* kCancelText = "Cancel";

// ---------------------------------------------------------------- loading screen

inline constexpr UiRect kLoadingTitle{240, 210, 800, 110};
inline constexpr TextStyle kLoadingTitleStyle{72, Align::Center, true, palette::Gold};
inline constexpr UiRect kLoadingTrack{340, 380, 600, 32};
inline constexpr UiRect kLoadingBar{344, 384, 592, 24};
inline constexpr UiRect kLoadingStep{240, 428, 800, 44};
inline constexpr TextStyle kLoadingStepStyle{22, Align::Center, false, palette::Muted};

// Every rect above, for the layout check; names say which.
struct NamedRect {
    const char* name;
    UiRect rect;
};
inline constexpr std::array<NamedRect, 13> kMainMenuButtons{{
    {"Battle", kBattleButton},
    {"Private Match", kPrivateToggle},
    {"Password", kPasswordField},
    {"Collection", kCollectionButton},
    {"Tutorial", kTutorialButton},
    {"Settings", kSettingsButton},
    {"Player Info", kPlayerInfo},
    {"Experience Bar", kExperienceBar},
    {"Skills", kSkillButton},
    {"Prestige", kPrestigeIcon},
    {"Currency", kCurrencyPanel},
    {"Daily Wins", kDailyWins},
    {"Title", kTitle},
}};

}  // namespace game::menu_layout
