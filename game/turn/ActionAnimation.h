#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/math/Vec3.h"
#include "game/presentation/AnimationBehaviour.h"

namespace game {

class AbilityEntity;
class UnitEntity;

// One planned action of one unit, or one projectile flight, and the timed
// sequence that shows it. The sequence raises the unit's action events at
// fixed points, which is when the ability's handlers take effect. The match
// object plays it once and waits while IsAnimating.
class ActionAnimation : public AnimationBehaviour {
  public:
    static constexpr float RotationDuration = 0.33f;
    static constexpr float MoveDuration = 0.31f;

    // An empty action has no host, the origin and false, and is never set up.
    ActionAnimation(engine::Component* host, engine::Vec3 targetPos, bool isMoving);
    ~ActionAnimation() override;

    // actionId is an AnimationType value other than None; anything else throws
    // std::out_of_range. Without a unit or a target nothing is prepared, and
    // the action never plays. A projectile, when given, is what flies instead
    // of the unit.
    void SetupAnimation(std::uint8_t actionId, game::UnitEntity* unitEntity,
                        engine::Transform* targetTransform, engine::Transform* projectileTransform,
                        int abilityIndex);
    // Starts the prepared sequence on the host; later calls do nothing.
    void PlayAnimation();

    // Null once the unit has been destroyed.
    game::UnitEntity* UnitEntity() const { return unit_.Get(); }
    // The unit's ability at the index given, or null when there is none.
    game::AbilityEntity* AbilityEntity() const { return ability_; }
    int ActionAnimationType() const { return actionAnimationType_; }
    engine::Transform* TargetTransform() const { return targetTransform_; }
    // The transform that moves: the unit's own, or the projectile's.
    engine::Transform* StartTransform() const { return startTransform_; }
    engine::Vec3 TargetPosition() const { return targetPosition_; }
    bool IsMoving() const { return isMoving_; }
    // The Purple unit a Yellow action brawls with.
    game::UnitEntity* UnitToBrawl() const { return unitToBrawl_; }
    void SetUnitToBrawl(game::UnitEntity* unit) { unitToBrawl_ = unit; }

  private:
    engine::Routine Play();
    engine::Routine Sequence();
    engine::Routine MoveSequence(bool teleport);
    engine::Routine LeapSequence();
    engine::Routine CastSequence(float tiltDuration);
    engine::Routine AttackSequence();
    engine::Routine ShootSequence();
    void SetAnimatorState(int state) const;
    engine::Transform* CurrentCellTransform() const;

    std::uint8_t actionId_ = 0;
    bool prepared_ = false;
    engine::Ref<game::UnitEntity> unit_;
    game::AbilityEntity* ability_ = nullptr;
    int actionAnimationType_ = 0;
    engine::Transform* targetTransform_ = nullptr;
    engine::Transform* startTransform_ = nullptr;
    engine::Transform* startCellTransform_ = nullptr;
    engine::Vec3 targetPosition_{};
    bool isMoving_ = false;
    game::UnitEntity* unitToBrawl_ = nullptr;
    engine::RoutineHandle currentProcess_;
    // Lets a sequence notice that a handler it raised destroyed this action.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace game
