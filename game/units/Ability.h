#pragma once

#include <string>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"

namespace game {

class AbilityEntity;
class UnitEntity;

// The definition of one thing a unit can do, made from its content file.
class Ability {
  public:
    explicit Ability(const AbilityData& data) : data_(data) {}

    // Copies the entity template under the unit's "Abilities" object and
    // binds it to the unit.
    AbilityEntity& Initialize(UnitEntity& unitEntity, engine::SceneObject& unitAbility) const;

    const std::string& Id() const { return data_.id; }
    const std::string& Icon() const { return data_.icon; }
    const Pattern& TargetableArea() const { return data_.targetableArea; }
    int BaseCoolDown() const { return data_.baseCoolDown; }
    bool OccludeArea() const { return data_.occludeArea; }
    bool TargetOnly() const { return data_.targetOnly; }
    game::ActionType ActionType() const { return data_.actionType; }
    const AbilityData& Data() const { return data_; }
    std::string TemplateName() const { return "Ability/" + data_.id; }

  private:
    AbilityData data_;
};

}  // namespace game
