#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Event.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"

namespace engine {
class Animator;
class BoxCollider;
class SpriteRenderer;
}  // namespace engine

namespace game {

class AnimateCell;
class GameBoard;
class UnitEntity;

// Something an ability can be aimed at: a cell or a unit.
class ITransformId {
  public:
    virtual ~ITransformId() = default;
    virtual std::uint8_t TransformId() const = 0;
};

// One square of the board. The cell template's layout: child 0 "Active Cell"
// is the highlight (sprite and animator, inactive until highlighted), child 1
// "Area Indicator" the area-of-effect marker, child 2 "Falling Stone" and
// child 3 "Stone Warning" (both inactive); the root holds a 1 × 0.2 × 1 box
// collider on layer 8. The highlight carries its fade (AnimateCell); the
// highlight and the marker look as their animators' states say.
class Cell : public engine::Component, public ITransformId {
  public:
    // The highlight's sprite, and its look while it marks a unit.
    static constexpr const char* kHighlightSprite = "cell-highlight";
    static constexpr const char* kMarkedSprite = "cell-marked";
    // The look of the marker on a cell where a stone is about to fall.
    static constexpr engine::Color kStoneWarningColor{1.0f, 0.38f, 0.05f, 1.0f};

    void Initialize(GameBoard& board, std::uint8_t transformId);

    std::uint8_t TransformId() const override { return transformId_; }
    // The unit standing here: a radius-0.5 probe against the unit layer.
    UnitEntity* MyUnit() const;
    // Highlighted, not faded and not under a set-up stone.
    bool IsActionable() const;

    engine::SceneObject* ActiveCell() const { return activeCell_; }
    engine::Animator* HighLightAnimator() const { return highLightAnimator_; }
    engine::Animator* AreaAnimator() const { return areaAnimator_; }
    engine::SpriteRenderer* HighLightRenderer() const { return highLightRenderer_; }
    engine::SpriteRenderer* AreaIndicator() const { return areaIndicator_; }
    engine::SceneObject* FallingStone() const { return fallingStone_; }
    engine::SceneObject* StoneWarning() const { return stoneWarning_; }
    engine::BoxCollider* CellCollider() const { return cellCollider_; }
    GameBoard* Board() const { return board_; }
    AnimateCell* Feedback() const;

    engine::Color TargetColor{};
    bool Faded = true;

    // Builds the cell template's tree on a fresh root.
    static void BuildTemplate(engine::SceneObject& root);

  protected:
    void OnCreate() override;

  private:
    void ShowHighlightState(const std::string& state);
    void ShowAreaState(const std::string& state);

    GameBoard* board_ = nullptr;
    std::uint8_t transformId_ = 0;
    engine::SceneObject* activeCell_ = nullptr;
    engine::Animator* highLightAnimator_ = nullptr;
    engine::Animator* areaAnimator_ = nullptr;
    engine::SpriteRenderer* highLightRenderer_ = nullptr;
    engine::SpriteRenderer* areaIndicator_ = nullptr;
    engine::SceneObject* fallingStone_ = nullptr;
    engine::SceneObject* stoneWarning_ = nullptr;
    engine::BoxCollider* cellCollider_ = nullptr;
    engine::ScopedSubscription highlightLook_;
    engine::ScopedSubscription areaLook_;
};

}  // namespace game
