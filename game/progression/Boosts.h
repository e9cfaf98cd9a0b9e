#pragma once

#include <optional>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"
#include "game/units/EffectHooks.h"

namespace game {

class GameBoard;

// The side's Vitality factor (1 without the skill), clamped to the table.
float HealthBoostFactor(engine::Runtime& rt, UnitTeam team);
// The side's Strength multipliers, none without the skill.
std::optional<EffectHooks::DamageBoost> DamageBoostOf(engine::Runtime& rt, UnitTeam team);
// The side's Precision bonus in percentage points, 0 without the skill.
int CritBoostOf(engine::Runtime& rt, UnitTeam team);

// Fills the runtime's EffectHooks with the Vitality, Strength and Precision lookups.
void InstallSkillBoosts(engine::Runtime& rt);
// The skill hooks plus the board's experience for kills (below the maximum
// level only).
void WireProgression(GameBoard& board);

}  // namespace game
