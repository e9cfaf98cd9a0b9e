#pragma once

#include <array>

#include "engine/math/Color.h"
#include "engine/ui/Widget.h"
#include "game/scene/MenuLayout.h"

// Where the collection screen sits on the 1280 x 720 canvas. Three columns:
// the unit grid with the selected unit's text under it, the army, and the
// ability buttons with the reach preview. The grid and the army show 3D
// models drawn under the interface, so nothing opaque lies over their cells.
namespace game::collection_layout {

using engine::UiRect;
using layout::TextStyle;
using Align = engine::Text::Alignment;

inline constexpr UiRect kTitle{172, 16, 300, 56};
inline constexpr TextStyle kTitleStyle{34, Align::Left, true, layout::palette::Gold};
inline constexpr const char* kTitleText = "Collection";

// ---------------------------------------------------------------- grid

inline constexpr UiRect kLeftColumn{16, 88, 420, 616};
inline constexpr UiRect kGrid{16, 88, 420, 380};
inline constexpr int kColumns = 3;
inline constexpr float kCellWidth = 140.0f;
inline constexpr float kCellHeight = 160.0f;
// How far the masks around the grid reach: past any window edge.
inline constexpr float kMaskReach = 2000.0f;
constexpr UiRect GridCell(int index) {
    const int col = index % kColumns;
    const int row = index / kColumns;
    return {kGrid.x + kCellWidth * static_cast<float>(col),
            kGrid.y + kCellHeight * static_cast<float>(row), kCellWidth, kCellHeight};
}
constexpr UiRect Inside(UiRect cell, float x, float y, float width, float height) {
    return {cell.x + x, cell.y + y, width, height};
}
// Inside a cell: the plate, the name, the new mark, the count and tier, the
// craft button (under the name, above the model it crafts, not over it), and
// where the model's feet stand (share of the cell height).
constexpr UiRect CellPlate(UiRect c) {
    return Inside(c, 4, 4, c.width - 8, c.height - 8);
}
constexpr UiRect CellName(UiRect c) {
    return Inside(c, 10, 6, c.width - 44, 22);
}
constexpr UiRect CellMark(UiRect c) {
    return Inside(c, c.width - 32, 8, 22, 22);
}
constexpr UiRect CellCount(UiRect c) {
    return Inside(c, 10, c.height - 32, 60, 24);
}
constexpr UiRect CellTier(UiRect c) {
    return Inside(c, c.width - 76, c.height - 32, 66, 24);
}
constexpr UiRect CellCraft(UiRect c) {
    return Inside(c, 30, 28, c.width - 60, 26);
}
inline constexpr float kGridFeet = 0.76f;
inline constexpr float kGridModelHeight = 0.5f;
inline constexpr TextStyle kCellNameStyle{15, Align::Left, true};
inline constexpr TextStyle kCountStyle{18, Align::Left, true};
inline constexpr TextStyle kTierStyle{14, Align::Right, true, layout::palette::Muted};
inline constexpr TextStyle kMarkStyle{16, Align::Center, true};
inline constexpr TextStyle kCraftStyle{17, Align::Center, true};
inline constexpr const char* kCraftWord = "Craft";

// ---------------------------------------------------------------- selected unit

inline constexpr UiRect kInfo{16, 480, 420, 224};
inline constexpr UiRect kNameText{32, 488, 300, 40};
inline constexpr UiRect kHealthPanel{340, 490, 84, 36};
inline constexpr UiRect kHeart{346, 494, 28, 28};
inline constexpr UiRect kHealthText{378, 490, 44, 36};
inline constexpr UiRect kDescription{32, 530, 388, 118};
inline constexpr UiRect kSecondLine{32, 650, 388, 48};
inline constexpr TextStyle kNameStyle{26, Align::Left, true, layout::palette::Gold};
inline constexpr TextStyle kHealthStyle{22, Align::Left, true};
inline constexpr TextStyle kDescriptionStyle{18, Align::Left, false};
inline constexpr TextStyle kSecondLineStyle{17, Align::Left, false, layout::palette::Muted};

inline constexpr const char* kDefaultTitle = "Build Your Army";
inline constexpr const char* kDefaultDescription = "Select a unit from Collection.";
inline constexpr const char* kDefaultSecondLine = "Select a matching color in Army.";

// ---------------------------------------------------------------- army

inline constexpr UiRect kArmy{452, 88, 404, 616};
inline constexpr UiRect kArmyHeader{468, 94, 372, 36};
inline constexpr TextStyle kArmyHeaderStyle{24, Align::Center, true};
inline constexpr const char* kArmyText = "Army";
// Pawns on the upper row (slots 1 to 3); Knight, King, Knight under them.
constexpr UiRect SlotRect(int slot) {
    const int k = slot - 1;
    const int col = k % 3;
    const int row = k / 3;
    return {468.0f + 126.0f * static_cast<float>(col), 138.0f + 282.0f * static_cast<float>(row),
            120.0f, 270.0f};
}
constexpr UiRect SlotLabel(UiRect s) {
    return {s.x + 4, s.y + s.height - 36, s.width - 8, 32};
}
inline constexpr float kSlotFeet = 0.78f;
// The King stands a little taller than the Knights, and they than the Pawns.
inline constexpr float kKingHeight = 0.62f;
inline constexpr float kKnightHeight = 0.56f;
inline constexpr float kPawnHeight = 0.52f;
inline constexpr TextStyle kSlotLabelStyle{17, Align::Center, true};

// ---------------------------------------------------------------- abilities and reach

inline constexpr UiRect kReach{872, 88, 392, 616};
inline constexpr UiRect kReachHeader{884, 94, 368, 36};
inline constexpr TextStyle kReachHeaderStyle{24, Align::Center, true};
inline constexpr const char* kReachText = "Reach";
inline constexpr float kAbilityTop = 138.0f;
inline constexpr float kAbilityWidth = 86.0f;
inline constexpr float kAbilityHeight = 78.0f;
inline constexpr float kAbilityGap = 8.0f;
inline constexpr float kReachMiddle = kReach.x + kReach.width * 0.5f;
// The unit's own button first, then one per ability, centred as a row.
constexpr UiRect AbilityButtonRect(int k, int count) {
    const float row =
        static_cast<float>(count) * kAbilityWidth + static_cast<float>(count - 1) * kAbilityGap;
    return {kReachMiddle - row * 0.5f + static_cast<float>(k) * (kAbilityWidth + kAbilityGap),
            kAbilityTop, kAbilityWidth, kAbilityHeight};
}
constexpr UiRect AbilityIcon(UiRect b) {
    return {b.x + (b.width - 32) * 0.5f, b.y + 6, 32, 32};
}
constexpr UiRect AbilityLabel(UiRect b) {
    return {b.x + 3, b.y + 40, b.width - 6, b.height - 42};
}
inline constexpr TextStyle kAbilityLabelStyle{13, Align::Center, true};
inline constexpr const char* kUnitButtonText = "Unit";
inline constexpr UiRect kPreview{902, 240, 332, 332};
inline constexpr UiRect kLegend{884, 586, 368, 110};
inline constexpr TextStyle kLegendStyle{16, Align::Center, false, layout::palette::Muted};
inline constexpr const char* kLegendText =
    "The unit stands on the dot; forward is up. Coloured squares are what it can reach.";

// ---------------------------------------------------------------- guidance

// Between the title and the balances.
inline constexpr UiRect kGuide{352, 8, 496, 72};
inline constexpr UiRect kGuideText{358, 10, 484, 38};
inline constexpr UiRect kGuideSecond{358, 46, 484, 30};
inline constexpr TextStyle kGuideStyle{17, Align::Center, true};
inline constexpr TextStyle kGuideSecondStyle{15, Align::Center, false, layout::palette::Muted};
inline constexpr float kArrowSize = 34.0f;
inline constexpr TextStyle kArrowStyle{30, Align::Center, true, layout::palette::Gold};

// ---------------------------------------------------------------- colours

namespace palette {
// The Pawn's green is the one the guidance names.
inline constexpr engine::Color Pawn{0.259f, 0.827f, 0.169f, 1.0f};
inline constexpr engine::Color Knight{0.23f, 0.55f, 0.95f, 1.0f};
inline constexpr engine::Color King{0.95f, 0.66f, 0.18f, 1.0f};
inline constexpr engine::Color Plate{1.0f, 1.0f, 1.0f, 0.06f};
inline constexpr engine::Color Selected{1.0f, 0.85f, 0.3f, 0.22f};
inline constexpr engine::Color Mark{0.9f, 0.2f, 0.2f, 1.0f};
inline constexpr engine::Color Missing{0.95f, 0.25f, 0.25f, 1.0f};
inline constexpr engine::Color CraftButton{0.30f, 0.16f, 0.42f, 1.0f};
inline constexpr engine::Color Mask{0.09f, 0.10f, 0.14f, 1.0f};
inline constexpr engine::Color Panel{0.09f, 0.10f, 0.14f, 1.0f};
inline constexpr engine::Color Plinth{0.30f, 0.31f, 0.36f, 1.0f};
}  // namespace palette

}  // namespace game::collection_layout
