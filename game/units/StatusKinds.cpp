/*
 * Carries out the kinds of ability effect: what each does to the unit it reaches, how skill boosts
 * raise its numbers and how its description reads. Damage and healing go through DoDamage, at once
 * and again on each tick of a record's timer. Weaken and Empower shift the current damage of the
 * target's own abilities and give AddStatusEffect the action that shifts it back. Locks and Haste
 * work on the target's cooldowns instead. A damage effect keeps its base values apart from its
 * current ones, so a shift can be undone and the text can show it in colour.
 */
#include "game/units/StatusKinds.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/board/GameBoard.h"
#include "game/board/MatchLink.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/EffectHooks.h"
#include "game/units/Health.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

// Rounds up, so a fraction gained from a boost counts as a whole point: 1.5 times 3 is 4.5 and
// gives 5.
int CeilTimes(float factor, int value) {
    return static_cast<int>(std::ceil(factor * static_cast<float>(value)));
}

std::string Green(int value) {
    return "<color=green>" + std::to_string(value) + "</color>";
}

std::string Red(int value) {
    return "<color=red>" + std::to_string(value) + "</color>";
}

// An entity with no ability behind it counts as None, which Empower passes over and only a stun
// locks.
ActionType ActionTypeOf(const game::AbilityEntity& ability) {
    return ability.Ability() ? ability.Ability()->ActionType() : ActionType::None;
}

void WriteDescription(game::AbilityEntity* ability, std::string text) {
    if (ability != nullptr) {
        ability->description = std::move(text);
    }
}

// "Stuns area for 2 turns." style texts: the verb, the modifier word, the turns.
std::string Lasting(const char* verb, const StatusEffect& effect) {
    return std::string(verb) + effect.ModifierType() + " for " + std::to_string(effect.Duration()) +
           " turns.";
}

using DamageRefs = std::vector<engine::Ref<DamageStatusEffect>>;

// Moves the damage values of the target's damage effects that pass the filter
// and answers them, so the change can be undone later.
template <class Filter>
DamageRefs ShiftDamage(UnitEntity& target, int direct, int dot, Filter passes) {
    DamageRefs changed;
    for (game::AbilityEntity* ability : target.Abilities()) {
        // Healing is a damage effect with its heal flag set, so heals are shifted too. Other kinds
        // fail the cast and stay as they are.
        auto* damage = ability ? dynamic_cast<DamageStatusEffect*>(ability->statusEffect) : nullptr;
        if (damage == nullptr || !passes(*ability)) {
            continue;
        }
        damage->SetCurrentDirectDamage(damage->CurrentDirectDamage() + direct);
        damage->SetCurrentDotDamage(damage->CurrentDotDamage() + dot);
        changed.push_back(damage->SelfRef<DamageStatusEffect>());
    }
    return changed;
}

// Subtracts the same amounts instead of restoring a saved value, so overlapping effects may end in
// any order. Damage 3 weakened by 1 and empowered by 2 stands at 4; when the weakening ends first
// it goes to 5, then back to 3. An ability destroyed in the meantime is skipped.
void ShiftBack(const DamageRefs& changed, int direct, int dot) {
    for (const auto& ref : changed) {
        if (DamageStatusEffect* damage = ref.Get()) {
            damage->SetCurrentDirectDamage(damage->CurrentDirectDamage() - direct);
            damage->SetCurrentDotDamage(damage->CurrentDotDamage() - dot);
        }
    }
}

}  // namespace

// Damage.

void DamageStatusEffect::OnCreate() {
    // The base call must come first: it finds the ability entity and the modifier word, and both
    // setters below rewrite the description from them.
    StatusEffect::OnCreate();
    SetCurrentDirectDamage(baseDamage);
    SetCurrentDotDamage(dotDamage);
}

void DamageStatusEffect::SetCurrentDirectDamage(int value) {
    currentDirectDamage_ = value;
    SetDescriptionText();
}

void DamageStatusEffect::SetCurrentDotDamage(int value) {
    currentDotDamage_ = value;
    SetDescriptionText();
}

