#pragma once

#include <optional>

#include "engine/math/Vec3.h"
#include "game/units/StatusEffect.h"

namespace game {

// Direct damage, damage over time, healing and leeching: the only kind that
// changes health itself. Empowers and weakens move its current values; every
// blow reads them as they stand at that moment.
class DamageStatusEffect : public StatusEffect {
  public:
    DamageStatusEffect() { statusType_ = game::StatusType::Damage; }

    void AddNumericBoost(int sign) override;
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;

    // Draws from the match stream, so both peers agree on every critical blow.
    bool RollForCrit();
    void DoDamage(UnitEntity& target, engine::Transform* projectile, int damage, bool isDot);

    // The stored values, or the base ones while none is stored. Writing one
    // rewrites the ability's description.
    int CurrentDirectDamage() const { return currentDirectDamage_.value_or(baseDamage); }
    int CurrentDotDamage() const { return currentDotDamage_.value_or(dotDamage); }
    void SetCurrentDirectDamage(int value);
    void SetCurrentDotDamage(int value);
    bool Heal() const { return heal; }
    engine::Vec3 TargetDirection() const { return targetDirection_; }

    // Editor data.
    int baseDamage = 0;
    int dotDamage = 0;
    int critChance = 15;  // percent
    bool heal = false;
    bool leech = false;

  protected:
    void OnCreate() override;

  private:
    std::optional<int> currentDirectDamage_;
    std::optional<int> currentDotDamage_;
    engine::Vec3 targetDirection_{};
};

// Lowers every damage value of the target's abilities while it lasts.
class WeakenStatusEffect : public StatusEffect {
  public:
    WeakenStatusEffect() { statusType_ = game::StatusType::Weaken; }
    void AddNumericBoost(int sign) override;
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
    int power = 0;
};

// Raises the damage values of the target's attacks and assists while it lasts.
class EmpowerStatusEffect : public StatusEffect {
  public:
    EmpowerStatusEffect() { statusType_ = game::StatusType::Empower; }
    void AddNumericBoost(int sign) override;
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
    int power = 0;
    // Replaced on the first frame: the boosted power, or power again.
    int dotPower = 0;
};

// Stun, silence and root keep the target's abilities on cooldown for their
// duration; the match also refuses the actions they forbid.
class LockStatusEffect : public StatusEffect {
  public:
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
    // Whether this kind locks abilities of the action type.
    bool Locks(ActionType actionType) const;

  protected:
    explicit LockStatusEffect(game::StatusType type) { statusType_ = type; }
};

class StunStatusEffect : public LockStatusEffect {
  public:
    StunStatusEffect() : LockStatusEffect(game::StatusType::Stun) {}
};

class SilenceStatusEffect : public LockStatusEffect {
  public:
    SilenceStatusEffect() : LockStatusEffect(game::StatusType::Silence) {}
};

class RootStatusEffect : public LockStatusEffect {
  public:
    RootStatusEffect() : LockStatusEffect(game::StatusType::Root) {}
};

// Shield and reflect act inside the target's health while their record lasts.
class ShieldStatusEffect : public StatusEffect {
  public:
    ShieldStatusEffect() { statusType_ = game::StatusType::Shield; }
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
};

class ReflectStatusEffect : public StatusEffect {
  public:
    ReflectStatusEffect() { statusType_ = game::StatusType::Reflect; }
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
};

// Makes every ability of the target ready at once and again at every end of
// turn while it lasts, and cuts crowd control on it short.
class HasteStatusEffect : public StatusEffect {
  public:
    HasteStatusEffect() { statusType_ = game::StatusType::Haste; }
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
    void ResetCooldowns(UnitEntity& target);
};

// The effect of plain movement: nothing but the chance of a move proc.
class MoveStatusEffect : public StatusEffect {
  public:
    void SetDescriptionText() override;
    void Trigger(UnitEntity& target, engine::Transform* projectile) override;
};

}  // namespace game
