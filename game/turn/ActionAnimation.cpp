/*
 * Plays one planned action as a timed coroutine: the mover turns toward its target, then a
 * sequence picked by id moves, leaps, casts, strikes or shoots, with the unit's events raised at
 * set points. SetupAnimation has to come first, since it stores the transforms and sets prepared_,
 * which PlayAnimation uses up. Events run in the order start, to-target, the sequence's own, then
 * complete. A handler may destroy the action, so each routine keeps a weak copy of alive_ in its
 * own frame and stops once that has expired.
 */
#include "game/turn/ActionAnimation.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "game/board/Cell.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Ids 0 to 6 pass SetupAnimation, one for each playing case of the switch in Sequence. A new
// sequence needs both changed.
constexpr std::uint8_t kSequenceCount = 7;

// Values of the attack animator's "State".
constexpr int kIdleState = 0;
constexpr int kMeleeState = 1;
constexpr int kCastState = 2;
constexpr int kShootState = 3;

constexpr float kLeapHeight = 5.0f;
// Up and down take 0.155 each, together 0.31, which is the MoveDuration of the sideways move run
// alongside. Change one without the other and the leap lands before or after it arrives.
constexpr float kLeapHalfDuration = 0.155f;
constexpr float kCastTilt = -15.0f;
// The end event falls between the two tilts, so a cast takes effect 0.325 seconds in and lasts
// 0.65; a quick cast takes effect at 0.225 and lasts 0.45.
constexpr float kCastTiltDuration = 0.325f;
constexpr float kQuickCastTiltDuration = 0.225f;
constexpr float kStepBackDistance = -0.33f;
constexpr float kStepBackDuration = 0.275f;
constexpr float kLungeDuration = 0.1375f;
constexpr float kShotReturnDuration = 0.275f;
constexpr double kShootDelay = 0.2;
// Counted from the end of the shoot delay, so the show event comes 0.2 + 0.33 = 0.53 seconds into
// the sequence.
constexpr double kShowDelay = 0.33;

using Raiser = void (UnitEntity::*)();

// Raises one of the unit's events. False when a handler destroyed the action,
// which its sequence must then not touch again.
bool Raise(const engine::Ref<UnitEntity> unit, Raiser raise, const std::weak_ptr<int>& alive) {
    // A destroyed unit raises nothing but does not end the sequence; only the loss of the action
    // does.
    if (UnitEntity* entity = unit.Get()) {
        (entity->*raise)();
    }
    return !alive.expired();
}

}  // namespace

ActionAnimation::ActionAnimation(engine::Component* host, engine::Vec3 targetPos, bool isMoving)
    : AnimationBehaviour(host), targetPosition_(targetPos), isMoving_(isMoving) {}

ActionAnimation::~ActionAnimation() {
    // The sequence and its moves point back at this object; the base stops
    // a parallel move.
    currentProcess_.Stop();
}

void ActionAnimation::SetupAnimation(std::uint8_t actionId, game::UnitEntity* unitEntity,
                                     engine::Transform* targetTransform,
                                     engine::Transform* projectileTransform, int abilityIndex) {
    // Checked before anything is stored, so a bad id throws even without a unit and leaves an
    // earlier setup as it was.
    if (actionId >= kSequenceCount) {
        throw std::out_of_range("actionId " + std::to_string(actionId) +
                                " names none of the seven sequences");
    }
    if (unitEntity == nullptr) {
        return;
    }
    actionId_ = actionId;
    unit_ = unitEntity->SelfRef<game::UnitEntity>();
    targetTransform_ = targetTransform;
    startTransform_ =
        projectileTransform != nullptr ? projectileTransform : &unitEntity->GetTransform();
    actionAnimationType_ = actionId;
    const auto& abilities = unitEntity->Abilities();
    // The sign is tested before the cast; -1 would otherwise turn into a huge index. An index
    // outside the list gives no ability, and the action still plays.
    ability_ = abilityIndex >= 0 && static_cast<std::size_t>(abilityIndex) < abilities.size()
                   ? abilities[static_cast<std::size_t>(abilityIndex)]
                   : nullptr;
    // Play dereferences both transforms without a check and relies on this flag: the start
    // transform is set above, so only the target can be missing.
    prepared_ = targetTransform != nullptr;
}

void ActionAnimation::PlayAnimation() {
    if (!prepared_) {
        return;
    }
    // Cleared before the start, so a handler that calls PlayAnimation again during the first event
    // does not start a second run.
    prepared_ = false;
    // The sequence raises its first event before StartOnHost returns, and a
    // handler of it may destroy this action.
    const std::weak_ptr<int> alive = alive_;
    // Held in a local because the member may be gone by the time the call returns.
    engine::RoutineHandle handle = StartOnHost(Play());
    if (!alive.expired()) {
        currentProcess_ = std::move(handle);
    }
}

engine::Routine ActionAnimation::Play() {
    const std::weak_ptr<int> alive = alive_;
    if (isAnimating) {
        co_await engine::NextTick{};
    }
    isAnimating = true;
    if (!Raise(unit_, &UnitEntity::InvokeUnitStartAction, alive)) {
        co_return;
    }
    co_await Rotate(*startTransform_, *targetTransform_, RotationDuration, false);
    if (!Raise(unit_, &UnitEntity::InvokeToTargetStartAction, alive)) {
        co_return;
    }
    co_await Sequence();
    // The sequence may have returned because its handler destroyed this action. The token is
    // therefore tested before unit_, a member, is read.
    if (alive.expired() || !Raise(unit_, &UnitEntity::InvokeUnitCompleteAction, alive)) {
        co_return;
    }
    // Cleared after the complete event, so handlers of that event still see the action as
    // animating.
    isAnimating = false;
    currentProcess_ = {};
}

