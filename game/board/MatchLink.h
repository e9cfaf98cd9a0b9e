#pragma once

#include <cstdint>

#include "engine/core/Event.h"
#include "engine/platform/Random.h"
#include "game/units/ContentTypes.h"

namespace game {

// What the board and the units need from the match object. The match object
// itself (planning, play-out, clock) implements it.
class IMatch {
  public:
    virtual ~IMatch() = default;

    // Raised at the end of each play-out (effects tick), by EndTurn (timers
    // count down) and when pending deaths are to be resolved.
    virtual engine::Event<>& StartTurnEvent() = 0;
    virtual engine::Event<>& EndTurnEvent() = 0;
    virtual engine::Event<>& CheckDeathEvent() = 0;

    virtual bool UnitIsDying() const = 0;
    virtual void SetUnitIsDying(bool dying) = 0;
    virtual bool KingDead() const = 0;
    virtual void SetKingDead(bool dead) = 0;

    // Plans an ability aimed at a target.
    virtual void Trigger(std::uint8_t abilityId, std::uint8_t targetTransformId) = 0;

    // Records one action of a unit (a planned action, or a projectile flight
    // whose start transform is the projectile; 255 means no projectile).
    virtual void AddUnitAction(std::uint8_t actionId, std::uint8_t unitId,
                               std::uint8_t targetTransformId, std::uint8_t projectileTransformId,
                               bool isMoving, int abilityIndex) = 0;
};

inline constexpr std::uint8_t kNoProjectile = 255;

// Turns an ability's animation type into an action id and a moving flag and
// hands the action to the unit's match object. None records nothing; a value
// outside the enumeration throws std::out_of_range naming "animationType".
void SetUnitAction(IMatch& match, AnimationType animationType, std::uint8_t unitId,
                   std::uint8_t targetTransformId, std::uint8_t projectileTransformId,
                   int abilityIndex);

// One draw from the match random stream: the saved state is loaded into the
// runtime's generator, drawn from and stored back. Both peers make the same
// draws in the same order, so they agree on brawls and critical blows.
int MatchRange(engine::Random& generator, engine::Random::State& matchState, int minInclusive,
               int maxExclusive);

// The side this device plays and whether it has planned all its actions (or
// passed) this turn. One per Runtime.
struct LocalSide {
    UnitTeam MyTeam = UnitTeam::Yellow;
    bool HasPlayed = false;
};

}  // namespace game
