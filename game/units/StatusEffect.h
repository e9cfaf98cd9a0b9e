#pragma once

#include <functional>
#include <string>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"

namespace game {

class AbilityEntity;
class EffectsPlayer;
class UnitEntity;

// The unit whose object tree holds this object (an ability entity sits under
// its unit's root), or null.
UnitEntity* UnitOnRoot(const engine::SceneObject& object);

// What an ability does to each unit it reaches. The ten kinds derive from it;
// one component sits on each ability entity and is shared by every unit it
// was applied to.
class StatusEffect : public engine::Component {
  public:
    // At most this many applied effects are kept on one unit.
    static constexpr std::size_t kMaxAppliedEffects = 4;

    // Skill boosts of the kind's numbers; run with +1 on the first frame.
    virtual void AddNumericBoost(int /*sign*/) {}
    // Rewrites the ability's description for the kinds that have one.
    virtual void SetDescriptionText() {}
    virtual void Trigger(UnitEntity& target, engine::Transform* projectile) = 0;
    // Recomputes the modifier word used in descriptions (" area", " piercing"
    // or "") from the modifier on this object.
    virtual void SetModifierText();

    // Leaves a lasting record on the unit (at most four per unit); answers
    // whether the record was kept. The kind's name floats over the unit
    // either way.
    bool AddStatusEffect(UnitEntity& unit, std::function<void()> tickAction,
                         std::function<void()> expireAction);
    // Whether one more record would be kept on the unit.
    static bool HasRoomForEffect(const UnitEntity& unit);

    // This effect belongs to a triggered ability itself.
    bool IsProcAbility() const;
    // Throws std::invalid_argument naming "procType" outside the enumeration.
    bool IsMatchingProc(ProcType procType) const;
    // May fire one of the Yellow King's triggered abilities at the target.
    void CheckForProc(UnitEntity& target);

    int Duration() const { return duration; }
    EffectsPlayer* LingeringEffect() const { return lingeringEffect; }
    game::StatusType StatusType() const { return statusType_; }
    const std::string& ModifierType() const { return modifierType_; }
    game::AbilityEntity* AbilityEntity() const { return abilityEntity; }
    // The owner of the ability: the unit on the root of this object.
    UnitEntity* MyUnit() const;

    // Parts set on the ability entity's template.
    int duration = 0;  // turns
    EffectsPlayer* lingeringEffect = nullptr;
    game::AbilityEntity* abilityEntity = nullptr;

  protected:
    void OnCreate() override;
    void OnStart() override;

    game::StatusType statusType_ = game::StatusType::None;
    std::string modifierType_;

  private:
    mutable engine::Ref<UnitEntity> myUnit_;
};

}  // namespace game
