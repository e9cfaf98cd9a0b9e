/*
 * Checks how status effects behave on units in a running match: how long they last, what they
 * lock, how many a unit can carry, when they expire, and which numbers and texts they yield. A
 * test registers abilities by id, registers a unit with an ordered list of those ids, calls Build,
 * and then spawns units. That list order gives the indexes used later to reach an ability. Effects
 * are fired directly through Trigger, without playing a turn's action, while EndTurn moves the
 * match on and RunFor lets timed things such as texts and triggered blows happen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "GameTestSupport.h"
#include "game/units/Definitions.h"
#include "game/units/EffectHooks.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/StatusEffects.h"
#include "game/units/StatusKinds.h"
#include "game/units/StatusText.h"

namespace {

using game::ActionType;
using game::AnimationType;
using game::ModifierKind;
using game::ProcType;
using game::StatusKind;
using game::StatusType;
using game::UnitTeam;

// Sets just the particle. Tests attach the result as a lingeringEffect, so that the visuals an
// effect leaves behind can be counted.
game::EffectData EffectNamed(std::string particle) {
    game::EffectData effect;
    effect.particle = std::move(particle);
    return effect;
}

// The base for the other status builders. It fills in kind and duration and leaves the remaining
// fields at their defaults.
game::StatusEffectData StatusOf(StatusKind kind, int duration) {
    game::StatusEffectData status;
    status.kind = kind;
    status.duration = duration;
    return status;
}

// Builds a blow with a direct part and a part over time. DamageOf(1, 2, 3) takes 1 at once and
// then 2 at the end of each of three turns, 7 in all.
game::StatusEffectData DamageOf(int base, int dot = 0, int duration = 0) {
    game::StatusEffectData status = StatusOf(StatusKind::Damage, duration);
    status.baseDamage = base;
    status.dotDamage = dot;
    status.critChance = -1;  // never critical: the roll runs from 0 to 99
    return status;
}

// A heal is a damage status with a flag set, not a kind of its own. That is why tests can read
// healing amounts through DamageStatusEffect, and why it keeps the critChance of -1.
game::StatusEffectData HealOf(int amount) {
    game::StatusEffectData status = DamageOf(amount);
    status.heal = true;
    return status;
}

// Gives direct damage and damage over time the same shift, so a Weaken of 3 lowers both by 3. A
// test that needs a different dotPower overwrites it afterwards.
game::StatusEffectData PowerOf(StatusKind kind, int power, int duration) {
    game::StatusEffectData status = StatusOf(kind, duration);
    status.power = power;
    status.dotPower = power;
    return status;
}

// Moves travel without a catalyst; everything else arrives at once on one cell.
game::AbilityData AbilityOf(std::string id, ActionType type, game::StatusEffectData status,
                            ModifierKind modifier = ModifierKind::Single) {
    game::AbilityData ability;
    // The id is copied here and moved from on the next line. Swapping the two lines would build
    // the id from a string that has already been emptied or left unspecified.
    ability.id = id;
    ability.name = std::move(id);
    ability.actionType = type;
    // Long enough that one end of turn does not make a used ability ready by itself, which the
    // last step of the haste test depends on.
    ability.baseCoolDown = 3;
    ability.targetableArea = gametest::EmptyPattern();
    ability.entity.statusEffect = status;
    const bool moving = type == ActionType::Move || type == ActionType::LightMove;
    ability.entity.animationType = moving                       ? AnimationType::Move
                                   : type == ActionType::Assist ? AnimationType::Cast
                                                                : AnimationType::Attack;
    if (!moving) {
        ability.entity.catalyst = game::CatalystData{};
        game::ModifierData reach;
        reach.kind = modifier;
        // The pattern starts empty and gains just its centre cell, so an area ability built here
        // still reaches a single cell. What Area changes for these tests is the wording of the
        // description.
        if (modifier == ModifierKind::Area) {
            reach.areaOfEffect = gametest::EmptyPattern();
            reach.areaOfEffect.Set(game::Pattern::kCenterRow, game::Pattern::kCenterColumn);
        }
        ability.entity.modifier = reach;
    }
    return ability;
}

// Turns an ability into a triggered one. With a chance of 100 the draw cannot fail, so whether it
// fires depends on the type, the side and the cooldown.
game::AbilityData Proc(game::AbilityData ability, ProcType type) {
    ability.entity.procType = type;
    ability.entity.procChance = 100;
    ability.baseCoolDown = 2;  // shows that it fired
    return ability;
}

// Adds turn control and short access paths to the shared arena. The helpers are static because
// they work on the unit passed in and need nothing from the arena.
struct Field : gametest::ContentArena {
    void EndTurn() { f.match.EndOfTurn(); }

    // The index is the position of the ability's id in the list given to AddUnit, so reordering
    // that list changes what the tests reach.
    static game::AbilityEntity& AbilityAt(game::UnitEntity& unit, std::size_t index) {
        return *unit.Abilities().at(index);
    }
    // The effect belongs to the ability of the unit passed in, so calling Trigger on the result
    // acts as that unit, with the target given separately.
    static game::StatusEffect& EffectOf(game::UnitEntity& unit, std::size_t index) {
        return *AbilityAt(unit, index).statusEffect;
    }
    // The cast to a reference throws std::bad_cast if the ability holds another kind of effect, so
    // a wrong index fails loudly. Heals pass, being damage effects too.
    static game::DamageStatusEffect& DamageAt(game::UnitEntity& unit, std::size_t index) {
        return dynamic_cast<game::DamageStatusEffect&>(EffectOf(unit, index));
    }
    // Returns a reference to the stored value, so tests can set health as well as read it.
    static int& HealthOf(game::UnitEntity& unit) { return unit.UnitHealth()->CurrentHealth; }
    static std::size_t Records(const game::UnitEntity& unit) {
        return unit.AppliedStatusEffects().size();
    }
    // The floating texts showing over the unit now.
    static std::vector<std::string> TextsOver(const game::UnitEntity& unit) {
        std::vector<std::string> texts;
        for (auto* text :
             unit.ModelTransform()->Object().GetComponentsInChildren<game::StatusText>()) {
            texts.push_back(text->Label()->GetText());
        }
        return texts;
    }
    // Compares whole labels, so looking for "0" is not satisfied by a text such as "10". Texts
    // need time to appear, so callers run the clock first.
    static bool Shows(const game::UnitEntity& unit, const std::string& text) {
        const auto texts = TextsOver(unit);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// The turn in which the stun lands counts towards its duration. With a duration of 2 applied in
// turn 5, the end of turn 5 leaves one turn and the end of turn 6 removes the record.
TEST(StatusTiming, AStunOfTwoAppliedInTurnFiveExpiresAtTheEndOfTurnSix) {
    Field s;
    game::StatusEffectData stun = StatusOf(StatusKind::Stun, 2);
    stun.lingeringEffect = EffectNamed("daze");
    s.Add(AbilityOf("hex", ActionType::CrowdControl, stun));
    s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(2)));
    s.AddUnit("Fighter", {"strike", "hex"});
    s.Build();
    auto& caster = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();
    // Four ended turns bring the match to turn 5.
    for (int turn = 1; turn <= 4; ++turn) {
        s.EndTurn();
    }
    game::StatusEffect& hex = Field::EffectOf(caster, 1);
    // The player of the visual hangs on the caster's effect, though the visual itself is parented
    // to the victim. Its list is therefore read from the caster's side throughout.
    game::EffectsPlayer& visual = *hex.LingeringEffect();

    hex.Trigger(victim, nullptr);  // turn 5
    ASSERT_EQ(Field::Records(victim), 1u);
    // Must be an ASSERT, because the next line indexes the first element and would read past the
    // end of an empty list.
    ASSERT_EQ(visual.LingeringEffects().size(), 1u);
    EXPECT_EQ(visual.LingeringEffects()[0]->GetTransform().Parent(), &victim.GetTransform());
    EXPECT_TRUE(game::StatusPreventsAction(victim, ActionType::Attack));

    s.EndTurn();  // turn 5 ends
    EXPECT_EQ(Field::Records(victim), 1u) << "still stunned in turn 6";
    // The lock shows in two places, the ability's cooldown and StatusPreventsAction. Both are
    // checked here, and both must clear when the record goes.
    EXPECT_FALSE(Field::AbilityAt(victim, 0).Ready());
    EXPECT_TRUE(game::StatusPreventsAction(victim, ActionType::Move));

    s.EndTurn();  // turn 6 ends
    EXPECT_EQ(Field::Records(victim), 0u);
    EXPECT_TRUE(Field::AbilityAt(victim, 0).Ready()) << "free to act in turn 7";
    EXPECT_TRUE(Field::AbilityAt(victim, 1).Ready());
    EXPECT_FALSE(game::StatusPreventsAction(victim, ActionType::Attack));
    // The record is gone as soon as the turn ends, but the visual is given time to finish before
    // the list is expected to be empty.
    s.f.rt->RunFor(3.5);
    EXPECT_TRUE(visual.LingeringEffects().empty()) << "the visual goes with the record";
}

// Units start with 20 health. The direct blow leaves 19, the three ticks leave 17, 15 and 13, and
// the value then stays at 13.
TEST(StatusTiming, DamageOverTimeLandsOnceForEachTurnItLasts) {
    Field s;
    s.Add(AbilityOf("burn", ActionType::Attack, DamageOf(1, 2, 3)));
    s.AddUnit("Fighter", {"burn"});
    s.Build();
    auto& caster = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();

    Field::EffectOf(caster, 0).Trigger(victim, nullptr);
    EXPECT_EQ(Field::HealthOf(victim), 19);
    // Runs two turns past the duration of 3, so that a tick too many would show. std::min(turn, 3)
    // stops the expected loss at three ticks.
    for (int turn = 1; turn <= 5; ++turn) {
        s.EndTurn();
        EXPECT_EQ(Field::HealthOf(victim), 19 - 2 * std::min(turn, 3)) << "turn " << turn;
    }
    EXPECT_EQ(Field::Records(victim), 0u);
}

// Haste acts at once when applied and again at the end of every turn it lasts, including the one
// in which it expires. At the first end of turn it also removes a stun that had turns left.
TEST(StatusHaste, ResetsCooldownsEveryTurnItLastsAndCutsAStunShort) {
    Field s;
    s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(1)));
    s.Add(AbilityOf("hex", ActionType::CrowdControl, StatusOf(StatusKind::Stun, 3)));
    s.Add(AbilityOf("rush", ActionType::Assist, StatusOf(StatusKind::Haste, 2)));
    s.AddUnit("Fighter", {"strike", "hex", "rush"});
    s.Build();
    auto& runner = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& helper = s.Spawn("Fighter", 11, UnitTeam::Yellow);
    auto& foe = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();
    game::AbilityEntity& strike = Field::AbilityAt(runner, 0);
    // Puts strike on its full cooldown as if it had been used, without dealing a blow.
    auto use = [&strike] { strike.SetCooldown(strike.BaseCoolDown(), false); };

    // Turn 1: stunned, then hasted.
    Field::EffectOf(foe, 1).Trigger(runner, nullptr);
    ASSERT_FALSE(strike.Ready());
    // Haste frees the cooldown immediately, yet the stun record stays until the turn ends, so the
    // two checks that follow expect different answers.
    Field::EffectOf(helper, 2).Trigger(runner, nullptr);
    EXPECT_TRUE(strike.Ready()) << "ready at once";
    EXPECT_TRUE(game::HasAppliedStatus(runner, StatusType::Stun));
    s.EndTurn();
    EXPECT_FALSE(game::HasAppliedStatus(runner, StatusType::Stun)) << "cleared at the turn's end";

    use();  // turn 2; the haste runs out at its end and still resets
    s.EndTurn();
    EXPECT_TRUE(strike.Ready());
    EXPECT_FALSE(game::HasAppliedStatus(runner, StatusType::Haste));

    use();  // turn 3, no haste any more
    // The cooldown of 3 has counted down but not run out. A haste reset would have made strike
    // ready here, so this shows that the effect has really ended.
    s.EndTurn();
    EXPECT_FALSE(strike.Ready());
}

TEST(StatusLocks, EachLockHoldsItsAbilityTypesAndNeverShortensACooldown) {
    struct Case {
        StatusKind kind;
        std::vector<ActionType> locked;
    };
    const Case cases[] = {
        {StatusKind::Stun,
         {ActionType::Move, ActionType::LightMove, ActionType::Attack, ActionType::Assist,
          ActionType::CrowdControl}},
        {StatusKind::Silence, {ActionType::Attack, ActionType::Assist, ActionType::CrowdControl}},
        {StatusKind::Root, {ActionType::Move, ActionType::LightMove}},
    };
    // Must keep the order of the ids passed to AddUnit below, since the loop uses one index for
    // both the ability and its type.
    const ActionType types[] = {ActionType::Move, ActionType::LightMove, ActionType::Attack,
                                ActionType::Assist, ActionType::CrowdControl};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::EnumName(c.kind)));
        // A new arena for every case, so that locks and records from one kind do not leak into the
        // next.
        Field s;
        s.Add(AbilityOf("step", ActionType::Move, StatusOf(StatusKind::Move, 0)));
        s.Add(AbilityOf("dash", ActionType::LightMove, StatusOf(StatusKind::Move, 0)));
        s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(1)));
        s.Add(AbilityOf("mend", ActionType::Assist, HealOf(1)));
        s.Add(AbilityOf("lock", ActionType::CrowdControl, StatusOf(c.kind, 2)));
        s.AddUnit("Fighter", {"step", "dash", "strike", "mend", "lock"});
        s.Build();
        auto& caster = s.Spawn("Fighter", 10, UnitTeam::Purple);
        auto& victim = s.Spawn("Fighter", 38, UnitTeam::Yellow);
        s.Settle();
        Field::AbilityAt(victim, 3).SetCooldown(3, false);  // the assist was used earlier

        Field::EffectOf(caster, 4).Trigger(victim, nullptr);
        for (std::size_t i = 0; i < 5; ++i) {
            const bool locked =
                std::find(c.locked.begin(), c.locked.end(), types[i]) != c.locked.end();
            // Index 3 is the assist, already at 3, while the others stand at 0. A lock of 2 raises
            // 0 to 2 but leaves 3 alone, since the larger value wins. Root does not lock assists,
            // so there the 3 simply stays as it was.
            const int before = i == 3 ? 3 : 0;
            EXPECT_EQ(Field::AbilityAt(victim, i).CurrentCooldown(),
                      locked ? std::max(before, 2) : before)
                << "ability " << i;
            EXPECT_EQ(game::StatusPreventsAction(victim, types[i]), locked) << "ability " << i;
        }
    }
}

// A unit holds at most four records. What an effect does at the moment it lands still happens
// beyond that limit, such as the direct blow, the cooldown lock and the floating name, but nothing
// that needs a record follows.
TEST(StatusCap, AFifthEffectShowsItsNameButLeavesNoRecordVisualOrTicks) {
    Field s;
    // Root fills the slots because it leaves attacks alone. The cooldown of 2 found on the attack
    // later can then come from the stun alone. Its duration of 5 keeps the slots taken for the
    // whole test.
    s.Add(AbilityOf("bind", ActionType::CrowdControl, StatusOf(StatusKind::Root, 5)));
    game::StatusEffectData burn = DamageOf(1, 2, 3);
    burn.lingeringEffect = EffectNamed("embers");
    s.Add(AbilityOf("burn", ActionType::Attack, burn));
    game::StatusEffectData stun = StatusOf(StatusKind::Stun, 2);
    stun.lingeringEffect = EffectNamed("daze");
    s.Add(AbilityOf("hex", ActionType::CrowdControl, stun));
    s.AddUnit("Fighter", {"bind", "burn", "hex"});
    s.Build();
    auto& caster = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();
    // Triggering the same effect from the same caster again adds another record rather than
    // refreshing the first, so four calls fill the unit.
    for (int i = 0; i < 4; ++i) {
        Field::EffectOf(caster, 0).Trigger(victim, nullptr);
    }
    ASSERT_EQ(Field::Records(victim), 4u);

    Field::EffectOf(caster, 1).Trigger(victim, nullptr);
    Field::EffectOf(caster, 2).Trigger(victim, nullptr);
    s.f.rt->RunFor(1.0);
    EXPECT_TRUE(Field::Shows(victim, "Stun"));
    EXPECT_EQ(Field::Records(victim), 4u);
    EXPECT_TRUE(Field::EffectOf(caster, 1).LingeringEffect()->LingeringEffects().empty());
    EXPECT_TRUE(Field::EffectOf(caster, 2).LingeringEffect()->LingeringEffects().empty());
    EXPECT_FALSE(game::HasAppliedStatus(victim, StatusType::Stun));
    EXPECT_EQ(Field::AbilityAt(victim, 1).CurrentCooldown(), 2) << "the lock still holds";
    EXPECT_EQ(Field::HealthOf(victim), 19) << "the direct blow still lands";
    s.EndTurn();
    // With a record the burn would have taken 2 more at this point and left 17.
    EXPECT_EQ(Field::HealthOf(victim), 19) << "but nothing ticks";
}

// The kind changes damage values only when the unit has room for the record
// that will change them back.
TEST(StatusCap, AWeakenOrEmpowerWithoutRoomChangesNothing) {
    struct Case {
        StatusKind kind;
        int recordsBefore;
        int whileActive;
    };
    // Strike starts at 2 and the power is 3. With four records the value stays 2. With three there
    // is one slot left, so Weaken gives -1 and Empower gives 5. The stored value may go below
    // zero.
    const Case cases[] = {
        {StatusKind::Weaken, 4, 2},
        {StatusKind::Weaken, 3, 2 - 3},
        {StatusKind::Empower, 4, 2},
        {StatusKind::Empower, 3, 2 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::EnumName(c.kind)) + " after " +
                     std::to_string(c.recordsBefore));
        Field s;
        s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(2)));
        // The duration of 9 outlasts the three turns played below, so no root expires and frees a
        // slot during the test.
        s.Add(AbilityOf("bind", ActionType::CrowdControl, StatusOf(StatusKind::Root, 9)));
        s.Add(AbilityOf("power", ActionType::Assist, PowerOf(c.kind, 3, 2)));
        s.AddUnit("Fighter", {"strike", "bind", "power"});
        s.Build();
        auto& caster = s.Spawn("Fighter", 10, UnitTeam::Yellow);
        auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
        s.Settle();
        for (int i = 0; i < c.recordsBefore; ++i) {
            Field::EffectOf(caster, 1).Trigger(victim, nullptr);
        }
        game::DamageStatusEffect& strike = Field::DamageAt(victim, 0);

        Field::EffectOf(caster, 2).Trigger(victim, nullptr);
        EXPECT_EQ(strike.CurrentDirectDamage(), c.whileActive);
        // The base damage over time is 0, so subtracting strike's direct 2 from the expected value
        // leaves just the shift: -3, 0 or 3.
        EXPECT_EQ(strike.CurrentDotDamage(), c.whileActive - 2);
        // One turn more than the duration of 2, so a change that was made must have been taken
        // back by now. Where none was made, nothing may be taken back either.
        for (int turn = 0; turn < 3; ++turn) {
            s.EndTurn();
        }
        EXPECT_EQ(strike.CurrentDirectDamage(), 2);
        EXPECT_EQ(strike.CurrentDotDamage(), 0);
    }
}

TEST(StatusExpiry, DeathEndsEveryRecordAndEachExpiresOnce) {
    Field s;
    s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(2)));
    s.Add(AbilityOf("sap", ActionType::CrowdControl, PowerOf(StatusKind::Weaken, 3, 3)));
    s.Add(AbilityOf("rally", ActionType::Assist, PowerOf(StatusKind::Empower, 2, 3)));
    s.Add(AbilityOf("hex", ActionType::CrowdControl, StatusOf(StatusKind::Stun, 3)));
    s.AddUnit("Fighter", {"strike", "sap", "rally", "hex"});
    s.Build();
    auto& caster = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();
    // Indexes 1 to 3 are sap, rally and hex. Index 0 is the victim's strike, the value that sap
    // and rally change.
    for (std::size_t i = 1; i <= 3; ++i) {
        Field::EffectOf(caster, i).Trigger(victim, nullptr);
    }
    game::DamageStatusEffect& strike = Field::DamageAt(victim, 0);
    ASSERT_EQ(Field::Records(victim), 3u);
    ASSERT_EQ(strike.CurrentDirectDamage(), 2 - 3 + 2);

    // Takes far more than the 20 health the unit has. The death check is then raised by hand, and
    // time runs before the outcome is read.
    victim.UnitHealth()->ReduceHealth(100, {}, false, nullptr, false);
    s.f.match.checkDeath.Raise();
    s.f.rt->RunFor(3.0);
    ASSERT_TRUE(victim.UnitHealth()->IsDead());
    EXPECT_EQ(Field::Records(victim), 0u);
    EXPECT_EQ(strike.CurrentDirectDamage(), 2);
    // Plays past the duration of 3 the records had. If both power changes were taken back again,
    // strike would read 2 + 3 - 2 = 3 instead of 2.
    for (int turn = 0; turn < 4; ++turn) {
        s.EndTurn();
    }
    EXPECT_EQ(strike.CurrentDirectDamage(), 2) << "no expiry runs a second time";
}

// The Yellow King carries one triggered ability that always fires when asked.
struct ProcField : ::testing::Test {
    Field s;
    // Set in SetUp from the references that Spawn returns. The fixture does not delete them, and
    // they are meant for use while the arena is alive.
    game::UnitEntity* king = nullptr;
    game::UnitEntity* yellow = nullptr;
    game::UnitEntity* ally = nullptr;
    game::UnitEntity* purple = nullptr;
    game::UnitEntity* purpleAlly = nullptr;

    void SetUp() override {
        s.Add(Proc(AbilityOf("spark", ActionType::Attack, DamageOf(1)), ProcType::Attack));
        s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(1)));
        s.Add(AbilityOf("mend", ActionType::Assist, HealOf(1)));
        s.Add(AbilityOf("ward", ActionType::Assist, StatusOf(StatusKind::Shield, 1)));
        s.Add(AbilityOf("rush", ActionType::Assist, StatusOf(StatusKind::Haste, 1)));
        s.Add(AbilityOf("step", ActionType::Move, StatusOf(StatusKind::Move, 0)));
        s.Add(AbilityOf("hex", ActionType::CrowdControl, StatusOf(StatusKind::Stun, 1)));
        s.AddUnit("Lord", {});
        // The case table below refers to these by index: 0 strike, 1 mend, 2 ward, 3 rush, 4 step,
        // 5 hex.
        s.AddUnit("Fighter", {"strike", "mend", "ward", "rush", "step", "hex"});
        s.Build();
        // Spark is passed at spawn rather than listed for Lord, and it is then found among the
        // king's ProcAbilities.
        king = &s.Spawn("Lord", 3, UnitTeam::Yellow, {"spark"});
        yellow = &s.Spawn("Fighter", 10, UnitTeam::Yellow);
        ally = &s.Spawn("Fighter", 11, UnitTeam::Yellow);
        purple = &s.Spawn("Fighter", 38, UnitTeam::Purple);
        purpleAlly = &s.Spawn("Fighter", 39, UnitTeam::Purple);
        s.Settle();
    }
    // Returns the live ability, so tests can change its procType or clear its cooldown between
    // steps.
    game::AbilityEntity& Spark() { return *king->ProcAbilities().at(0); }
};

TEST_F(ProcField, OnlyYellowEffectsOfAMatchingTypeFireTheTriggeredAbility) {
    enum Who { YellowToPurple, YellowToAlly, YellowToSelf, PurpleToYellow, PurpleToAlly };
    struct Case {
        const char* name;
        Who who;
        std::size_t ability;
        ProcType procType;
        bool fires;
    };
    // Two rows are easy to misread. A heal comes from an assist but fires neither an assist nor an
    // attack proc. A purple hit matches the attack type yet fires nothing, because the acting side
    // is wrong.
    const Case cases[] = {
        {"hit, attack proc", YellowToPurple, 0, ProcType::Attack, true},
        {"hit, assist proc", YellowToPurple, 0, ProcType::Assist, false},
        {"heal, assist proc", YellowToAlly, 1, ProcType::Assist, false},
        {"heal, attack proc", YellowToAlly, 1, ProcType::Attack, false},
        {"shield, assist proc", YellowToAlly, 2, ProcType::Assist, true},
        {"shield, attack proc", YellowToAlly, 2, ProcType::Attack, false},
        {"haste, assist proc", YellowToAlly, 3, ProcType::Assist, true},
        {"move, move proc", YellowToSelf, 4, ProcType::Move, true},
        {"move, assist proc", YellowToSelf, 4, ProcType::Assist, false},
        {"stun, attack proc", YellowToPurple, 5, ProcType::Attack, false},
        {"purple hit", PurpleToYellow, 0, ProcType::Attack, false},
        {"purple shield", PurpleToAlly, 2, ProcType::Assist, false},
        {"no proc type", YellowToPurple, 0, ProcType::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spark().procType = c.procType;
        // Spark has to be ready before every case. A cooldown above zero after the trigger is the
        // sign that it fired, so a leftover one would count as a false hit.
        Spark().SetCooldown(0, true);
        game::UnitEntity& actor =
            c.who == PurpleToYellow || c.who == PurpleToAlly ? *purple : *yellow;
        game::UnitEntity& target = c.who == YellowToPurple   ? *purple
                                   : c.who == YellowToAlly   ? *ally
                                   : c.who == YellowToSelf   ? *yellow
                                   : c.who == PurpleToYellow ? *yellow
                                                             : *purpleAlly;
        Field::EffectOf(actor, c.ability).Trigger(target, nullptr);
        EXPECT_EQ(Spark().CurrentCooldown() > 0, c.fires);
        // Lets a triggered blow land inside its own case before the next one resets spark.
        s.f.rt->RunFor(1.0);
    }
}

TEST_F(ProcField, ATriggeredAbilitysOwnHitNeverTriggersAgain) {
    Field::EffectOf(*yellow, 0).Trigger(*purple, nullptr);
    ASSERT_FALSE(Spark().Ready());
    // Makes spark ready again before time runs. If its own blow could set it off, the cooldown
    // would no longer prevent that, and the purple unit would lose more than 2.
    Spark().SetCooldown(0, true);
    s.f.rt->RunFor(1.0);
    EXPECT_EQ(Field::HealthOf(*purple), 20 - 1 - 1) << "the triggered blow landed";
    EXPECT_TRUE(Spark().Ready()) << "and fired nothing";
}

TEST_F(ProcField, TheProcDrawComesFromTheGeneralGenerator) {
    // Both states are copied before the trigger, to be compared with the live ones afterwards.
    const auto match = s.f.board->Registry().MatchState();
    const auto general = s.f.rt->Rng().GetState();
    Field::EffectOf(*yellow, 2).Trigger(*ally, nullptr);  // a shield draws no critical
    EXPECT_EQ(s.f.board->Registry().MatchState(), match);
    // Spark keeps the attack type from SetUp, which a shield does not match. The general generator
    // is thus expected to move on even though no triggered ability fires.
    EXPECT_NE(s.f.rt->Rng().GetState(), general);
}

TEST(StatusProcTypes, MatchByTheEffectsTypeAndRefuseValuesOutsideTheEnumeration) {
    Field s;
    const StatusKind kinds[] = {StatusKind::Damage,  StatusKind::Weaken,  StatusKind::Stun,
                                StatusKind::Silence, StatusKind::Root,    StatusKind::Shield,
                                StatusKind::Empower, StatusKind::Reflect, StatusKind::Haste,
                                StatusKind::Move};
    std::vector<std::string> ids;
    // The name of the kind doubles as the ability id. Ids are added in the order of the kinds
    // array, so index i means the same effect in both.
    for (StatusKind kind : kinds) {
        ids.emplace_back(game::EnumName(kind));
        game::StatusEffectData status =
            kind == StatusKind::Damage ? DamageOf(1) : StatusOf(kind, 1);
        s.Add(AbilityOf(ids.back(), ActionType::Assist, status));
    }
    s.AddUnit("Fighter", ids);
    s.Build();
    auto& unit = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        const game::StatusEffect& effect = Field::EffectOf(unit, i);
        const StatusType type = effect.StatusType();
        EXPECT_EQ(type, game::StatusTypeOf(kinds[i]));
        EXPECT_FALSE(effect.IsMatchingProc(ProcType::None));
        EXPECT_EQ(effect.IsMatchingProc(ProcType::Attack), type == StatusType::Damage);
        EXPECT_EQ(effect.IsMatchingProc(ProcType::Assist),
                  type == StatusType::Shield || type == StatusType::Empower ||
                      type == StatusType::Reflect || type == StatusType::Haste);
        // The move kind has no status type of its own and reports None, which is what the Move
        // proc matches.
        EXPECT_EQ(effect.IsMatchingProc(ProcType::Move), type == StatusType::None);
        EXPECT_THROW(effect.IsMatchingProc(static_cast<ProcType>(4)), std::invalid_argument);
    }
    // Not every enumerator is accepted: Blocked has no effect name, and None is no action that
    // could be prevented. The two calls throw different exception types.
    EXPECT_THROW(game::StatusEffectName(StatusType::Blocked), std::invalid_argument);
    EXPECT_THROW(game::StatusPreventsAction(unit, ActionType::None), std::out_of_range);
}

struct CritField : ::testing::Test {
    Field s;
    game::UnitEntity* striker = nullptr;
    game::UnitEntity* victim = nullptr;

    void SetUp() override {
        // Replaces the never-critical default with a chance of 50, so a run of blows mixes both
        // outcomes.
        game::StatusEffectData strike = DamageOf(4);
        strike.critChance = 50;
        s.Add(AbilityOf("strike", ActionType::Attack, strike));
        s.AddUnit("Fighter", {"strike"});
        s.Build();
        striker = &s.Spawn("Fighter", 10, UnitTeam::Yellow);
        victim = &s.Spawn("Fighter", 38, UnitTeam::Purple);
        s.Settle();
    }
    game::DamageStatusEffect& Strike() { return Field::DamageAt(*striker, 0); }
    // Health is reset to 1000 before every blow, so the victim never dies and the difference is
    // exactly the damage of that one hit.
    int Blow() {
        Field::HealthOf(*victim) = 1000;
        Strike().Trigger(*victim, nullptr);
        return 1000 - Field::HealthOf(*victim);
    }
    // Puts the match stream into the state given by the seed and leaves the general generator
    // alone. The same seed must then give the same 24 results.
    std::vector<int> Blows(std::int32_t seed) {
        s.f.board->Registry().MatchState() = engine::Random(seed).GetState();
        std::vector<int> blows;
        for (int i = 0; i < 24; ++i) {
            blows.push_back(Blow());
        }
        return blows;
    }
};

TEST_F(CritField, CriticalBlowsFollowTheMatchStreamAlone) {
    const std::vector<int> first = Blows(1234);
    // Disturbs the general generator between two runs with the same match seed. If a critical roll
    // drew from it, the second list could differ.
    s.f.rt->Rng().InitState(99);
    EXPECT_EQ(Blows(1234), first) << "the general generator plays no part";
    EXPECT_NE(Blows(4321), first);
    // A blow of 4 deals 4, or 6 when critical. The two counts below make sure the run held both,
    // since a list of nothing but 4s would prove little.
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int b) { return b == 4 || b == 6; }));
    EXPECT_NE(std::count(first.begin(), first.end(), 6), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 4), 0);
}

TEST_F(CritField, ACriticalBlowGrowsByHalfOrDoublesASmallOne) {
    struct Case {
        int damage;
        bool tutorial;
        int dealt;
    };
    // Half as much again turns 4 into 6, and 3 into 4.5, which is dealt as 5. The small blows
    // double: 2 becomes 4 and 1 becomes 2. In the tutorial 4 stays 4, even with a chance of 100.
    const Case cases[] = {{4, false, 6}, {3, false, 5}, {2, false, 4}, {1, false, 2}, {4, true, 4}};
    Strike().critChance = 100;  // every roll of 0 to 99 is critical
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.damage) + (c.tutorial ? " in the tutorial" : ""));
        s.f.board->TutorialInProgress = c.tutorial;
        // Changes the current value and not baseDamage. The blow that follows is computed from the
        // current one.
        Strike().SetCurrentDirectDamage(c.damage);
        const auto before = s.f.board->Registry().MatchState();
        EXPECT_EQ(Blow(), c.dealt);
        EXPECT_NE(s.f.board->Registry().MatchState(), before) << "the roll is always drawn";
    }
}

// Strike of 2 weakened by 3 gives -1. Both the description and the hit stop at 0, so the target
// neither loses nor gains health, and a "0" still floats over it.
TEST(StatusDamage, AWeakenBelowTheBlowDealsNothingAndReadsZeroInRed) {
    Field s;
    s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(2)));
    s.Add(AbilityOf("sap", ActionType::CrowdControl, PowerOf(StatusKind::Weaken, 3, 2)));
    s.AddUnit("Fighter", {"strike", "sap"});
    s.Build();
    auto& weakened = s.Spawn("Fighter", 38, UnitTeam::Purple);
    auto& sapper = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    s.Settle();

    Field::EffectOf(sapper, 1).Trigger(weakened, nullptr);
    EXPECT_EQ(Field::AbilityAt(weakened, 0).Description(), "Deals <color=red>0</color> damage.");
    Field::EffectOf(weakened, 0).Trigger(sapper, nullptr);
    s.f.rt->RunFor(1.0);
    EXPECT_EQ(Field::HealthOf(sapper), 20);
    EXPECT_TRUE(Field::Shows(sapper, "0"));
}

// The leech heals by the strength of the blow and not by the health actually lost: the owner goes
// from 10 to 13 while the shielded victim stays at 20.
TEST(StatusDamage, ALeechHealsItsOwnerInFullEvenThroughAShield) {
    Field s;
    game::StatusEffectData drain = DamageOf(3);
    drain.leech = true;
    s.Add(AbilityOf("drain", ActionType::Attack, drain));
    s.Add(AbilityOf("ward", ActionType::Assist, StatusOf(StatusKind::Shield, 2)));
    s.AddUnit("Fighter", {"drain", "ward"});
    s.Build();
    auto& leecher = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& victim = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();
    Field::EffectOf(victim, 1).Trigger(victim, nullptr);
    // Lowered so that the healing has room to show.
    Field::HealthOf(leecher) = 10;

    Field::EffectOf(leecher, 0).Trigger(victim, nullptr);
    EXPECT_EQ(Field::HealthOf(leecher), 13);
    EXPECT_EQ(Field::HealthOf(victim), 20);
}

TEST(StatusEmpower, RaisesAttacksAndAssistsAndStacksUntilEachExpires) {
    Field s;
    s.Add(AbilityOf("strike", ActionType::Attack, DamageOf(2, 1, 1)));
    s.Add(AbilityOf("mend", ActionType::Assist, HealOf(2)));
    // A damage effect on a crowd control ability. Its value stays at 2, which shows that the
    // ability's action type decides whether Empower applies, not the kind of effect.
    s.Add(AbilityOf("jab", ActionType::CrowdControl, DamageOf(2)));
    s.Add(AbilityOf("rally", ActionType::Assist, PowerOf(StatusKind::Empower, 2, 1)));
    s.Add(AbilityOf("cheer", ActionType::Assist, PowerOf(StatusKind::Empower, 1, 2)));
    s.AddUnit("Fighter", {"strike", "mend", "jab", "rally", "cheer"});
    s.Build();
    auto& hero = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    s.Settle();
    game::DamageStatusEffect& strike = Field::DamageAt(hero, 0);

    Field::EffectOf(hero, 3).Trigger(hero, nullptr);
    Field::EffectOf(hero, 4).Trigger(hero, nullptr);
    EXPECT_EQ(strike.CurrentDirectDamage(), 2 + 2 + 1);
    EXPECT_EQ(strike.CurrentDotDamage(), 1 + 2 + 1);
    EXPECT_EQ(Field::DamageAt(hero, 1).CurrentDirectDamage(), 2 + 2 + 1) << "heals grow too";
    EXPECT_EQ(Field::DamageAt(hero, 2).CurrentDirectDamage(), 2) << "crowd control does not";
    EXPECT_EQ(Field::AbilityAt(hero, 0).Description(),
              "Deals <color=green>5</color> damage and <color=green>4</color> over time.");

    // Rally, worth 2, lasts one turn and goes first. Cheer, worth 1, lasts two, so strike falls
    // from 5 to 3 and then back to 2. Once the values equal their base, the description drops its
    // colours.
    s.EndTurn();
    EXPECT_EQ(strike.CurrentDirectDamage(), 2 + 1);
    s.EndTurn();
    EXPECT_EQ(strike.CurrentDirectDamage(), 2);
    EXPECT_EQ(strike.CurrentDotDamage(), 1);
    EXPECT_EQ(Field::AbilityAt(hero, 0).Description(), "Deals 2 damage and 1 over time.");
}

TEST(StatusBoost, StrengthAndPrecisionScaleTheSidesNumbersOnTheFirstFrame) {
    Field s;
    game::StatusEffectData strike = DamageOf(10, 3, 1);
    strike.critChance = 15;
    s.Add(AbilityOf("strike", ActionType::Attack, strike));
    game::StatusEffectData rally = PowerOf(StatusKind::Empower, 2, 1);
    rally.dotPower = 7;  // always replaced
    s.Add(AbilityOf("rally", ActionType::Assist, rally));
    s.Add(AbilityOf("sap", ActionType::CrowdControl, PowerOf(StatusKind::Weaken, 2, 1)));
    s.AddUnit("Fighter", {"strike", "rally", "sap"});
    s.Build();
    // The hooks are set before the units spawn, because the boosted numbers are expected to be in
    // place as soon as Settle returns.
    auto& hooks = game::EffectHooks::Of(*s.f.rt);
    hooks.damageBoost = [](UnitTeam team) -> std::optional<game::EffectHooks::DamageBoost> {
        if (team == UnitTeam::Yellow) {
            return game::EffectHooks::DamageBoost{2.5f, 2.0f};
        }
        return std::nullopt;
    };
    hooks.critBoost = [](UnitTeam team) { return team == UnitTeam::Yellow ? 26 : 0; };
    auto& yellow = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    auto& purple = s.Spawn("Fighter", 38, UnitTeam::Purple);
    s.Settle();

    struct Case {
        game::UnitEntity* unit;
        int direct, dot, crit, empower, empowerDot, weaken;
    };
    // For yellow, direct damage is 10 * 2.5 = 25, damage over time 3 * 2 = 6 and the critical
    // chance 15 + 26 = 41. Both powers become 2 * 2.5 = 5, and Empower's dotPower is that 5 * 2 =
    // 10. Purple has no boost and keeps its numbers, but its dotPower of 7 still gives way to the
    // power of 2.
    const Case cases[] = {
        {&yellow, 25, 6, 41, 5, 10, 5},
        {&purple, 10, 3, 15, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::EnumName(c.unit->Team())));
        auto& damage = Field::DamageAt(*c.unit, 0);
        // The boost goes into the base value as well as the current one.
        EXPECT_EQ(damage.baseDamage, c.direct);
        EXPECT_EQ(damage.CurrentDirectDamage(), c.direct);
        EXPECT_EQ(damage.dotDamage, c.dot);
        EXPECT_EQ(damage.CurrentDotDamage(), c.dot);
        EXPECT_EQ(damage.critChance, c.crit);
        auto& empower = dynamic_cast<game::EmpowerStatusEffect&>(Field::EffectOf(*c.unit, 1));
        EXPECT_EQ(empower.power, c.empower);
        EXPECT_EQ(empower.dotPower, c.empowerDot);
        EXPECT_EQ(dynamic_cast<game::WeakenStatusEffect&>(Field::EffectOf(*c.unit, 2)).power,
                  c.weaken);
    }
}

TEST(StatusDescription, EachKindWritesItsText) {
    struct Case {
        game::AbilityData ability;
        const char* text;
    };
    game::StatusEffectData drain = DamageOf(3);
    drain.leech = true;
    // The modifier adds a word: "area" for Area, "piercing" for Pierce and nothing for Single.
    // Damage over time is written as a total, so 1 a turn for 2 turns reads as 2. The texts say
    // "turns" even for one, the power of Weaken and Empower is left out, and a move has no text
    // but "N/A".
    const Case cases[] = {
        {AbilityOf("burst", ActionType::Attack, DamageOf(3, 1, 2), ModifierKind::Area),
         "Deals 3 area damage and 2 over time."},
        {AbilityOf("mend", ActionType::Assist, HealOf(2)), "Heals 2 health."},
        {AbilityOf("drain", ActionType::Attack, drain, ModifierKind::Pierce),
         "Steals 3 piercing health."},
        {AbilityOf("sap", ActionType::CrowdControl, PowerOf(StatusKind::Weaken, 1, 2)),
         "Weakens for 2 turns."},
        {AbilityOf("hex", ActionType::CrowdControl, StatusOf(StatusKind::Stun, 2),
                   ModifierKind::Area),
         "Stuns area for 2 turns."},
        {AbilityOf("hush", ActionType::CrowdControl, StatusOf(StatusKind::Silence, 1)),
         "Silences for 1 turns."},
        {AbilityOf("bind", ActionType::CrowdControl, StatusOf(StatusKind::Root, 3),
                   ModifierKind::Pierce),
         "Roots piercing for 3 turns."},
        {AbilityOf("ward", ActionType::Assist, StatusOf(StatusKind::Shield, 1)),
         "Shields for 1 turns."},
        {AbilityOf("rally", ActionType::Assist, PowerOf(StatusKind::Empower, 1, 2)),
         "Empowers for 2 turns."},
        {AbilityOf("mirror", ActionType::Assist, StatusOf(StatusKind::Reflect, 2)),
         "Reflects for 2 turns."},
        {AbilityOf("rush", ActionType::Assist, StatusOf(StatusKind::Haste, 1)),
         "Hastes for 1 turns."},
        {AbilityOf("step", ActionType::Move, StatusOf(StatusKind::Move, 0)), "N/A"},
    };
    Field s;
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        // Collected in the order of the cases, so that ability i of the unit can be compared with
        // the text of case i.
        ids.push_back(c.ability.id);
        s.Add(c.ability);
    }
    s.AddUnit("Fighter", ids);
    s.Build();
    auto& unit = s.Spawn("Fighter", 10, UnitTeam::Yellow);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(Field::AbilityAt(unit, i).Description(), cases[i].text) << ids[i];
    }
}

}  // namespace
