#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "game/units/ContentTypes.h"

namespace game {

class AbilityEntity;
class EffectsPlayer;
class GameBoard;
class ShowActionableArea;
class StatusEffect;
class UnitEntity;

// Decides which units an arriving effect reaches. Hits are judged over a
// short window rather than at the instant of arrival, so units still moving
// into or out of a cell count by where they are when it closes (or, for areas
// and lines, by whether they were inside at any physics step of it).
class AbilityModifier : public engine::Component {
  public:
    static constexpr double HitCheckDuration = 0.2;

    // projectileTransform is null for instant delivery. A target id the
    // board never issued is logged and ignored.
    virtual void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId,
                         engine::Transform* projectileTransform) = 0;

    bool WindowRunning() const { return currentProcess_.IsRunning(); }

    // Parts set on the ability entity's template.
    StatusEffect* statusEffect = nullptr;
    EffectsPlayer* endEffects = nullptr;
    // Taken from this object when the component is created, unless set.
    AbilityEntity* abilityEntity = nullptr;

  protected:
    using ObjectRef = engine::Ref<engine::SceneObject>;

    void OnCreate() override;

    // The hit window of this kind; any of the objects may be gone by the time
    // it needs them.
    virtual engine::Routine CheckCollisions(ObjectRef start, ObjectRef target,
                                            ObjectRef projectile) = 0;
    void StartWindow(engine::Transform& startTransform, std::uint8_t targetTransformId,
                     engine::Transform* projectileTransform);

    GameBoard* Board() const;
    UnitEntity* Caster() const;
    UnitTeam CasterTeam() const;
    ActionType AbilityActionType() const;
    // Casts show their end effects even where nothing was hit.
    bool IsCast() const;
    // Whether the effect may reach this unit: allies for an assist, enemies
    // for everything else.
    bool Reaches(const UnitEntity& unit) const;
    void PlayEndEffects(engine::Transform& at);
    void ApplyStatus(UnitEntity& unit, engine::Transform* projectile);

    engine::RoutineHandle currentProcess_;
};

// The unit on the target cell.
class SingleTargetModifier : public AbilityModifier {
  public:
    void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId,
                 engine::Transform* projectileTransform) override;

  protected:
    engine::Routine CheckCollisions(ObjectRef start, ObjectRef target,
                                    ObjectRef projectile) override;
};

// Every unit the area pattern reaches around the target cell.
class AreaOfEffectModifier : public AbilityModifier {
  public:
    void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId,
                 engine::Transform* projectileTransform) override;

    const Pattern& AreaOfEffect() const { return areaOfEffect; }
    bool IgnoreTarget() const { return ignoreTarget; }
    bool OccludeArea() const { return occludeArea; }
    // The area of the last hit, or null before the first.
    ShowActionableArea* ShowArea() const { return showActionableArea_.get(); }

    Pattern areaOfEffect;
    bool occludeArea = false;
    bool ignoreTarget = false;

  protected:
    engine::Routine CheckCollisions(ObjectRef start, ObjectRef target,
                                    ObjectRef projectile) override;

  private:
    std::shared_ptr<ShowActionableArea> showActionableArea_;
};

// Every unit on the line from the start to the target cell.
class PierceModifier : public AbilityModifier {
  public:
    // Units crossing at a wider angle than this only graze the line.
    static constexpr float kMaxHitAngle = 15.0f;
    static constexpr std::size_t kMaxListedHits = 8;

    void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId,
                 engine::Transform* projectileTransform) override;

    // The units on the line from this modifier to targetPos, at most eight,
    // in no particular order; the CPU judges a piercing attack by it.
    std::vector<UnitEntity*> GetUnitCollisionList(engine::Vec3 targetPos) const;
    // Reaches the unit on hitTransform (a unit's root; a cell holds none), or
    // shows a cast's end effects there.
    void ApplyEffect(engine::Transform& startTransform, engine::Transform& hitTransform);

    // Transforms collected by the last window, in the order found.
    const std::vector<engine::Transform*>& CumulativeTransformHits() const {
        return cumulativeTransformHits_;
    }
    engine::Vec3 TargetDirection() const { return targetDirection_; }

  protected:
    engine::Routine CheckCollisions(ObjectRef start, ObjectRef target,
                                    ObjectRef projectile) override;

  private:
    engine::Vec3 targetDirection_{};
    engine::Ref<UnitEntity> unitEntity_;
    std::vector<engine::Transform*> cumulativeTransformHits_;
};

}  // namespace game
