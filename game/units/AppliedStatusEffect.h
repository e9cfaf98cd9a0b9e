#pragma once

#include <functional>
#include <memory>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "game/units/ContentTypes.h"
#include "game/units/TimeKeeper.h"

namespace engine {
class ParticleSystem;
class Text;
}  // namespace engine

namespace game {

class StatusEffect;
class UnitEntity;

// A lasting effect on a unit. Shields and reflects are read from these when
// the unit takes damage, in the order they were applied.
class AppliedStatusEffect {
  public:
    // A bare record: no counter of its own doing, no visual, no death watch.
    AppliedStatusEffect(StatusType type, StatusEffect* effect, std::unique_ptr<TimeKeeper> timer);
    // Starts a counter of the effect's duration on the unit's match and ends
    // the record when it runs out or the unit dies. visual is the lingering
    // instance, or null.
    AppliedStatusEffect(UnitEntity& unit, StatusEffect& effect, std::function<void()> tickAction,
                        engine::ParticleSystem* visual, StatusType type,
                        std::function<void()> expireAction);
    ~AppliedStatusEffect();
    AppliedStatusEffect(const AppliedStatusEffect&) = delete;
    AppliedStatusEffect& operator=(const AppliedStatusEffect&) = delete;

    // Ends the record: stops its counter and visual, takes it off the unit and
    // runs the kind's expire action. Only the first call does anything.
    void HandleExpire();

    StatusType Type() const { return type_; }
    // Null once the effect's ability entity is gone.
    StatusEffect* Effect() const;
    TimeKeeper* Timer() const { return timer_.get(); }
    engine::ParticleSystem* Visual() const;
    bool Expired() const { return expired_; }

    // The remaining-turns label of the ability panel's status icon.
    engine::Text* TimeText() const;
    void SetTimeText(engine::Text* text);

  private:
    StatusType type_;
    engine::Ref<StatusEffect> effect_;
    std::unique_ptr<TimeKeeper> timer_;
    engine::Ref<UnitEntity> unit_;
    engine::Ref<engine::ParticleSystem> visual_;
    engine::Ref<engine::Text> timeText_;
    std::function<void()> expireAction_;
    engine::EventToken deathToken_;
    bool expired_ = false;
    // Handlers check it, so a record that is gone is never touched.
    std::shared_ptr<AppliedStatusEffect*> self_ = std::make_shared<AppliedStatusEffect*>(this);
};

}  // namespace game