engine::Routine ActionAnimation::Sequence() {
    switch (static_cast<AnimationType>(actionId_)) {
        case AnimationType::Move:
            return MoveSequence(false);
        case AnimationType::Leap:
            return LeapSequence();
        case AnimationType::Teleport:
            return MoveSequence(true);
        case AnimationType::Cast:
            return CastSequence(kCastTiltDuration);
        case AnimationType::Attack:
            return AttackSequence();
        case AnimationType::Shoot:
            return ShootSequence();
        case AnimationType::QuickCast:
            return CastSequence(kQuickCastTiltDuration);
        case AnimationType::None:
            break;
    }
    // None has no sequence and yields an empty routine.
    return {};
}

engine::Routine ActionAnimation::MoveSequence(bool teleport) {
    const std::weak_ptr<int> alive = alive_;
    co_await Move(*startTransform_, *targetTransform_, MoveDuration, teleport);
    // The result can be ignored, as nothing of this action is touched afterwards.
    Raise(unit_, &UnitEntity::InvokeUnitEndAction, alive);
}

engine::Routine ActionAnimation::LeapSequence() {
    const std::weak_ptr<int> alive = alive_;
    engine::Transform& start = *startTransform_;
    // Read before either leap changes it. A unit starting at 0.2 rises to 5.0 and comes back down
    // to 0.2, whatever the target's height.
    const float height = start.Position().y;
    // Move steers x and z while the two leaps own the height.
    nestedProcess = StartOnHost(Move(start, *targetTransform_, MoveDuration, false));
    co_await Leap(start, kLeapHeight, kLeapHalfDuration);
    co_await Leap(start, height, kLeapHalfDuration);
    if (!Raise(unit_, &UnitEntity::InvokeUnitEndAction, alive)) {
        co_return;
    }
    // Dropped only once the action is known to have survived the event, since this is a member.
    nestedProcess = {};
}

engine::Routine ActionAnimation::CastSequence(float tiltDuration) {
    const std::weak_ptr<int> alive = alive_;
    SetAnimatorState(kCastState);
    co_await RotateX(*startTransform_, kCastTilt, tiltDuration);
    if (!Raise(unit_, &UnitEntity::InvokeUnitEndAction, alive)) {
        co_return;
    }
    co_await RotateX(*startTransform_, 0.0f, tiltDuration);
    SetAnimatorState(kIdleState);
}

engine::Routine ActionAnimation::AttackSequence() {
    const std::weak_ptr<int> alive = alive_;
    SetAnimatorState(kMeleeState);
    // Taken before the blow, so the unit returns to the cell it attacked from even if a handler of
    // the end event changes its cell.
    startCellTransform_ = CurrentCellTransform();
    co_await Shift(*startTransform_, *targetTransform_, kStepBackDuration, kStepBackDistance,
                   false);
    co_await Attack(*startTransform_, *targetTransform_, kLungeDuration);
    // The blow lands after the step back and the lunge, 0.275 + 0.1375 = 0.4125 seconds into the
    // sequence.
    if (!Raise(unit_, &UnitEntity::InvokeUnitEndAction, alive)) {
        co_return;
    }
    if (startCellTransform_ != nullptr) {
        co_await Shift(*startTransform_, *startCellTransform_, kLungeDuration, 1.0f, true);
    }
    SetAnimatorState(kIdleState);
}

// Unlike the other sequences, this one raises no end event: the shoot and show events take its
// place, and the recoil follows both.
engine::Routine ActionAnimation::ShootSequence() {
    const std::weak_ptr<int> alive = alive_;
    SetAnimatorState(kShootState);
    co_await engine::WaitSeconds{kShootDelay};
    if (!Raise(unit_, &UnitEntity::InvokeUnitShootAction, alive)) {
        co_return;
    }
    co_await engine::WaitSeconds{kShowDelay};
    if (!Raise(unit_, &UnitEntity::InvokeUnitShowAction, alive)) {
        co_return;
    }
    // Read after both events, so the recoil returns to the cell the unit stands on by then.
    startCellTransform_ = CurrentCellTransform();
    co_await Shift(*startTransform_, *targetTransform_, kStepBackDuration, kStepBackDistance,
                   false);
    if (startCellTransform_ != nullptr) {
        co_await Shift(*startTransform_, *startCellTransform_, kShotReturnDuration, -1.0f, true);
    }
    SetAnimatorState(kIdleState);
}

// Does nothing without a unit or an attack animator, so the sequences call it unchecked.
void ActionAnimation::SetAnimatorState(int state) const {
    if (game::UnitEntity* unit = unit_.Get()) {
        if (engine::Animator* animator = unit->AttackAnimator()) {
            animator->SetInteger(engine::Animator::kStateParameter, state);
        }
    }
}

engine::Transform* ActionAnimation::CurrentCellTransform() const {
    game::UnitEntity* unit = unit_.Get();
    Cell* cell = unit != nullptr ? unit->MyCell() : nullptr;
    if (cell == nullptr) {
        // Caught between cells, the unit has nowhere to step back to and
        // stays where the blow left it.
        if (unit != nullptr) {
            unit->GetRuntime().Logger().Warning("'" + unit->Object().Name() +
                                                "' stands on no cell to return to");
        }
        return nullptr;
    }
    return &cell->GetTransform();
}

}  // namespace game
