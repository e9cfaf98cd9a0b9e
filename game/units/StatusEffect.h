#pragma once

#include <string>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"

namespace game {

class UnitEntity;

// What an ability does to each unit it reaches. The ten kinds derive from it.
class StatusEffect : public engine::Component {
  public:
    virtual void Trigger(UnitEntity& target, engine::Transform* projectile) = 0;
    // Recomputes the modifier word used in descriptions (" area", " piercing" or "").
    virtual void SetModifierText() {}
    // Rewrites the ability's description for the kinds that have one.
    virtual void SetDescriptionText() {}

    game::StatusType StatusType() const { return statusType_; }
    const std::string& ModifierType() const { return modifierType_; }

  protected:
    game::StatusType statusType_ = game::StatusType::None;
    std::string modifierType_;
};

}  // namespace game
