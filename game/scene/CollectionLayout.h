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
// The name has the cell's whole width, so that a long one keeps its size;
// the new mark sits under its end, beside the craft button.
constexpr UiRect CellName(UiRect c) {
    return Inside(c, 8, 6, c.width - 16, 22);
}
constexpr UiRect CellMark(UiRect c) {
    return Inside(c, c.width - 30, 30, 22, 22);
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

// ---------------------------------------------------------------- window shapes

// The screen's arrangement on a window of its shape. The wide one is the
// three columns above; a square or upright window cannot show them at a
// readable size, so it gets the grid's column with the army and the reach
// beside it (square) or under it (upright), laid out on an area of that
// shape's own size and drawn as large as the window lets it.
enum class Shape { Wide, Square, Upright };

struct Arrangement {
    Shape shape = Shape::Wide;
    // The area the arrangement is laid out on (canvas pixels), centred on the
    // canvas; unused by the wide one, which is the canvas itself.
    float areaWidth = engine::kReferenceCanvasWidth;
    float areaHeight = engine::kReferenceCanvasHeight;
    UiRect title = kTitle;
    // The grid's column moves as one: the grid, its masks and the unit panel.
    float columnDx = 0.0f;
    float columnDy = 0.0f;
    // How far the mask under the grid reaches: far enough to hide a model
    // scrolled half out, never over the army's models.
    float maskBelow = kMaskReach;
    UiRect army = kArmy;
    UiRect armyHeader = kArmyHeader;
    std::array<UiRect, 6> slots{SlotRect(1), SlotRect(2), SlotRect(3),
                                SlotRect(4), SlotRect(5), SlotRect(6)};
    UiRect reach = kReach;
    UiRect reachHeader = kReachHeader;
    float abilityTop = kAbilityTop;
    float abilityMiddle = kReachMiddle;
    UiRect preview = kPreview;
    UiRect legend = kLegend;
    UiRect guide = kGuide;
    UiRect guideText = kGuideText;
    UiRect guideSecond = kGuideSecond;
    TextStyle abilityLabelStyle = kAbilityLabelStyle;

    constexpr UiRect Moved(UiRect r) const {
        return {r.x + columnDx, r.y + columnDy, r.width, r.height};
    }
    constexpr UiRect Grid() const { return Moved(kGrid); }
    constexpr UiRect Cell(int index) const { return Moved(GridCell(index)); }
    constexpr UiRect AbilityButton(int k, int count) const {
        const UiRect wide = AbilityButtonRect(k, count);
        return {wide.x - kReachMiddle + abilityMiddle, abilityTop, wide.width, wide.height};
    }
};

// A window at most this wide for its height is laid out square or upright.
inline constexpr float kSquareAspect = 1.25f;
inline constexpr float kUprightAspect = 0.75f;

// Every text of the square and upright arrangements is at least this big.
inline constexpr int kSmallestFont = 14;

// From an area's own top-left corner to the canvas, the area centred on it.
constexpr UiRect OnArea(float areaWidth, float areaHeight, UiRect r) {
    return {r.x + (engine::kReferenceCanvasWidth - areaWidth) * 0.5f,
            r.y + (engine::kReferenceCanvasHeight - areaHeight) * 0.5f, r.width, r.height};
}

constexpr Arrangement SquareArrangement() {
    Arrangement a;
    a.shape = Shape::Square;
    a.areaWidth = 880.0f;
    a.areaHeight = 880.0f;
    const auto at = [&a](UiRect r) { return OnArea(a.areaWidth, a.areaHeight, r); };
    // Clear of the way back, which keeps the window's own scale.
    a.title = at({212, 16, 300, 56});
    const UiRect column = at({16, 108, kLeftColumn.width, kLeftColumn.height});
    a.columnDx = column.x - kLeftColumn.x;
    a.columnDy = column.y - kLeftColumn.y;
    a.maskBelow = kInfo.y + kInfo.height - (kGrid.y + kGrid.height);
    a.army = at({452, 88, 412, 330});
    a.armyHeader = at({468, 94, 380, 36});
    for (int k = 0; k < 6; ++k) {
        a.slots[static_cast<std::size_t>(k)] =
            at({468.0f + 130.0f * static_cast<float>(k % 3),
                136.0f + 142.0f * static_cast<float>(k / 3), 120.0f, 136.0f});
    }
    a.reach = at({452, 424, 412, 376});
    a.reachHeader = at({464, 430, 388, 32});
    a.abilityTop = at({0, 468, 0, 0}).y;
    a.abilityMiddle = at({658, 0, 0, 0}).x;
    a.preview = at({470, 554, 236, 236});
    a.legend = at({716, 554, 136, 236});
    a.guide = at({16, 808, 848, 64});
    a.guideText = at({22, 810, 836, 32});
    a.guideSecond = at({22, 842, 836, 28});
    a.abilityLabelStyle.fontSize = kSmallestFont;
    return a;
}

constexpr Arrangement UprightArrangement() {
    Arrangement a;
    a.shape = Shape::Upright;
    a.areaWidth = 720.0f;
    a.areaHeight = 1280.0f;
    const auto at = [&a](UiRect r) { return OnArea(a.areaWidth, a.areaHeight, r); };
    a.title = at(kTitle);
    // Centred across, under the title and the balances.
    const UiRect column = at({150, 148, kLeftColumn.width, kLeftColumn.height});
    a.columnDx = column.x - kLeftColumn.x;
    a.columnDy = column.y - kLeftColumn.y;
    a.maskBelow = kInfo.y + kInfo.height - (kGrid.y + kGrid.height);
    a.army = at({16, 776, 688, 236});
    a.armyHeader = at({16, 776, 688, 34});
    for (int k = 0; k < 6; ++k) {
        a.slots[static_cast<std::size_t>(k)] =
            at({16.0f + 116.0f * static_cast<float>(k), 816.0f, 108.0f, 188.0f});
    }
    a.reach = at({16, 1016, 688, 196});
    a.reachHeader = at({24, 1020, 368, 30});
    a.abilityTop = at({0, 1054, 0, 0}).y;
    a.abilityMiddle = at({208, 0, 0, 0}).x;
    a.preview = at({460, 1022, 184, 184});
    a.legend = at({24, 1136, 368, 72});
    a.guide = at({16, 1218, 688, 56});
    a.guideText = at({22, 1220, 676, 28});
    a.guideSecond = at({22, 1248, 676, 24});
    a.abilityLabelStyle.fontSize = kSmallestFont;
    return a;
}

// The arrangement for a window of this size.
constexpr Arrangement ArrangementFor(float windowWidth, float windowHeight) {
    const float aspect = windowHeight > 0.0f ? windowWidth / windowHeight : 1.0f;
    if (aspect >= kSquareAspect) {
        return Arrangement{};
    }
    return aspect > kUprightAspect ? SquareArrangement() : UprightArrangement();
}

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
// A unit not owned yet: its name greyed, its model darkened towards the
// panel by the tint's alpha (less while it is selected, so it reads).
inline constexpr engine::Color UnownedName{0.50f, 0.52f, 0.58f, 1.0f};
inline constexpr engine::Color UnownedModel{0.09f, 0.10f, 0.14f, 0.62f};
inline constexpr engine::Color UnownedModelSelected{0.09f, 0.10f, 0.14f, 0.38f};
inline constexpr engine::Color CraftButton{0.30f, 0.16f, 0.42f, 1.0f};
inline constexpr engine::Color Mask{0.09f, 0.10f, 0.14f, 1.0f};
inline constexpr engine::Color Panel{0.09f, 0.10f, 0.14f, 1.0f};
inline constexpr engine::Color Plinth{0.30f, 0.31f, 0.36f, 1.0f};
}  // namespace palette

}  // namespace game::collection_layout
