#pragma once

#include <cstdint>

#include "engine/core/Runtime.h"

namespace game {

// How an ability's effect travels to its target: at once or as a projectile.
// The delivery kinds derive from it.
class AbilityCatalyst : public engine::Component {
  public:
    // startTransform: the cell the unit stood on when the action was planned.
    virtual void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId) = 0;

    // Fires on the unit's start event instead of its end event.
    bool PlayAtStart() const { return playAtStart; }
    bool playAtStart = false;
};

}  // namespace game