void DamageStatusEffect::AddNumericBoost(int sign) {
    // Boosts are applied once, on the first frame; nothing takes them back.
    UnitEntity* owner = MyUnit();
    if (sign <= 0 || owner == nullptr) {
        return;
    }
    const EffectHooks& hooks = EffectHooks::Of(GetRuntime());
    if (const auto boost = hooks.DamageBoostFor(owner->Team())) {
        // The base itself is raised, and before the current values are set, because the text
        // compares the two. A boosted number thus reads as the normal one and not in green.
        baseDamage = CeilTimes(boost->direct, baseDamage);
        dotDamage = CeilTimes(boost->overTime, dotDamage);
        SetCurrentDirectDamage(baseDamage);
        SetCurrentDotDamage(dotDamage);
    }
    // Stands outside the branch above, so a critical boost counts even when the team has no damage
    // boost.
    critChance += hooks.CritBoostFor(owner->Team());
}

void DamageStatusEffect::Trigger(UnitEntity& target, engine::Transform* projectile) {
    // The record is added before the direct hit, so if it is kept it already listens for the
    // target's death when the hit lands. The tick reads the over-time damage when it runs, so a
    // later Weaken or Empower changes the remaining ticks. With no room for a record the direct
    // hit still happens.
    if (duration > 0) {
        auto self = SelfRef<DamageStatusEffect>();
        auto victim = target.SelfRef<UnitEntity>();
        AddStatusEffect(
            target,
            [self, victim] {
                if (self && victim) {
                    self->DoDamage(*victim, nullptr, self->CurrentDotDamage(), true);
                }
            },
            nullptr);
    }
    DoDamage(target, projectile, CurrentDirectDamage(), false);
    if (!heal) {
        CheckForProc(target);
    }
}

bool DamageStatusEffect::RollForCrit() {
    auto* registry = GetRuntime().Services().Find<BoardRegistry>();
    // Without a registry there is no match state to draw from, so no number is used up and the hit
    // is not critical.
    if (registry == nullptr) {
        return false;
    }
    const int roll = MatchRange(GetRuntime().Rng(), registry->MatchState(), 0, 100);
    return critChance >= roll;
}

void DamageStatusEffect::DoDamage(UnitEntity& target, engine::Transform* projectile, int damage,
                                  bool isDot) {
    UnitEntity* owner = MyUnit();
    // Drawn even when it cannot count, so both peers stay on the same stream.
    const bool rolled = RollForCrit();
    const GameBoard* board = owner ? owner->Board() : target.Board();
    const bool critical = rolled && !(board != nullptr && board->TutorialInProgress);
    float value = static_cast<float>(damage);
    if (critical) {
        // Small hits are doubled, larger ones get half again, rounded up below: 1 becomes 2, 2
        // becomes 4, 3 becomes 4.5 and then 5.
        value *= damage > 2 ? 1.5f : 2.0f;
    }
    const int amount = static_cast<int>(std::ceil(value));

    const EffectHooks& hooks = EffectHooks::Of(GetRuntime());
    hooks.Pulse(isDot ? HapticPulse::Light : critical ? HapticPulse::Heavy : HapticPulse::Medium);

    // This exit must stay below the critical roll; leaving earlier would skip a draw and shift the
    // later ones.
    Health* health = target.UnitHealth();
    if (health == nullptr) {
        return;
    }
    if (heal) {
        health->IncreaseHealth(amount, critical);
        return;
    }
    // The owner gains the full computed amount, whatever health the target has left. Heals have
    // returned above, so an effect with both flags set only heals.
    if (leech && owner != nullptr && owner->UnitHealth() != nullptr) {
        owner->UnitHealth()->IncreaseHealth(amount, critical);
    }
    const engine::Vec3 own = GetTransform().Position();
    const engine::Vec3 victim = target.GetTransform().Position();
    const engine::Vec3 from = projectile ? projectile->Position() : own;
    engine::Vec3 direction = (victim - from).Normalized();
    // A projectile already at the target's position gives no direction, so the line from this
    // effect's own object to the target is used instead.
    if (direction == engine::Vec3::Zero()) {
        direction = (victim - own).Normalized();
    }
    targetDirection_ = direction;
    health->ReduceHealth(amount, direction, false, owner, critical);
}

