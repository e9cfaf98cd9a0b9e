#pragma once

#include <memory>

#include "game/units/ContentTypes.h"
#include "game/units/TimeKeeper.h"

namespace game {

class StatusEffect;

// A lasting effect on a unit. Shields and reflects are read from these when
// the unit takes damage, in the order they were applied.
class AppliedStatusEffect {
  public:
    AppliedStatusEffect(StatusType type, StatusEffect* effect, std::unique_ptr<TimeKeeper> timer)
        : type_(type), effect_(effect), timer_(std::move(timer)) {}

    StatusType Type() const { return type_; }
    StatusEffect* Effect() const { return effect_; }
    TimeKeeper* Timer() const { return timer_.get(); }

  private:
    StatusType type_;
    StatusEffect* effect_;
    std::unique_ptr<TimeKeeper> timer_;
};

}  // namespace game
