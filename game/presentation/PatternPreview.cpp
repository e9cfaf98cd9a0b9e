/*
 * Builds a 7 by 7 grid of tinted squares once, then recolours the same squares for each pattern
 * shown. Build creates the object, its fades and its cells and leaves it inactive; ShowPreview
 * paints the cells and hands over to FadeIn, which switches the object on. Grid positions become
 * pattern squares through PatternRow and PatternColumn, so the painting loop never handles offsets
 * itself. The shown_ flag ties the two fades together: FadeOut acts only after a FadeIn.
 */
#include "game/presentation/PatternPreview.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiMotion.h"
#include "game/board/GameBoard.h"

namespace game {

namespace {
constexpr float kGapShare = 0.12f;
constexpr float kFadeSeconds = 0.2f;
// The unit's own square carries a dot, so the reach reads from the unit.
constexpr engine::Color kUnitDot{1.0f, 0.85f, 0.3f, 1.0f};
}  // namespace

PatternPreview& PatternPreview::Build(engine::Runtime& rt, engine::SceneObject& parent,
                                      engine::UiRect rect) {
    // Set inside the callback and dereferenced after it, so this relies on rt.Build running the
    // callback before it returns.
    PatternPreview* out = nullptr;
    rt.Build("Pattern Preview", &parent, [&](engine::SceneObject& root) {
        auto& preview = root.AddComponent<PatternPreview>();
        auto& group = root.AddComponent<engine::CanvasGroup>();
        group.SetBlocksRaycasts(false);
        auto& animator = root.AddComponent<engine::Animator>();
        animator.AddState("FadeIn");
        animator.AddState("FadeOut");
        auto& motion = root.AddComponent<engine::UiMotion>();
        motion.Set("FadeIn", {engine::UiMotion::Kind::FadeIn, kFadeSeconds});
        motion.Set("FadeOut", {engine::UiMotion::Kind::FadeOut, kFadeSeconds});
        preview.animator = &animator;
        preview.canvasGroup = &group;

        auto& grid = rt.CreateObject("Grid", &root);
        preview.gridParent = &grid;
        // The shorter side sets the grid, which is centred along the longer one. A 700 by 800 rect
        // gives side 700, pitch 100 and cell 88, so the first cell starts 6 in from the left and
        // 50 + 6 = 56 down.
        const float side = std::min(rect.width, rect.height);
        const float pitch = side / static_cast<float>(kSize);
        const float cell = pitch * (1.0f - kGapShare);
        const float left = rect.x + (rect.width - side) * 0.5f + (pitch - cell) * 0.5f;
        const float top = rect.y + (rect.height - side) * 0.5f + (pitch - cell) * 0.5f;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                auto& object = rt.CreateObject("Cell", &grid);
                auto& image = object.AddComponent<engine::Image>();
                image.SetRect({left + pitch * static_cast<float>(col),
                               top + pitch * static_cast<float>(row), cell, cell});
                image.SetColor(DefaultColor);
                image.SetRaycastTarget(false);
                // Cells are stored row by row: row 2, column 5 lands at 2 * 7 + 5 = 19. CellImage
                // must use the same formula.
                preview.cells_[static_cast<std::size_t>(row * kSize + col)] =
                    image.SelfRef<engine::Image>();
            }
        }
        const float dot = cell * 0.36f;
        auto& centre = rt.CreateObject("Unit", &root);
        auto& mark = centre.AddComponent<engine::Image>();
        // Grid cell (3, 3) is the middle of the seven. The second term centres the dot in it: a
        // cell of 88 has a dot of 31.68, inset by 28.16.
        mark.SetRect({left + pitch * 3.0f + (cell - dot) * 0.5f,
                      top + pitch * 3.0f + (cell - dot) * 0.5f, dot, dot});
        mark.SetColor(kUnitDot);
        mark.SetRaycastTarget(false);
        out = &preview;
    });
    out->Object().SetActive(false);
    return *out;
}

int PatternPreview::PatternColumn(int col) {
    // From the Yellow side the board's columns run right to left in pattern
    // order (pattern column 0 lies towards +z, which the camera shows on the
    // left): the grid's left column is the pattern's first reachable one.
    return kFirstColumn + col;
}

engine::Image* PatternPreview::CellImage(int row, int col) const {
    if (row < 0 || row >= kSize || col < 0 || col >= kSize) {
        return nullptr;
    }
    return cells_[static_cast<std::size_t>(row * kSize + col)].Get();
}

void PatternPreview::ShowPreview(const Pattern& actionableArea, ActionType actionType) {
    // None has to stay the last enumerator for this check to hold. It runs before any cell is
    // painted, so a throw leaves the preview as it was.
    if (static_cast<int>(actionType) > static_cast<int>(ActionType::None)) {
        throw std::invalid_argument("actionType is outside its enumeration");
    }
    // With None the marked squares get the same colour as the rest, so the grid shows no reach.
    const engine::Color marked = actionType == ActionType::None
                                     ? DefaultColor
                                     : GameBoard::ActionColor(GetRuntime(), actionType);
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            engine::Image* image = CellImage(row, col);
            if (image == nullptr) {
                continue;
            }
            const int patternRow = PatternRow(row);
            const int patternColumn = PatternColumn(col);
            const bool centre =
                patternRow == Pattern::kCenterRow && patternColumn == Pattern::kCenterColumn;
            const bool reach = actionableArea.At(patternRow, patternColumn) &&
                               !(centre && actionType == ActionType::Move);
            // Unmarked cells are written too, which wipes the pattern shown before.
            image->SetColor(reach ? marked : DefaultColor);
        }
    }
    FadeIn();
}

void PatternPreview::FadeIn() {
    Object().SetActive(true);
    shown_ = true;
    if (animator != nullptr) {
        animator->Play("FadeIn");
    }
}

void PatternPreview::FadeOut() {
    // A preview that was not shown, or is already fading out, does not start the animation again.
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (animator != nullptr) {
        animator->Play("FadeOut");
    }
}

}  // namespace game
