#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/math/Quat.h"
#include "game/units/ContentTypes.h"

namespace engine {
class MeshRenderer;
}

namespace game {

class ObjectPool;
class UnitEntity;

// A unit's hit points and everything that happens to them: damage through
// shields and reflects, healing, floating numbers, the hit reaction and the
// deferred death. Sits on the unit's model (the root's first child).
class Health : public engine::Component {
  public:
    // Texts made ready over each unit: a number and a status word, what one
    // action shows over one unit.
    static constexpr int kReadyTexts = 2;

    static constexpr float StaggerDistance = 0.25f;
    static constexpr float StaggerTilt = 30.0f;
    static constexpr float StaggerDuration = 0.33f;
    static constexpr float TimeThreshold = 0.5f;
    static constexpr float HitTimeScale = 0.33f;
    static constexpr float PlayOutTimeScale = 0.75f;
    // The falling-stone blow, which no shield stops.
    static constexpr int StoneDamage = 99;

    Health();
    ~Health() override;

    void Initialize(int baseHealth, std::string statusTextTemplate);

    // hitFrom: direction of the blow from the source towards this unit, or
    // zero for a blow from the front.
    void ReduceHealth(int damage, engine::Vec3 hitFrom, bool noStagger, UnitEntity* fromUnitEntity,
                      bool isCrit);
    void IncreaseHealth(int amount, bool isCrit);
    // Shows one floating text 0.15 s later.
    void CreateStatusText(std::string text, bool assist, StatusType type, bool crit);

    // Subscribed to the match object's death check while health is 0 or below.
    void StartDeath();
    void StartDeathNoStagger();
    bool ProcessDeath();
    void RemoveEvent();

    engine::Event<UnitEntity&>& DeathEvent() { return deathEvent_; }
    // Raised whenever CurrentHealth or MaxHealth may have changed, after the
    // change, so displays follow the health without polling it.
    engine::Event<Health&>& HealthChangedEvent() { return healthChanged_; }
    // For code that sets the public fields directly.
    void NotifyHealthChanged() { healthChanged_.Raise(*this); }

    int MaxHealth = 0;
    int CurrentHealth = 0;
    bool IsAnimating() const { return isAnimating_; }
    bool IsDying() const { return isDying_; }
    bool IsDead() const { return isDead_; }
    bool EventAdded() const { return eventAdded_; }
    UnitEntity* Owner() const { return unitEntity_; }
    ObjectPool* TextPool() const { return textPool_.get(); }
    // Index of the next text within the current burst.
    int Spawns() const { return spawns_; }

    // Factor on maximum health for a side, applied by Initialize; when unset
    // the runtime's skill hooks decide.
    std::function<float(UnitTeam)> healthBoost;

  protected:
    void OnCreate() override;

  private:
    void CalculateVectors(engine::Vec3 hitFrom);
    engine::Routine ReactToHit();
    // Dips the time scale for a hit and starts the routine that lifts it.
    void SlowTimeForHit();
    engine::Routine RestoreTimeScale();
    engine::Routine ShowText(std::string text, bool assist, StatusType type, bool crit);
    engine::Routine Die(bool noStagger);
    engine::Routine StaggerModel(engine::Vec3 toPos, engine::Quat toRot, float duration,
                                 float saturation);
    void ResetPose();

    UnitEntity* unitEntity_ = nullptr;
    engine::Transform* rootTransform_ = nullptr;
    std::string statusText_;
    std::unique_ptr<ObjectPool> textPool_;
    double timeStamp_ = -1000.0;
    int spawns_ = 0;
    engine::Vec3 cross_{};
    engine::Vec3 startPos_{};
    engine::Vec3 endPos_{};
    engine::Quat startRot_{};
    engine::Quat endRot_{};
    engine::Event<UnitEntity&> deathEvent_;
    engine::Event<Health&> healthChanged_;
    engine::EventToken deathCheckToken_;
    bool isAnimating_ = false;
    bool isDying_ = false;
    bool isDead_ = false;
    bool eventAdded_ = false;
    std::vector<engine::MeshRenderer*> meshRenderers_;
    engine::RoutineHandle currentProcess_;
};

}  // namespace game
