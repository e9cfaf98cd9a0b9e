#pragma once

#include <string>

#include "engine/ui/Widget.h"

namespace game {

class OfflineMatch;

// Where the battle tutorial's displays sit on the 1280 x 720 canvas: its two
// texts stacked under the exit button, clear of the board's cells that the
// lesson uses, and the pointer that hangs over whatever it points at.
namespace tutorial_layout {
inline constexpr engine::UiRect kDescription{16, 124, 404, 72};
inline constexpr engine::UiRect kDescriptionText{28, 128, 380, 64};
inline constexpr engine::UiRect kSecondary{16, 204, 404, 64};
inline constexpr engine::UiRect kSecondaryText{28, 206, 380, 60};
// Far enough left to leave the canvas.
inline constexpr float kSlideX = -440.0f;
// The pointer's holder is centred on the target; the arrow fills its upper
// half, so its tip comes down to the target at any scale.
inline constexpr engine::UiRect kPointer{0, 0, 72, 168};
inline constexpr engine::UiRect kPointerArrow{0, 14, 72, 80};
inline constexpr int kPointerFontSize = 64;
}  // namespace tutorial_layout

// Object names.
inline constexpr const char* kBattleTutorialName = "Battle Tutorial";

// Gives a tutorial match that has just started its guide and its scripted
// opponent, with their displays over the match screens. tapText is the
// board's tap word ("Tap" or "Click").
void StartBattleTutorial(OfflineMatch& match, const std::string& tapText);

}  // namespace game
