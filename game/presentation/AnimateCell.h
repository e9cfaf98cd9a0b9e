#pragma once

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

namespace game {

class Cell;
class GameBoard;
class InputHandler;

// Pops a cell's highlight in and out. It sits on the highlight object and
// listens to the player's selection only while the cell is lit (or marked
// by an area preview), so a deselection or an aim lets every lit cell go
// and the aimed one plays its select animation first.
class AnimateCell : public engine::Component {
  public:
    static constexpr float Duration = 0.15f;
    // The child of the highlight object that carries the select animation.
    static constexpr const char* kSelectName = "Select";
    static constexpr const char* kSelectState = "SelectCell";
    static constexpr float kSelectSeconds = 0.4f;

    void Initialize(GameBoard& gBoard, Cell& c);

    // Called for a cell tinted by an area preview, which has no fade of its
    // own but must still let its marker go on deselection.
    void ListenForDeselect();
    void Deactivate();
    void DeactivateTrigger(Cell& triggeredCell);
    void FadeOut();

    bool FadeIn() const { return fadeIn; }
    // Restarts the fade from where the highlight stands now.
    void SetFadeIn(bool value);

    bool SelectAnimating() const { return selectAnimating; }
    bool Listening() const { return deselectSubscription_.Valid(); }
    engine::Animator* CellSelectAnimator() const { return cellSelectAnimator.Get(); }

  protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;

  private:
    InputHandler* Input();
    void Listen();
    void Unlisten();
    void SetHighlightState(int state);
    void EndSelect();

    engine::Ref<engine::Animator> cellSelectAnimator;
    engine::Ref<GameBoard> gameBoard;
    engine::Ref<Cell> cell;
    float step = 1.0f / Duration;
    engine::Vec3 startScale;
    engine::Vec3 endScale{1.0f, 1.0f, 1.0f};
    engine::SpriteRenderer* cellMaterial = nullptr;
    float initialAlpha = 0.0f;
    float currentTime = Duration;
    float currentAlpha = 0.0f;
    engine::Vec3 currentScale;
    engine::Color currentColor;
    bool selectAnimating = false;
    bool fadeIn = false;
    // The scale the fade has reached, before the select animation's pop.
    engine::Vec3 fadeScale_;

    engine::Ref<InputHandler> input_;
    engine::EventToken deselectSubscription_;
    engine::EventToken triggerSubscription_;
};

}  // namespace game
