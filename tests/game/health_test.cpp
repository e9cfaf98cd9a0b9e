/*
 * Strikes and heals units on a test board and checks what a blow leaves behind: lost points,
 * stagger, the dip in the time scale, the number shown and the death sequence. The fixture is
 * built afresh for each test and holds two six-point Pawns on opposite teams. Tests call the
 * health methods directly and then run the clock, because much of the result arrives over
 * simulated time. Death takes two steps: a blow down to zero only subscribes to the match's death
 * check, and raising that check starts the dying.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "engine/physics/Collider.h"
#include "game/units/Health.h"

namespace {

using game::StatusType;
using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

// Members initialise in declaration order, which matters here: the board must exist before the
// unit types are added to it, and the types before the units are spawned from them.
struct HealthTest : ::testing::Test {
    BoardFixture f;
    const game::Unit& pawn = f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 6));
    const game::Unit& king = f.AddUnit(BoardFixture::UnitOf("King", UnitTier::King, 10));
    game::UnitEntity& victim = f.Spawn(pawn, 24, UnitTeam::Purple);
    game::UnitEntity& attacker = f.Spawn(pawn, 17, UnitTeam::Yellow);

    // Appends straight to the unit's list, so the order of calls is the order in which a blow
    // meets the effects.
    void Apply(game::UnitEntity& unit, StatusType type) {
        unit.AppliedStatusEffects().push_back(
            std::make_unique<game::AppliedStatusEffect>(type, nullptr, nullptr));
    }
    // Dereferences the pointer unchecked, so the unit passed in must have a health component.
    game::Health& Of(game::UnitEntity& unit) { return *unit.UnitHealth(); }
};

TEST_F(HealthTest, ShieldsAndReflectsActInTheOrderApplied) {
    struct Case {
        std::vector<StatusType> effects;
        int blow;
        bool withSource;
        int victimLoses;
        int attackerLoses;
    };
    // The two mixed rows show why order counts. With Shield first, the blow of 4 is down to 0
    // before Reflect sees it, so nobody loses anything. With Reflect first, the attacker takes 4
    // and the Shield then spares the victim. The stone row loses 99 of 100 in spite of its Shield.
    const Case cases[] = {
        {{StatusType::Shield}, 5, true, 0, 0},
        {{StatusType::Shield}, game::Health::StoneDamage, false, 99, 0},
        {{StatusType::Reflect}, 4, true, 4, 4},
        {{StatusType::Reflect}, 4, false, 4, 0},
        {{StatusType::Shield, StatusType::Reflect}, 4, true, 0, 0},
        {{StatusType::Reflect, StatusType::Shield}, 4, true, 0, 4},
        {{StatusType::Weaken, StatusType::Stun}, 3, true, 3, 0},
    };
    for (const Case& c : cases) {
        // The units are shared by the whole table, so effects left from the previous row would act
        // on this blow too.
        victim.AppliedStatusEffects().clear();
        for (StatusType type : c.effects) {
            Apply(victim, type);
        }
        // Starting from 100 keeps both units alive through every row; even the loss of 99 leaves 1
        // point.
        Of(victim).CurrentHealth = 100;
        Of(attacker).CurrentHealth = 100;
        Of(victim).ReduceHealth(c.blow, {}, false, c.withSource ? &attacker : nullptr, false);
        EXPECT_EQ(100 - Of(victim).CurrentHealth, c.victimLoses) << "blow " << c.blow;
        EXPECT_EQ(100 - Of(attacker).CurrentHealth, c.attackerLoses) << "blow " << c.blow;
        // Must be read before the clock runs on, since the stagger ends by itself.
        EXPECT_EQ(Of(attacker).IsAnimating(), c.attackerLoses > 0)
            << "a reflected blow staggers the attacker";
        // Lets a stagger finish, so that the next row's IsAnimating check does not see this one's.
        f.rt->RunFor(1.0);
    }
}

TEST_F(HealthTest, AShieldedHitShowsZeroWithoutStaggerOrSlowdown) {
    Apply(victim, StatusType::Shield);
    // A start other than 1 also exposes a hit that wrongly resets the time to full speed.
    f.rt->SetTimeScale(0.75f);
    Of(victim).ReduceHealth(5, {}, false, &attacker, false);
    EXPECT_FALSE(Of(victim).IsAnimating());
    EXPECT_FLOAT_EQ(f.rt->Time().TimeScale(), 0.75f);
    f.rt->RunFor(0.3);
    auto texts = victim.Object().GetComponentsInChildren<game::StatusText>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Label()->GetText(), "0");
}

TEST_F(HealthTest, AHitDipsTheTimeScaleAndGivesBackTheSpeedBeforeIt) {
    struct Case {
        const char* what;
        float before;
        float after;
    };
    // A hit outside a play-out (a stone, a late blow) must not leave the
    // planning phase slowed.
    const Case cases[] = {
        {"in a play-out", game::Health::PlayOutTimeScale, game::Health::PlayOutTimeScale},
        {"outside a play-out", 1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second hit below costs the attacker a point, and both units serve both cases, so
        // health starts again at 6 and the victim must end at 6 - 2 = 4.
        Of(victim).CurrentHealth = 6;
        Of(attacker).CurrentHealth = 6;
        f.rt->SetTimeScale(c.before);
        Of(victim).ReduceHealth(2, {0.0f, 0.0f, 1.0f}, false, &attacker, false);
        EXPECT_FLOAT_EQ(f.rt->Time().TimeScale(), game::Health::HitTimeScale);
        EXPECT_TRUE(Of(victim).IsAnimating());
        // A second hit while the first still dips keeps the speed from before both.
        f.rt->RunFor(0.05);
        Of(attacker).ReduceHealth(1, {}, false, &victim, false);
        // Both restores fall due in this second. Had the second hit saved the dipped speed as the
        // one to return to, time would stay at HitTimeScale.
        f.rt->RunFor(1.0);
        EXPECT_FLOAT_EQ(f.rt->Time().TimeScale(), c.after);
        EXPECT_FALSE(Of(victim).IsAnimating());
        EXPECT_EQ(Of(victim).CurrentHealth, 4);
    }
}

TEST_F(HealthTest, TheEndOfAPlayOutOutranksAHitStillDippingTheTime) {
    f.rt->SetTimeScale(game::Health::PlayOutTimeScale);
    Of(victim).ReduceHealth(2, {}, false, &attacker, false);
    // The play-out eases back to full speed before the hit's restore runs.
    f.rt->SetTimeScale(1.0f);
    // The hit began at PlayOutTimeScale. A restore that wrote this back without noticing the
    // change made since would slow time again, and the check below would fail.
    f.rt->RunFor(1.0);
    EXPECT_FLOAT_EQ(f.rt->Time().TimeScale(), 1.0f);
}

TEST_F(HealthTest, ABrawlBlowShowsNothingAndNeverSlowsTime) {
    // The third argument marks the brawl blow; the same call with false is the ordinary hit of the
    // tests above.
    Of(victim).ReduceHealth(2, {}, true, &attacker, false);
    EXPECT_FLOAT_EQ(f.rt->Time().TimeScale(), 1.0f);
    EXPECT_FALSE(Of(victim).IsAnimating());
    // Longer than the 0.3 s after which the shielded hit's number is found, so an empty list does
    // not just mean looking too early.
    f.rt->RunFor(0.5);
    EXPECT_TRUE(victim.Object().GetComponentsInChildren<game::StatusText>().empty());
}

TEST_F(HealthTest, DeathWaitsForTheCheckAndHealingUndoesIt) {
    Of(victim).ReduceHealth(6, {}, false, nullptr, false);
    EXPECT_EQ(Of(victim).CurrentHealth, 0);
    EXPECT_TRUE(Of(victim).EventAdded());
    // Brings the unit from 0 to 1 after it has subscribed but before the check is raised, so the
    // check finds it alive.
    Of(victim).IncreaseHealth(1, false);
    f.match.checkDeath.Raise();
    EXPECT_FALSE(Of(victim).EventAdded()) << "the check drops the subscription";
    EXPECT_FALSE(Of(victim).IsDying());
    EXPECT_TRUE(victim.Object().GetComponent<engine::SphereCollider>()->Enabled());
    // The cell still finds the unit, which shows that its collider was left on.
    EXPECT_EQ(f.board->CellAt(24)->MyUnit(), &victim);

    // Takes 3 from the single point left, so the unit has to subscribe a second time after the
    // first check dropped it.
    Of(victim).ReduceHealth(3, {}, false, nullptr, false);
    f.match.checkDeath.Raise();
    EXPECT_TRUE(Of(victim).IsDying());
    EXPECT_TRUE(f.match.unitIsDying);
    EXPECT_EQ(f.board->CellAt(24)->MyUnit(), nullptr) << "the dying unit's collider is off";
    f.rt->RunFor(3.0);
    EXPECT_TRUE(Of(victim).IsDead());
    EXPECT_FALSE(f.match.unitIsDying);
    EXPECT_FALSE(f.match.kingDead) << "a Pawn is no King";
    EXPECT_FALSE(victim.Object().Child(0).Child(1).ActiveSelf()) << "the unit vanishes";

    // Reads the value instead of assuming 0, so the check does not depend on where a blow of 3
    // against 1 point leaves the health.
    const int health = Of(victim).CurrentHealth;
    Of(victim).ReduceHealth(5, {}, false, nullptr, false);
    EXPECT_EQ(Of(victim).CurrentHealth, health) << "the dead take no more damage";
}

TEST_F(HealthTest, KingDeadIsSetOnlyAfterTheDeathSequence) {
    auto& purpleKing = f.Spawn(king, 38, UnitTeam::Purple);
    int deathEvents = 0;
    Of(purpleKing).DeathEvent().Subscribe([&](game::UnitEntity& u) {
        EXPECT_EQ(&u, &purpleKing);
        ++deathEvents;
    });
    Of(purpleKing).ReduceHealth(10, {}, true, nullptr, false);
    f.match.checkDeath.Raise();
    // Taken after the check is raised, so the span measured is the death sequence alone.
    const double start = f.rt->Time().Time();
    ASSERT_TRUE(f.rt->RunUntil([&] { return f.match.kingDead; }, 5.0));
    // The two parts add up to 0.81 s; the 1e-6 allows for rounding in the summed ticks.
    EXPECT_GE(f.rt->Time().Time() - start, 0.66 + 0.15 - 1e-6)
        << "0.66 s of stagger and 0.15 s of fading, in scaled time";
    EXPECT_EQ(deathEvents, 1);
}

TEST_F(HealthTest, TextsOfOneBurstFanOutAndAPauseStartsAgain) {
    for (int hit = 0; hit < 4; ++hit) {
        Of(victim).CreateStatusText(std::to_string(hit), false, StatusType::Damage, false);
        f.rt->RunFor(0.1);
    }
    // Gives the last number time to appear and be placed before the positions are read.
    f.rt->RunFor(0.2);
    EXPECT_EQ(Of(victim).Spawns(), 4);
    auto texts = victim.Object().GetComponentsInChildren<game::StatusText>();
    ASSERT_EQ(texts.size(), 4u) << "the pool grew to one text per number on screen";
    const float root = victim.GetTransform().Position().x;
    // Sideways offsets from the unit: centre, right, left, and the fourth text is back at the
    // centre.
    const float offsets[] = {0.0f, 0.75f, -0.75f, 0.0f};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_NEAR(texts[i]->LastWorldPosition().x - root, offsets[i], 1e-4f) << "text " << i;
    }
    f.rt->RunFor(1.0);
    Of(victim).CreateStatusText("later", false, StatusType::Damage, false);
    f.rt->RunFor(0.2);
    EXPECT_EQ(Of(victim).Spawns(), 1) << "after a pause the burst starts at index 0";
}

TEST_F(HealthTest, HealingHasNoCapAndNegativeAmountsCountAsZero) {
    // The Pawn starts with 6 points, so 11 is already above its starting health.
    Of(victim).IncreaseHealth(5, true);
    EXPECT_EQ(Of(victim).CurrentHealth, 11);
    Of(victim).IncreaseHealth(-3, false);
    EXPECT_EQ(Of(victim).CurrentHealth, 11);
    Of(victim).ReduceHealth(-2, {}, false, nullptr, false);
    EXPECT_EQ(Of(victim).CurrentHealth, 11);
}

}  // namespace
