#pragma once

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"

namespace game {

class Cell;
class GameBoard;
class InputHandler;
class UnitEntity;

// Turns a selected unit towards the player and rocks it gently until it is
// deselected or aimed. It sits on the unit's model (the root's first child)
// and stays disabled while the unit is not selected; only the selected unit
// listens for the deselection and the aim.
class AnimateUnit : public engine::Component {
  public:
    static constexpr float RotationAmount = 10.0f;
    static constexpr float kPeriod = 0.25f;
    // Facings (root yaw) that look at the camera, by the local side.
    static constexpr float kFaceCameraYellow = -135.0f;
    static constexpr float kFaceCameraPurple = 45.0f;
    static constexpr float kSettleSeconds = 0.15f;

    void Initialize(UnitEntity& u, GameBoard& gBoard);
    // Follows the selection of this input handler from now on.
    void Listen(InputHandler& input);

    void Activate();
    void Deactivate();
    void Deactivate(Cell& cell);

    bool IsAnimating() const { return isAnimating; }
    float NegativeZRotation() const { return negativeZRotation; }
    float PositiveZRotation() const { return positiveZRotation; }
    engine::Vec3 StartRotationTurn() const { return startRotationTurn; }

  protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDestroy() override;

  private:
    engine::Routine Swing();
    // Rolls the model to z degrees over duration; deactivate disables the
    // component once it is there.
    engine::Routine RotateZ(float z, float duration, bool deactivate);
    engine::Transform* Root() const;
    void Unlisten();

    engine::Ref<GameBoard> gameBoard;
    engine::Ref<UnitEntity> unit_;
    float negativeZRotation = -RotationAmount;
    float positiveZRotation = RotationAmount;
    engine::Vec3 startRotationZ;
    engine::Vec3 startRotationTurn;
    bool isAnimating = false;
    bool swing = false;
    engine::RoutineHandle currentProcess;
    bool destroy = false;
    bool deactivateFromCell = false;

    engine::Ref<InputHandler> input_;
    engine::EventToken selectSubscription_;
    engine::EventToken deselectSubscription_;
    engine::EventToken triggerSubscription_;
};

}  // namespace game
