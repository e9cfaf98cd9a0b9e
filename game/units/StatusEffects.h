#pragma once

#include <string_view>

#include "game/units/AppliedStatusEffect.h"
#include "game/units/ContentTypes.h"
#include "game/units/StatusEffect.h"

namespace game {

class UnitEntity;

// The floating word of a lasting kind ("Weaken" ... "Haste"); empty for
// Damage and None, which show none. Throws std::invalid_argument naming
// "statusType" for any other value.
std::string_view StatusEffectName(StatusType type);

// Whether the unit carries an applied effect of this type.
bool HasAppliedStatus(const UnitEntity& unit, StatusType type);

// Whether the unit's applied effects forbid an action of this type: a stun
// stops everything, a silence attacks, assists and crowd control, a root
// moves. Throws std::out_of_range naming "actionType" beyond CrowdControl.
bool StatusPreventsAction(const UnitEntity& unit, ActionType actionType);

}  // namespace game
