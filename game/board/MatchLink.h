#pragma once

#include <cstdint>

#include "engine/core/Event.h"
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
};

// The side this device plays and whether it has planned all its actions (or
// passed) this turn. One per Runtime.
struct LocalSide {
    UnitTeam MyTeam = UnitTeam::Yellow;
    bool HasPlayed = false;
};

}  // namespace game
