#pragma once

#include <array>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "engine/ui/Widget.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Animator;
class CanvasGroup;
class Image;
}  // namespace engine

namespace game {

// The 7 × 7 reach preview of the collection screen: the squares of a pattern
// that a unit standing in the middle of the board could reach, coloured by
// the action type, laid out as the player sees the board from the Yellow
// side (forward up).
class PatternPreview : public engine::Component {
  public:
    static constexpr int kSize = 7;
    static constexpr engine::Color DefaultColor{1.0f, 1.0f, 1.0f, 0.2f};
    // Pattern rows 4 to 10 and columns 1 to 7 are the squares a unit in the
    // middle of the board can reach.
    static constexpr int kFirstRow = 4;
    static constexpr int kFirstColumn = 1;

    // Builds the grid of cells inside rect (square cells, centred) on a new
    // object under parent, with its fades; hidden until shown.
    static PatternPreview& Build(engine::Runtime& rt, engine::SceneObject& parent,
                                 engine::UiRect rect);

    // Shows the preview with the pattern's marked squares in the action's
    // colour. The centre is the unit's own square: a Move never lands there,
    // so it is not marked for one. Throws std::invalid_argument naming
    // "actionType" for a value outside the enumeration.
    void ShowPreview(const Pattern& actionableArea, ActionType actionType);
    void FadeIn();
    void FadeOut();
    bool Shown() const { return shown_; }

    // Cell (row, col) of the grid, row 0 at the top; null outside it.
    engine::Image* CellImage(int row, int col) const;
    // The pattern square shown at grid cell (row, col).
    static int PatternRow(int row) { return kFirstRow + row; }
    static int PatternColumn(int col);

    engine::SceneObject* gridParent = nullptr;
    engine::Animator* animator = nullptr;
    engine::CanvasGroup* canvasGroup = nullptr;

  private:
    std::array<engine::Ref<engine::Image>, kSize * kSize> cells_{};
    bool shown_ = false;
};

}  // namespace game
