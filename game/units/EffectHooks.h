#pragma once

#include <functional>
#include <optional>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"

namespace game {

class StatusEffect;
class UnitEntity;

enum class HapticPulse : std::uint8_t { Light, Medium, Heavy };

// What status effects ask of subsystems that arrive later: the side's skill
// boosts and the haptic pulses of a blow. One per Runtime; every hook left
// empty answers "no skill" and plays nothing, so numbers stay as authored.
class EffectHooks {
  public:
    // Strength multipliers for the side's rank, already clamped to the table.
    struct DamageBoost {
        float direct = 1.0f;
        float overTime = 1.0f;
    };

    std::function<std::optional<DamageBoost>(UnitTeam)> damageBoost;
    // Precision: percentage points added to critical chances.
    std::function<int(UnitTeam)> critBoost;
    std::function<void(HapticPulse)> haptic;
    // Vitality: the factor on a unit's base health when it is spawned.
    std::function<float(UnitTeam)> healthBoost;
    // Told of every status an ability applies to a unit, for whoever keeps
    // count of what a match did (the simulator).
    std::function<void(const StatusEffect&, const UnitEntity& target)> statusApplied;

    std::optional<DamageBoost> DamageBoostFor(UnitTeam team) const {
        return damageBoost ? damageBoost(team) : std::nullopt;
    }
    int CritBoostFor(UnitTeam team) const { return critBoost ? critBoost(team) : 0; }
    float HealthBoostFor(UnitTeam team) const { return healthBoost ? healthBoost(team) : 1.0f; }
    void Applied(const StatusEffect& effect, const UnitEntity& target) const {
        if (statusApplied) {
            statusApplied(effect, target);
        }
    }
    void Pulse(HapticPulse pulse) const {
        if (haptic) {
            haptic(pulse);
        }
    }

    // The runtime's hooks, added empty on first use.
    static EffectHooks& Of(engine::Runtime& runtime) {
        if (auto* hooks = runtime.Services().Find<EffectHooks>()) {
            return *hooks;
        }
        return runtime.Services().Emplace<EffectHooks>();
    }
};

}  // namespace game
