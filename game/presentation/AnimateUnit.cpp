/*
 * Rocks a selected unit's model from side to side while the root above it turns to a fixed yaw,
 * then settles when the selection ends. Selecting enables the component, OnEnable leads to
 * Activate, and Activate subscribes to the deselect and trigger events and starts the Swing and
 * RotateY routines. Both events end in Deactivate, which drops those subscriptions, stops the
 * routines and starts a short roll that disables the component when done. Initialize has to come
 * before enabling, since OnEnable does nothing without a board.
 */
#include "game/presentation/AnimateUnit.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/math/MathUtil.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimationBehaviour.h"
#include "game/turn/InputHandler.h"
#include "game/units/MathFunctions.h"
#include "game/units/UnitEntity.h"

namespace game {

void AnimateUnit::OnCreate() {
    const float rest = GetTransform().LocalEulerAngles().z;
    negativeZRotation = rest - RotationAmount;
    positiveZRotation = rest + RotationAmount;
    SetEnabled(false);
}

void AnimateUnit::Initialize(UnitEntity& u, GameBoard& gBoard) {
    unit_ = u.SelfRef<UnitEntity>();
    gameBoard = gBoard.SelfRef<GameBoard>();
    // Units are usually placed before the input exists; the input then
    // calls Listen itself.
    if (InputHandler* input = GetRuntime().FindComponent<InputHandler>()) {
        Listen(*input);
    }
}

void AnimateUnit::Listen(InputHandler& input) {
    // A repeated call for the same handler keeps the live subscription; another handler, or a
    // lapsed subscription, falls through and replaces it.
    if (input_.Get() == &input && selectSubscription_.Valid()) {
        return;
    }
    Unlisten();
    selectSubscription_.Unsubscribe();
    input_ = input.SelfRef<InputHandler>();
    selectSubscription_ = input.SelectUnitEvent().Subscribe([this](UnitEntity& selected) {
        if (&selected == unit_.Get()) {
            if (!Enabled()) {
                SetEnabled(true);
            } else if (!isAnimating) {
                // Picked again while settling: rock again.
                Activate();
            }
        } else if (isAnimating) {
            Deactivate();
        }
    });
}

void AnimateUnit::Unlisten() {
    deselectSubscription_.Unsubscribe();
    triggerSubscription_.Unsubscribe();
}

// The yaw goes to the parent and the roll to the model itself, so the two routines write to
// different transforms. A model without a parent takes both.
engine::Transform* AnimateUnit::Root() const {
    engine::Transform* parent = GetTransform().Parent();
    return parent != nullptr ? parent : &GetTransform();
}

void AnimateUnit::OnEnable() {
    if (gameBoard.Get() == nullptr) {
        return;
    }
    swing = true;
    Activate();
}

void AnimateUnit::Activate() {
    InputHandler* input = input_.Get();
    GameBoard* board = gameBoard.Get();
    if (input != nullptr) {
        Unlisten();
        deselectSubscription_ = input->DeselectEvent().Subscribe([this] { Deactivate(); });
        triggerSubscription_ =
            input->TriggerEvent().Subscribe([this](Cell& cell) { Deactivate(cell); });
    }
    isAnimating = true;
    // Also ends a settle in progress, whose last step would otherwise disable the component in the
    // middle of the new rocking.
    StopAllRoutines();
    swing = true;
    currentProcess = StartRoutine(Swing());
    startRotationZ = GetTransform().LocalEulerAngles();
    engine::Transform* root = Root();
    startRotationTurn = root->EulerAngles();
    const bool purple = board != nullptr && board->Side().MyTeam == UnitTeam::Purple;
    StartRoutine(AnimationBehaviour::RotateY(*root, purple ? kFaceCameraPurple : kFaceCameraYellow,
                                             kPeriod));
}

// One cycle takes about 1.25 seconds: 0.25 to the low limit, 0.5 across to the high one, 0.25 back
// to the starting roll and 0.25 at rest.
engine::Routine AnimateUnit::Swing() {
    if (isAnimating) {
        co_await engine::NextTick{};
    }
    while (Enabled()) {
        co_await RotateZ(negativeZRotation, kPeriod, false);
        co_await RotateZ(positiveZRotation, 2.0f * kPeriod, false);
        co_await RotateZ(startRotationZ.z, kPeriod, false);
        co_await engine::WaitSeconds{kPeriod};
    }
    currentProcess = {};
}

// Each step blends from the roll as it is now, so the steps compound and the model nears z sooner
// than the plain curve would bring it there.
engine::Routine AnimateUnit::RotateZ(float z, float duration, bool deactivate) {
    engine::Transform& model = GetTransform();
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += GetRuntime().Time().DeltaTime();
        const float p = SmootherStep(std::min(elapsed / duration, 1.0f));
        const engine::Vec3 current = model.LocalEulerAngles();
        // From wherever the roll is now, so a settle picks up mid-swing.
        model.SetLocalEulerAngles({current.x, current.y, engine::LerpAngle(current.z, z, p)});
        co_await engine::NextTick{};
    }
    if (deactivate) {
        currentProcess = {};
        SetEnabled(false);
    }
}

void AnimateUnit::Deactivate() {
    Unlisten();
    const bool active = isAnimating || Enabled();
    isAnimating = false;
    swing = false;
    // A unit that was never turned has no facing to go back to.
    if (destroy || !active) {
        deactivateFromCell = false;
        return;
    }
    StopAllRoutines();
    // Routines do not run on an inactive object, so the settle could not finish and disable the
    // component; it is done here instead.
    if (!Object().ActiveInHierarchy()) {
        SetEnabled(false);
        deactivateFromCell = false;
        return;
    }
    // After a trigger the root keeps its yaw; only a plain deselect turns it back to the stored
    // facing.
    if (!deactivateFromCell) {
        StartRoutine(AnimationBehaviour::RotateY(*Root(), startRotationTurn.y, kPeriod));
    }
    currentProcess = StartRoutine(RotateZ(0.0f, kSettleSeconds, true));
    deactivateFromCell = false;
}

void AnimateUnit::Deactivate(Cell& /*cell*/) {
    deactivateFromCell = true;
    Deactivate();
}

void AnimateUnit::OnDestroy() {
    // Set first, so that Deactivate drops the subscriptions and clears the flags but starts no
    // routine.
    destroy = true;
    Deactivate();
    selectSubscription_.Unsubscribe();
}

}  // namespace game