// The direct value alone picks the colour for both numbers. With base 3, over-time damage 1 and 2
// turns, the text is "Deals 3 damage and 2 over time."; empowered by 2 it shows 5 and 2 times 3,
// so 6, in green; weakened by 4 it shows 0 and 0 in red. The over-time part appears only from a
// duration of 1 turn.
void DamageStatusEffect::SetDescriptionText() {
    const std::string verb = leech ? "Steals" : heal ? "Heals" : "Deals";
    const std::string noun = heal || leech ? "health" : "damage";
    const int d = CurrentDirectDamage();
    const int dot = CurrentDotDamage();
    std::string amount;
    std::string overTime;
    if (d > baseDamage) {
        amount = Green(d);
        overTime = Green(duration * dot);
    } else if (d < baseDamage) {
        // A weakened blow never reads below nothing.
        amount = Red(d < 1 ? 0 : d);
        overTime = Red(duration * (dot < 1 ? 0 : dot));
    } else {
        amount = std::to_string(d);
        overTime = std::to_string(duration * dot);
    }
    std::string text = verb + " " + amount + ModifierType() + " " + noun;
    if (duration >= 1) {
        text += " and " + overTime + " over time";
    }
    WriteDescription(abilityEntity, text + ".");
}

// Weaken.

void WeakenStatusEffect::AddNumericBoost(int sign) {
    UnitEntity* owner = MyUnit();
    if (sign <= 0 || owner == nullptr) {
        return;
    }
    if (const auto boost = EffectHooks::Of(GetRuntime()).DamageBoostFor(owner->Team())) {
        power = CeilTimes(boost->direct, power);
    }
}

void WeakenStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    // The amount is copied so that the undo uses exactly what was applied, even if power changes
    // or this effect is gone by then.
    const int amount = power;
    const DamageRefs changed =
        ShiftDamage(target, -amount, -amount, [](const game::AbilityEntity&) { return true; });
    // The shift was made with negative amounts, so ShiftBack gets the same negative ones and its
    // subtraction adds them back.
    const bool kept = AddStatusEffect(target, nullptr,
                                      [changed, amount] { ShiftBack(changed, -amount, -amount); });
    // Without a record nothing would ever undo the change.
    if (!kept) {
        ShiftBack(changed, -amount, -amount);
    }
}

void WeakenStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, Lasting("Weakens", *this));
}

// Empower.

void EmpowerStatusEffect::AddNumericBoost(int sign) {
    UnitEntity* owner = MyUnit();
    if (sign <= 0 || owner == nullptr) {
        return;
    }
    if (const auto boost = EffectHooks::Of(GetRuntime()).DamageBoostFor(owner->Team())) {
        power = CeilTimes(boost->direct, power);
        // Uses the power just raised on the line above, so the order counts: power 2 with both
        // factors at 1.5 gives 3, then 4.5 rounded up to 5.
        dotPower = CeilTimes(boost->overTime, power);
    } else {
        dotPower = power;
    }
}

void EmpowerStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    const int direct = power;
    const int dot = dotPower;
    const DamageRefs changed =
        ShiftDamage(target, direct, dot, [](const game::AbilityEntity& ability) {
            // Unlike Weaken, which shifts every damage effect of the target, only attacks and
            // assists gain here.
            const ActionType type = ActionTypeOf(ability);
            return type == ActionType::Attack || type == ActionType::Assist;
        });
    CheckForProc(target);
    const bool kept = AddStatusEffect(target, nullptr,
                                      [changed, direct, dot] { ShiftBack(changed, direct, dot); });
    if (!kept) {
        ShiftBack(changed, direct, dot);
    }
}

void EmpowerStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, Lasting("Empowers", *this));
}

// Stun, silence, root.

bool LockStatusEffect::Locks(ActionType actionType) const {
    // A stun also covers abilities whose action type is None; the other two name the types they
    // stop.
    switch (statusType_) {
        case game::StatusType::Stun:
            return true;
        case game::StatusType::Silence:
            return actionType == ActionType::Attack || actionType == ActionType::Assist ||
                   actionType == ActionType::CrowdControl;
        case game::StatusType::Root:
            return actionType == ActionType::Move || actionType == ActionType::LightMove;
        default:
            return false;
    }
}

void LockStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    AddStatusEffect(target, nullptr, nullptr);
    // The locks hold even when the unit had no room left for the record.
    for (game::AbilityEntity* ability : target.Abilities()) {
        // The lock lasts through the cooldown, set to this effect's duration. The record only
        // carries the status itself, which StatusPreventsAction reads.
        if (ability != nullptr && Locks(ActionTypeOf(*ability))) {
            ability->SetCooldown(duration, false);
        }
    }
}

void LockStatusEffect::SetDescriptionText() {
    const char* verb = statusType_ == game::StatusType::Stun      ? "Stuns"
                       : statusType_ == game::StatusType::Silence ? "Silences"
                                                                  : "Roots";
    WriteDescription(abilityEntity, Lasting(verb, *this));
}

// Shield, reflect.

void ShieldStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    // Changes no number of the target: the record, which HasAppliedStatus can find, is all that
    // lasts. On a unit with no room only the floating word and a possible proc remain.
    CheckForProc(target);
    AddStatusEffect(target, nullptr, nullptr);
}

void ShieldStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, Lasting("Shields", *this));
}

void ReflectStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    CheckForProc(target);
    AddStatusEffect(target, nullptr, nullptr);
}

void ReflectStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, Lasting("Reflects", *this));
}

// Haste.

void HasteStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    // The expire action has to exist before there is anything to unsubscribe from, so both share
    // this token and the subscription is filled in below.
    auto reset = std::make_shared<engine::EventToken>();
    const bool kept = AddStatusEffect(target, nullptr, [reset] { reset->Unsubscribe(); });
    // Without a record nothing would ever stop the resets.
    IMatch* match = target.Board() ? target.Board()->Match() : nullptr;
    if (kept && match != nullptr) {
        auto self = SelfRef<HasteStatusEffect>();
        auto hasted = target.SelfRef<UnitEntity>();
        *reset = match->EndTurnEvent().Subscribe([self, hasted] {
            if (self && hasted) {
                self->ResetCooldowns(*hasted);
            }
        });
    }
    // The first reset comes at once and does not need a record, so a unit with full slots still
    // gets this one.
    ResetCooldowns(target);
}

void HasteStatusEffect::ResetCooldowns(UnitEntity& target) {
    for (game::AbilityEntity* ability : target.Abilities()) {
        const StatusEffect* effect = ability ? ability->statusEffect : nullptr;
        // Haste abilities are left out, so a haste cannot make itself ready again. An ability
        // without a status effect is reset like the others.
        if (ability != nullptr &&
            (effect == nullptr || effect->StatusType() != game::StatusType::Haste)) {
            ability->SetCooldown(0, true);
        }
    }
    // Crowd control ends at its next countdown; its counter keeps running.
    for (const auto& record : target.AppliedStatusEffects()) {
        const StatusEffect* effect = record ? record->Effect() : nullptr;
        const game::AbilityEntity* source = effect ? effect->AbilityEntity() : nullptr;
        if (source != nullptr && ActionTypeOf(*source) == ActionType::CrowdControl &&
            record->Timer() != nullptr) {
            // Only the time is changed here. Ending the record on the spot would erase it from the
            // very list this loop is walking.
            record->Timer()->SetTime(0);
        }
    }
    // Runs on every reset, so a kept haste gives a new chance of a proc at each turn end as well
    // as on the first use.
    CheckForProc(target);
}

void HasteStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, Lasting("Hastes", *this));
}

// Move.

void MoveStatusEffect::Trigger(UnitEntity& target, engine::Transform* /*projectile*/) {
    // Moving the unit is not done here; the kind only offers the chance of a proc, which must be
    // of the Move type if its status type is None.
    CheckForProc(target);
}

void MoveStatusEffect::SetDescriptionText() {
    WriteDescription(abilityEntity, "N/A");
}

}  // namespace game
