#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/units/AbilityCatalyst.h"
#include "game/units/ContentTypes.h"

namespace game {

class ObjectPool;

// Delivers the effect at once.
class InstantCatalyst : public AbilityCatalyst {
  public:
    void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId) override;
};

// Delivers the effect with a projectile that flies from the unit to the
// target cell. The flight is an action of the unit of its own, recorded with
// the match; its landing event resolves the hit.
class ProjectileCatalyst : public AbilityCatalyst {
  public:
    ProjectileCatalyst();
    ~ProjectileCatalyst() override;

    void Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId) override;

    // A cast launches the projectile itself; only a shot waits for the
    // unit's shoot and show events.
    bool FromCast() const { return fromCast_; }
    ObjectPool* ProjectilePool() const { return projectilePool_.get(); }

    // Parts set on the ability entity's template.
    std::string projectileTemplate;
    AnimationType animationType = AnimationType::None;

  protected:
    void OnCreate() override;
    void OnStart() override;

  private:
    std::unique_ptr<ObjectPool> projectilePool_;
    bool fromCast_ = false;
    // The handlers of the current shot.
    std::function<void()> projectileHitAction_;
    std::function<void()> projectileShowAction_;
    std::function<void()> projectileShootAction_;
};

}  // namespace game
