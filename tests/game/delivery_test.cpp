/*
 * Drives single abilities from wiring on a target cell to the health they leave behind, without
 * playing whole turns. Small builders assemble ability data, an arena turns it into units on a
 * seven-wide board, and tests raise the unit's events by hand and run simulated time before
 * reading results. Content goes in before the build, units are spawned and settled before wiring,
 * and wiring precedes the first event. A projectile takes a second pass of events for its flight.
 * The last test loads the shipped content and compares instantiated entities with their data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "game/units/Catalysts.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/Modifiers.h"
#include "game/units/ObjectPool.h"
#include "game/units/StatusKinds.h"

namespace {

using game::ActionType;
using game::AnimationType;
using game::CatalystKind;
using game::ModifierKind;
using game::UnitTeam;

game::EffectData EffectNamed(std::string particle) {
    game::EffectData effect;
    effect.particle = std::move(particle);
    return effect;
}

// With criticals ruled out the health lost equals the amount exactly, so tests can compare against
// fixed numbers: a unit at 20 hit by DamageOf(3) must read 17.
game::StatusEffectData DamageOf(int amount) {
    game::StatusEffectData status;
    status.kind = game::StatusKind::Damage;
    status.baseDamage = amount;
    status.critChance = -1;  // never critical: the roll runs from 0 to 99
    return status;
}

// A heal is a damage status with its flag turned on, so the amount stays positive: HealOf(2) takes
// an ally from 20 to 22.
game::StatusEffectData HealOf(int amount) {
    game::StatusEffectData status = DamageOf(amount);
    status.heal = true;
    return status;
}

// Puts a status, a catalyst that delivers it and a modifier that decides whom it reaches into one
// ability. The targetable area stays empty because the tests wire the target cell directly and do
// not pick it through the area.
game::AbilityData AbilityOf(std::string id, ActionType type, AnimationType animation,
                            game::StatusEffectData status, ModifierKind modifier,
                            CatalystKind catalyst = CatalystKind::Instant) {
    game::AbilityData ability;
    // Copied here and moved on the next line. In the opposite order the id would be read from a
    // string that had already been moved from.
    ability.id = id;
    ability.name = std::move(id);
    ability.actionType = type;
    // The cooldown test reads this 3 back once the catalyst has fired, so the two must change
    // together.
    ability.baseCoolDown = 3;
    ability.targetableArea = gametest::EmptyPattern();
    ability.entity.animationType = animation;
    ability.entity.statusEffect = status;
    game::CatalystData delivery;
    delivery.kind = catalyst;
    // A shot raises no landing event before it releases its projectile.
    delivery.playAtStart = animation == AnimationType::Shoot;
    // The flight is recorded as an action under this animation; the projectile test compares the
    // recorded actionId with Move.
    if (catalyst == CatalystKind::Projectile) {
        delivery.animationType = AnimationType::Move;
    }
    ability.entity.catalyst = delivery;
    game::ModifierData reach;
    reach.kind = modifier;
    // Gives the modifier end effects to show, which is what EndEffectsShown counts. Without them
    // there would be no effect pool to read.
    reach.endEffects = EffectNamed("spark");
    ability.entity.modifier = reach;
    return ability;
}

// A move with neither catalyst nor modifier. It fills slot 0 in the projectile test, so the bolt
// sits at index 1 and a recorded abilityIndex of 1 cannot be a default zero.
game::AbilityData StepAbility() {
    game::AbilityData step;
    step.id = "step";
    step.actionType = ActionType::Move;
    step.targetableArea = gametest::EmptyPattern();
    step.entity.animationType = AnimationType::Move;
    return step;
}

struct Arena : gametest::ContentArena {
    static int HealthOf(const game::UnitEntity& unit) { return unit.UnitHealth()->CurrentHealth; }
    // The component is dereferenced unchecked, so the ability must have been built with a
    // modifier, as those from AbilityOf are.
    static game::AbilityModifier& ModifierOf(game::AbilityEntity& ability) {
        return *ability.Object().GetComponent<game::AbilityModifier>();
    }
    // Counts the effects taken out of the pool and not yet returned. A test has to read this while
    // the effect is still out, since a returned one no longer counts.
    static std::size_t EndEffectsShown(game::AbilityEntity& ability) {
        return ModifierOf(ability).endEffects->EffectPool()->UnavailableCount();
    }

    // The unit's own sequence as the play-out raises it.
    static void PlayOwnSequence(game::UnitEntity& unit, AnimationType animation) {
        unit.InvokeUnitStartAction();
        unit.InvokeToTargetStartAction();
        // A shot gets the shoot and show events in place of the end event, so a catalyst waiting
        // for the end event would not fire in this branch. That is why AbilityOf sets playAtStart
        // for shots.
        if (animation == AnimationType::Shoot) {
            unit.InvokeUnitShootAction();
            unit.InvokeUnitShowAction();
        } else {
            unit.InvokeUnitEndAction();
        }
        unit.InvokeUnitCompleteAction();
    }
    // A recorded projectile flight: the unit's events again, landing on arrival.
    static void PlayFlight(game::UnitEntity& unit) {
        // The end event is raised for shots as well, because here it stands for the projectile's
        // arrival and not for the unit's own animation.
        unit.InvokeUnitStartAction();
        unit.InvokeToTargetStartAction();
        unit.InvokeUnitEndAction();
        unit.InvokeUnitCompleteAction();
    }
};

// The target is settled by who stands on cell 24 during the window, not at wiring. An enemy that
// starts on 25 and steps onto 24 drops from 20 to 17, while one that leaves 24 for 25 keeps its
// 20.
TEST(DeliverySingle, AnAttackHitsWhoeverStandsOnTheCellWhenTheWindowCloses) {
    struct Case {
        const char* name;
        int enemyFrom;
        int enemyTo;  // where it stands after 0.1 s of the window
        AnimationType animation;
        bool hit;
        // Kept apart from hit because the two differ for a cast: it shows its end effects on an
        // empty cell, while an attack that finds nobody shows none.
        bool endEffects;
    };
    const Case cases[] = {
        {"stays", 24, 24, AnimationType::Attack, true, true},
        {"leaves", 24, 25, AnimationType::Attack, false, false},
        {"leaves a cast", 24, 25, AnimationType::Cast, false, true},
        {"steps in", 25, 24, AnimationType::Attack, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh arena for each case keeps health, positions and pooled effects of one case out
        // of the next.
        Arena a;
        a.Add(AbilityOf("strike", ActionType::Attack, c.animation, DamageOf(3),
                        ModifierKind::Single));
        a.AddUnit("Striker", {"strike"});
        a.Build();
        auto& striker = a.Spawn("Striker", 17, UnitTeam::Yellow);
        auto& enemy = a.Spawn("Striker", c.enemyFrom, UnitTeam::Purple);
        a.Settle();
        game::AbilityEntity& strike = *striker.Abilities()[0];

        strike.WireForAction(24);
        Arena::PlayOwnSequence(striker, c.animation);
        // Stops partway through the window. It has to be still open here, or the unit that steps
        // in would arrive too late to be hit.
        a.f.rt->RunFor(0.1);
        a.MoveTo(enemy, c.enemyTo);
        a.f.rt->RunFor(1.0);

        EXPECT_EQ(Arena::HealthOf(enemy), c.hit ? 17 : 20);
        EXPECT_EQ(Arena::EndEffectsShown(strike), c.endEffects ? 1u : 0u);
    }
}

// An assist is bound to a unit and not to the cell. The ally aimed at is healed from 20 to 22
// although it has moved to 25, and the one that takes its place on 24 stays at 20.
TEST(DeliverySingle, AnAssistFollowsTheAllyThatStoodOnTheCell) {
    Arena a;
    a.Add(AbilityOf("mend", ActionType::Assist, AnimationType::Cast, HealOf(2),
                    ModifierKind::Single));
    a.AddUnit("Healer", {"mend"});
    a.Build();
    auto& healer = a.Spawn("Healer", 17, UnitTeam::Yellow);
    auto& aimedAt = a.Spawn("Healer", 24, UnitTeam::Yellow);
    auto& newcomer = a.Spawn("Healer", 31, UnitTeam::Yellow);
    a.Settle();

    healer.Abilities()[0]->WireForAction(24);
    Arena::PlayOwnSequence(healer, AnimationType::Cast);
    a.f.rt->RunFor(0.1);
    // The aimed-at ally leaves first, so the newcomer enters an empty cell and the two do not
    // share cell 24.
    a.MoveTo(aimedAt, 25);
    a.MoveTo(newcomer, 24);
    a.f.rt->RunFor(1.0);

    EXPECT_EQ(Arena::HealthOf(aimedAt), 22);
    EXPECT_EQ(Arena::HealthOf(newcomer), 20);
    EXPECT_EQ(Arena::HealthOf(healer), 20);
}

TEST(DeliveryPierce, ReachesTheRightSideAlongTheLineButNeverTheCaster) {
    struct Case {
        ActionType type;
        game::StatusEffectData status;
        // Both changes are added to the starting health of 20. In the assist case an ally must
        // read 22 and the enemies 20; in the attack case the enemies read 18 and the ally 20.
        int enemyChange;
        int allyChange;
    };
    const Case cases[] = {
        {ActionType::Attack, DamageOf(2), -2, 0},
        {ActionType::Assist, HealOf(2), 0, +2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Arena a;
        a.Add(AbilityOf("lance", c.type, AnimationType::Attack, c.status, ModifierKind::Pierce));
        a.AddUnit("Lancer", {"lance"});
        a.Build();
        // Down column 3: the caster's planned cell 3, then 17, 24, 31 and
        // one unit past the target.
        auto& caster = a.Spawn("Lancer", 3, UnitTeam::Yellow);
        auto& nearEnemy = a.Spawn("Lancer", 17, UnitTeam::Purple);
        auto& ally = a.Spawn("Lancer", 24, UnitTeam::Yellow);
        auto& targetEnemy = a.Spawn("Lancer", 31, UnitTeam::Purple);
        auto& beyond = a.Spawn("Lancer", 38, UnitTeam::Purple);
        auto& beside = a.Spawn("Lancer", 18, UnitTeam::Purple);
        a.Settle();

        // Wired while the caster still stands on cell 3, so the plan is made before the move below
        // puts it on cell 10, between its old cell and the target.
        caster.Abilities()[0]->WireForAction(31);
        // The caster has stepped onto the line since it planned the shot.
        a.MoveTo(caster, 10);
        Arena::PlayOwnSequence(caster, AnimationType::Attack);
        a.f.rt->RunFor(1.0);

        EXPECT_EQ(Arena::HealthOf(nearEnemy), 20 + c.enemyChange);
        EXPECT_EQ(Arena::HealthOf(targetEnemy), 20 + c.enemyChange);
        EXPECT_EQ(Arena::HealthOf(ally), 20 + c.allyChange);
        // The assist case is the telling one: the caster is on the healed team and stands on the
        // line, and still must not gain the 2.
        EXPECT_EQ(Arena::HealthOf(caster), 20);
        // Cell 38 is the next one down the column after 31, so this shows that the line stops at
        // the target and does not run on to the board's edge.
        EXPECT_EQ(Arena::HealthOf(beyond), 20);
        EXPECT_EQ(Arena::HealthOf(beside), 20);
    }
}

TEST(DeliveryPierce, IgnoresAUnitTheLineOnlyGrazes) {
    Arena a;
    a.Add(AbilityOf("lance", ActionType::Attack, AnimationType::Attack, DamageOf(2),
                    ModifierKind::Pierce));
    a.AddUnit("Lancer", {"lance"});
    a.Build();
    // From row 0 column 3 to row 3 column 4: the line clips the collider of
    // the unit one row up in the caster's own column, far off its centre.
    auto& caster = a.Spawn("Lancer", 3, UnitTeam::Yellow);
    // Cell 10 is row 1, column 3. The line shifts one column over three rows, so after one row it
    // passes a third of a column beside this unit's centre.
    auto& grazed = a.Spawn("Lancer", 10, UnitTeam::Purple);
    auto& target = a.Spawn("Lancer", 25, UnitTeam::Purple);
    a.Settle();

    caster.Abilities()[0]->WireForAction(25);
    Arena::PlayOwnSequence(caster, AnimationType::Attack);
    a.f.rt->RunFor(1.0);

    // Shows that the lance was delivered. Without this check, the full health of the grazed unit
    // could just mean that nothing had fired.
    EXPECT_EQ(Arena::HealthOf(target), 18);
    EXPECT_EQ(Arena::HealthOf(grazed), 20);
}

// Asks the modifier for its list directly, with no wiring and no events. Units of both teams are
// expected in it, so sparing the wrong side is not this query's job; a change that filtered teams
// here would break the test.
TEST(DeliveryPierce, CollisionListNamesTheUnitsOnTheLineFromTheModifier) {
    Arena a;
    a.Add(AbilityOf("lance", ActionType::Attack, AnimationType::Attack, DamageOf(2),
                    ModifierKind::Pierce));
    a.AddUnit("Lancer", {"lance"});
    a.Build();
    auto& caster = a.Spawn("Lancer", 3, UnitTeam::Yellow);
    auto& first = a.Spawn("Lancer", 17, UnitTeam::Purple);
    auto& second = a.Spawn("Lancer", 24, UnitTeam::Yellow);
    // These two stand beside the line and past its end. They need no names: the set comparison
    // below fails if either is listed.
    a.Spawn("Lancer", 18, UnitTeam::Purple);
    a.Spawn("Lancer", 38, UnitTeam::Purple);
    a.Settle();

    // The cast to a reference throws if the modifier has another type, so a wrongly built ability
    // fails the test here and not in the query.
    auto& pierce = dynamic_cast<game::PierceModifier&>(Arena::ModifierOf(*caster.Abilities()[0]));
    const auto listed =
        pierce.GetUnitCollisionList(a.f.board->CellAt(24)->GetTransform().Position());
    // Held as a set, so neither the order of the list nor a unit named twice affects the
    // comparison.
    const std::set<game::UnitEntity*> found(listed.begin(), listed.end());
    EXPECT_EQ(found, (std::set<game::UnitEntity*>{&first, &second}));
}

TEST(DeliveryArea, NeverReachesTheCastersTeamAndCatchesWhoeverPassesThrough) {
    Arena a;
    game::AbilityData burst = AbilityOf("burst", ActionType::Attack, AnimationType::Cast,
                                        DamageOf(2), ModifierKind::Area);
    burst.entity.modifier->areaOfEffect = gametest::EmptyPattern();
    // The pattern's centre is row 7, column 4, and it maps to the target cell. Rows 6 to 8 and
    // columns 3 to 5 therefore cover the target and its eight neighbours: for cell 24 these are 16
    // to 18, 23 to 25 and 30 to 32.
    for (int row = 6; row <= 8; ++row) {
        for (int col = 3; col <= 5; ++col) {
            burst.entity.modifier->areaOfEffect.Set(row, col);
        }
    }
    a.Add(burst);
    a.AddUnit("Caster", {"burst"});
    a.Build();
    // The 3 × 3 square around cell 24 holds the caster's own cell 17.
    auto& caster = a.Spawn("Caster", 17, UnitTeam::Yellow);
    auto& ally = a.Spawn("Caster", 23, UnitTeam::Yellow);
    auto& enemy = a.Spawn("Caster", 25, UnitTeam::Purple);
    // Cell 33 is row 4, column 5, just outside the square; its left neighbour 32 is the square's
    // corner.
    auto& passer = a.Spawn("Caster", 33, UnitTeam::Purple);
    auto& outside = a.Spawn("Caster", 26, UnitTeam::Purple);
    a.Settle();

    caster.Abilities()[0]->WireForAction(24);
    Arena::PlayOwnSequence(caster, AnimationType::Cast);
    // The passer is inside only from 0.06 s to 0.12 s and ends where it began. It must still drop
    // to 18, so looking at the square once when the window closes would not be enough.
    a.f.rt->RunFor(0.06);
    a.MoveTo(passer, 32);
    a.f.rt->RunFor(0.06);
    a.MoveTo(passer, 33);
    a.f.rt->RunFor(1.0);

    EXPECT_EQ(Arena::HealthOf(caster), 20);
    EXPECT_EQ(Arena::HealthOf(ally), 20);
    EXPECT_EQ(Arena::HealthOf(enemy), 18);
    EXPECT_EQ(Arena::HealthOf(passer), 18);
    EXPECT_EQ(Arena::HealthOf(outside), 20);
}

TEST(DeliveryProjectile, ALaterTurnReusesTheSameProjectileAndTransformId) {
    struct Case {
        AnimationType animation;
        ModifierKind modifier;
    };
    const Case cases[] = {
        {AnimationType::Shoot, ModifierKind::Pierce},
        {AnimationType::Cast, ModifierKind::Single},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::EnumName(c.animation)));
        Arena a;
        a.Add(StepAbility());
        game::AbilityData bolt = AbilityOf("bolt", ActionType::Attack, c.animation, DamageOf(2),
                                           c.modifier, CatalystKind::Projectile);
        bolt.baseCoolDown = 1;
        a.Add(bolt);
        a.AddUnit("Shooter", {"step", "bolt"});
        a.Build();
        auto& shooter = a.Spawn("Shooter", 10, UnitTeam::Yellow);
        auto& enemy = a.Spawn("Shooter", 24, UnitTeam::Purple);
        a.Settle();
        // Index 1 is the bolt, since the step ability was listed first. The cast also checks that
        // the content built a projectile catalyst.
        auto& catalyst =
            dynamic_cast<game::ProjectileCatalyst&>(*shooter.Abilities()[1]->abilityCatalyst);
        game::ObjectPool& pool = *catalyst.ProjectilePool();

        std::vector<std::uint8_t> projectileIds;
        for (int turn = 1; turn <= 2; ++turn) {
            SCOPED_TRACE(turn);
            shooter.Abilities()[1]->WireForAction(24);
            Arena::PlayOwnSequence(shooter, c.animation);
            a.f.rt->RunFor(1.0);
            // The recorded actions pile up across turns: one after the first shot, two after the
            // second. The check is an assertion because the code below reads the last element.
            ASSERT_EQ(a.f.match.actions.size(), static_cast<std::size_t>(turn))
                << "the flight is recorded once per shot";
            // Turn 1 expects 20 and turn 2 expects 18, the health left by the earlier landing. The
            // unit's own sequence must only launch the projectile and deal no damage.
            EXPECT_EQ(Arena::HealthOf(enemy), 20 - 2 * (turn - 1)) << "not landed yet";

            const auto& flight = a.f.match.actions.back();
            EXPECT_EQ(flight.actionId, static_cast<std::uint8_t>(AnimationType::Move));
            EXPECT_EQ(flight.unitId, shooter.UnitId());
            EXPECT_EQ(flight.target, 24);
            EXPECT_TRUE(flight.moving);
            EXPECT_EQ(flight.abilityIndex, 1);
            projectileIds.push_back(flight.projectile);
            // The recorded id is resolved through the board's registry, so it has to be one
            // registered there and still valid on the second turn.
            engine::Transform* projectile = a.f.board->Registry().TransformAt(flight.projectile);
            ASSERT_NE(projectile, nullptr);
            auto* look = projectile->Object().GetComponent<engine::MeshRenderer>();

            if (c.animation == AnimationType::Cast) {
                EXPECT_FALSE(look->Enabled()) << "a cast shows it when the flight turns to go";
            }
            Arena::PlayFlight(shooter);
            // Read before any more time runs, because a second later the projectile has landed and
            // is inactive in the pool.
            EXPECT_TRUE(look->Enabled());
            a.f.rt->RunFor(1.0);
            EXPECT_EQ(Arena::HealthOf(enemy), 20 - 2 * turn);
            EXPECT_FALSE(projectile->Object().ActiveSelf()) << "back in the pool";

            // Ends the turn for both the match and the unit before the next shot. The list of
            // recorded actions is not emptied by this, which the count expected on turn 2 depends
            // on.
            a.f.match.EndOfTurn();
            shooter.ClearActions();
        }
        EXPECT_EQ(projectileIds[0], projectileIds[1]);
        // The 49 cells and two units take 51 ids, so counting from 0 the lowest one left for a
        // projectile is 51.
        EXPECT_GE(projectileIds[0], 49 + 2) << "after every cell and unit";
        // In or out, the pool owns one projectile in total, so the second shot did not make
        // another.
        EXPECT_EQ(pool.AvailableCount() + pool.UnavailableCount(), 1u);
    }
}

TEST(DeliveryCooldown, StartsWhenTheCatalystFires) {
    struct Case {
        AnimationType animation;
        CatalystKind catalyst;
        // Follows playAtStart, which AbilityOf turns on for shots only. A cast with a projectile
        // still waits for the end event.
        bool firesAtStart;
    };
    const Case cases[] = {
        {AnimationType::Attack, CatalystKind::Instant, false},
        {AnimationType::Shoot, CatalystKind::Projectile, true},
        {AnimationType::Cast, CatalystKind::Projectile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(game::EnumName(c.animation)));
        Arena a;
        a.Add(AbilityOf("strike", ActionType::Attack, c.animation, DamageOf(1),
                        ModifierKind::Single, c.catalyst));
        a.AddUnit("Striker", {"strike"});
        a.Build();
        auto& striker = a.Spawn("Striker", 17, UnitTeam::Yellow);
        a.Settle();
        game::AbilityEntity& strike = *striker.Abilities()[0];

        strike.WireForAction(24);
        EXPECT_EQ(strike.CurrentCooldown(), 0);
        striker.InvokeUnitStartAction();
        // After the start event alone, the shot already reads 3 while the attack and the cast are
        // still at 0.
        EXPECT_EQ(strike.CurrentCooldown(), c.firesAtStart ? 3 : 0);
        striker.InvokeToTargetStartAction();
        striker.InvokeUnitEndAction();
        // The shot receives an end event here too, and its cooldown must still read 3.
        EXPECT_EQ(strike.CurrentCooldown(), 3);
    }
}

// Every shipped ability entity carries the parts its content names, linked
// to each other.
TEST(DeliveryContent, EveryShippedAbilityEntityGetsItsParts) {
    gametest::BoardFixture f;
    std::string error;
    const auto assets = game::FindAssetsDir(&error);
    ASSERT_FALSE(assets.empty()) << error;
    game::Definitions* defs = game::Definitions::Load(*f.rt, assets);
    ASSERT_NE(defs, nullptr);

    for (const auto& [id, data] : defs->GetContent().abilities) {
        SCOPED_TRACE(id);
        const game::Ability& ability = *defs->FindAbility(id);
        // Works on a fresh instance of the template, so the link checks below prove that the
        // copy's parts point at each other and not back at the template's.
        auto* entity =
            f.rt->Instantiate(ability.TemplateName()).GetComponent<game::AbilityEntity>();
        ASSERT_NE(entity, nullptr);
        const game::AbilityEntityData& parts = data.entity;

        game::StatusEffect* status = entity->statusEffect;
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->StatusType(), parts.statusEffect.Type());
        EXPECT_EQ(status->Duration(), parts.statusEffect.duration);
        EXPECT_EQ(status->AbilityEntity(), entity);
        EXPECT_EQ(status->LingeringEffect() != nullptr,
                  parts.statusEffect.lingeringEffect.has_value());
        // Heal and leech are flags on this one kind, so healing abilities are checked in this
        // branch as well.
        if (parts.statusEffect.kind == game::StatusKind::Damage) {
            auto* damage = dynamic_cast<game::DamageStatusEffect*>(status);
            ASSERT_NE(damage, nullptr);
            EXPECT_EQ(damage->CurrentDirectDamage(), parts.statusEffect.baseDamage);
            EXPECT_EQ(damage->CurrentDotDamage(), parts.statusEffect.dotDamage);
            EXPECT_EQ(damage->critChance, parts.statusEffect.critChance);
            EXPECT_EQ(damage->heal, parts.statusEffect.heal);
            EXPECT_EQ(damage->leech, parts.statusEffect.leech);
        }
        if (parts.statusEffect.kind == game::StatusKind::Move) {
            EXPECT_NE(dynamic_cast<game::MoveStatusEffect*>(status), nullptr);
        }

        // An ability without a catalyst must have no modifier component either. The loop has to
        // move on here, because the checks below dereference both the catalyst and the modifier
        // data.
        if (!parts.catalyst) {
            EXPECT_EQ(entity->abilityCatalyst, nullptr);
            EXPECT_EQ(entity->Object().GetComponent<game::AbilityModifier>(), nullptr);
            continue;
        }
        game::AbilityCatalyst* catalyst = entity->abilityCatalyst;
        ASSERT_NE(catalyst, nullptr);
        EXPECT_EQ(catalyst->PlayAtStart(), parts.catalyst->playAtStart);
        EXPECT_EQ(catalyst->abilityEntity, entity);
        if (parts.catalyst->kind == CatalystKind::Projectile) {
            auto* projectile = dynamic_cast<game::ProjectileCatalyst*>(catalyst);
            ASSERT_NE(projectile, nullptr);
            EXPECT_EQ(projectile->animationType, parts.catalyst->animationType);
            // One projectile must be ready in the pool before the first shot is taken.
            EXPECT_EQ(projectile->ProjectilePool()->AvailableCount(), 1u);
        } else {
            EXPECT_NE(dynamic_cast<game::InstantCatalyst*>(catalyst), nullptr);
        }

        game::AbilityModifier* modifier = catalyst->abilityModifier;
        ASSERT_NE(modifier, nullptr);
        // The modifier shares the entity's own status object, so what it applies is what was
        // compared with the content above.
        EXPECT_EQ(modifier->statusEffect, status);
        EXPECT_EQ(modifier->abilityEntity, entity);
        EXPECT_EQ(modifier->endEffects != nullptr, parts.modifier->endEffects.has_value());
        switch (parts.modifier->kind) {
            case ModifierKind::Single:
                EXPECT_NE(dynamic_cast<game::SingleTargetModifier*>(modifier), nullptr);
                EXPECT_EQ(status->ModifierType(), "");
                break;
            case ModifierKind::Area: {
                auto* area = dynamic_cast<game::AreaOfEffectModifier*>(modifier);
                ASSERT_NE(area, nullptr);
                EXPECT_EQ(area->AreaOfEffect(), parts.modifier->areaOfEffect);
                EXPECT_EQ(area->IgnoreTarget(), parts.modifier->ignoreTarget);
                EXPECT_EQ(area->OccludeArea(), parts.modifier->occludeArea);
                // The leading space is part of the expected text, here and in the piercing case.
                EXPECT_EQ(status->ModifierType(), " area");
                break;
            }
            case ModifierKind::Pierce:
                EXPECT_NE(dynamic_cast<game::PierceModifier*>(modifier), nullptr);
                EXPECT_EQ(status->ModifierType(), " piercing");
                break;
        }
    }
}

}  // namespace
