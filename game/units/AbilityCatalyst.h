#pragma once

#include <cstdint>

#include "engine/core/Runtime.h"

namespace game {

class AbilityEntity;
class AbilityModifier;
class UnitEntity;

// How an ability's effect travels to its target: at once or as a projectile.
// The delivery kinds derive from it; each starts the ability's cooldown.
class AbilityCatalyst : public engine::Component {
  public:
    // startTransform: the cell the unit stood on when the action was planned,
    // or for a triggered ability the cell of the unit whose effect fired it.
    virtual void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId) = 0;

    // Fires on the unit's start event instead of its end event.
    bool PlayAtStart() const { return playAtStart; }
    // The unit on the root of this object, once the first frame has run.
    UnitEntity* Unit() const;

    // Parts set on the ability entity's template.
    bool playAtStart = false;
    AbilityModifier* abilityModifier = nullptr;
    AbilityEntity* abilityEntity = nullptr;

  protected:
    void OnStart() override;

  private:
    mutable engine::Ref<UnitEntity> unitEntity_;
};

}  // namespace game
