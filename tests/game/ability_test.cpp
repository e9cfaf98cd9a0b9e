/*
 * Checks how abilities count their cooldowns, hand aims to the match, and fire a catalyst or
 * status effect when their unit's events are raised. The fixture gives each test a fresh board
 * with one unit per team, both built from the same definition. The recording subclasses store
 * their calls so that repeats can be counted. Tests that need an action wire it with
 * WireForAction, raise the unit's events by hand, and call ClearActions before wiring the next
 * one.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/units/AbilityCatalyst.h"
#include "game/units/AbilityEntity.h"
#include "game/units/StatusEffect.h"

namespace {

using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

// Keeps the start transform by address, so a test can tell the cell's transform from the unit's
// own.
class RecordingCatalyst : public game::AbilityCatalyst {
  public:
    void Trigger(engine::Transform& start, std::uint8_t target) override {
        fired.emplace_back(&start, target);
    }
    std::vector<std::pair<engine::Transform*, std::uint8_t>> fired;
};

class RecordingEffect : public game::StatusEffect {
  public:
    void Trigger(game::UnitEntity& target, engine::Transform*) override { hits.push_back(&target); }
    void SetDescriptionText() override { rewrites++; }
    std::vector<game::UnitEntity*> hits;
    int rewrites = 0;
};

// The targetable area is left empty because the tests name their target cells directly and do not
// pick from highlighted ones.
game::AbilityData AbilityOf(std::string id, game::ActionType type, int cooldown,
                            game::AnimationType animation = game::AnimationType::Attack) {
    game::AbilityData data;
    data.id = std::move(id);
    data.actionType = type;
    data.baseCoolDown = cooldown;
    data.targetableArea = gametest::EmptyPattern();
    data.entity.animationType = animation;
    return data;
}

// Members initialise in the order they are declared, and each needs the ones above it: abilities,
// then the definition, then the units, then the references into their ability lists. The
// definition lists step before strike, so index 0 is the move and index 1 the attack.
struct AbilityTest : ::testing::Test {
    BoardFixture f;
    const game::Ability& strike = f.AddAbility(AbilityOf("strike", game::ActionType::Attack, 2));
    const game::Ability& step =
        f.AddAbility(AbilityOf("step", game::ActionType::Move, -3, game::AnimationType::Move));
    const game::Unit& def =
        f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 5), {&step, &strike});
    game::UnitEntity& yellow = f.Spawn(def, 10, UnitTeam::Yellow);
    game::UnitEntity& purple = f.Spawn(def, 38, UnitTeam::Purple);
    game::AbilityEntity& move = *yellow.Abilities()[0];
    game::AbilityEntity& attack = *yellow.Abilities()[1];
};

// The second argument is the reset flag. Without it the larger value wins: 3 then 2 stays 3, 5
// raises it, and 0 leaves it at 5. With it, 0 is taken as given.
TEST_F(AbilityTest, CooldownsAreNeverShortenedAndResetMakesReady) {
    attack.SetCooldown(3, false);
    attack.SetCooldown(2, false);
    EXPECT_EQ(attack.CurrentCooldown(), 3);
    attack.SetCooldown(5, false);
    EXPECT_EQ(attack.CurrentCooldown(), 5);
    attack.SetCooldown(0, false);
    EXPECT_EQ(attack.CurrentCooldown(), 5);
    attack.SetCooldown(0, true);
    EXPECT_EQ(attack.CurrentCooldown(), 0);
    EXPECT_TRUE(attack.Ready());
    EXPECT_EQ(move.BaseCoolDown(), 3) << "a negative cooldown counts as its absolute value";
}

// The counter goes 2, 1, 0 over two turn ends. The first of them closes the turn in which the
// ability fired, so just one planning phase finds it not ready.
TEST_F(AbilityTest, ACooldownOfTwoSkipsExactlyOneTurn) {
    // Fired during turn t's play-out, which then ends.
    attack.SetCooldown(attack.BaseCoolDown(), false);
    f.match.EndOfTurn();
    EXPECT_FALSE(attack.Ready()) << "turn t + 1";
    f.match.EndOfTurn();
    EXPECT_TRUE(attack.Ready()) << "turn t + 2";
    f.match.EndOfTurn();
    EXPECT_EQ(attack.CurrentCooldown(), 0) << "a finished counter stays at 0";
}

// Offline, one player's board takes aims for both teams. Online, only aims of the unit on MyTeam
// may reach the match; the other unit's trigger must leave no record.
TEST_F(AbilityTest, TriggerGoesToTheMatchForOurUnitsOrOffline) {
    struct Case {
        game::GameBoard::GameState state;
        UnitTeam myTeam;
        bool yellowAim;
        bool purpleAim;
    };
    const Case cases[] = {
        {game::GameBoard::GameState::PlayOffline, UnitTeam::Yellow, true, true},
        {game::GameBoard::GameState::PlayOnline, UnitTeam::Yellow, true, false},
        {game::GameBoard::GameState::PlayOnline, UnitTeam::Purple, false, true},
    };
    for (const Case& c : cases) {
        f.match.triggers.clear();
        f.board->CurrentGameState = c.state;
        f.board->Side().MyTeam = c.myTeam;
        attack.Trigger(*f.board->CellAt(17));
        purple.Abilities()[1]->Trigger(*f.board->CellAt(31));
        // Built in the order of the two Trigger calls, because the comparison is sensitive to
        // order.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> expected;
        if (c.yellowAim) {
            expected.emplace_back(attack.AbilityId(), 17);
        }
        if (c.purpleAim) {
            expected.emplace_back(purple.Abilities()[1]->AbilityId(), 31);
        }
        EXPECT_EQ(f.match.triggers, expected);
    }
}

TEST_F(AbilityTest, ACatalystFiresOncePerPlannedActionFromThePlannedCell) {
    // With playAtStart the catalyst belongs to the start event, otherwise to the end event. Both
    // events are raised twice, and either way one firing is expected.
    for (bool atStart : {false, true}) {
        auto& catalyst = attack.Object().AddComponent<RecordingCatalyst>();
        catalyst.playAtStart = atStart;
        attack.abilityCatalyst = &catalyst;
        // Drops the handlers left from the previous pass before new ones are wired.
        yellow.ClearActions();
        attack.WireForAction(24);
        // A projectile flight raises the unit's events again in the same play-out.
        for (int raise = 0; raise < 2; ++raise) {
            yellow.InvokeUnitStartAction();
            yellow.InvokeUnitEndAction();
        }
        ASSERT_EQ(catalyst.fired.size(), 1u) << "at start: " << atStart;
        // The start is the transform of cell 10, where the unit was spawned, not the transform of
        // the unit.
        EXPECT_EQ(catalyst.fired[0].first, &f.board->CellAt(10)->GetTransform());
        EXPECT_EQ(catalyst.fired[0].second, 24);
        EXPECT_EQ(attack.CurrentTargetTransformId(), 24);
        // Removed and unlinked so that the next pass starts with a single catalyst on the object.
        catalyst.Destroy();
        f.rt->FlushDestroyed();
        attack.abilityCatalyst = nullptr;
    }
}

TEST_F(AbilityTest, AMoveWithoutCatalystAppliesItsEffectToTheMoverOnce) {
    auto& effect = move.Object().AddComponent<RecordingEffect>();
    move.statusEffect = &effect;
    // First turn: the handler subscribed at creation takes the trigger off
    // again, so a second raise in the same play-out does not repeat it.
    move.WireForAction(17);
    yellow.InvokeUnitEndAction();
    yellow.InvokeUnitEndAction();
    ASSERT_EQ(effect.hits.size(), 1u);
    EXPECT_EQ(effect.hits[0], &yellow);
    // A later turn, after the turn's end cleared the unit's events.
    yellow.ClearActions();
    move.WireForAction(24);
    yellow.InvokeUnitEndAction();
    EXPECT_EQ(effect.hits.size(), 2u);
    // The step ability has a base cooldown of 3, so a cooldown applied on use would show here.
    EXPECT_EQ(move.CurrentCooldown(), 0) << "pure moves get no cooldown from use";
}

TEST_F(AbilityTest, DescriptionsOfMovementKindsAndEffects) {
    struct Case {
        game::AnimationType type;
        const char* text;
    };
    // The three movement kinds replace the ability's own text with a fixed sentence, while Shoot
    // stands for the kinds that keep it.
    for (const Case c : {Case{game::AnimationType::Move, "Move to a location."},
                         Case{game::AnimationType::Leap, "Leap to a location."},
                         Case{game::AnimationType::Teleport, "Teleport to a location."},
                         Case{game::AnimationType::Shoot, "Looses an arrow."}}) {
        attack.description = "Looses an arrow.";
        attack.animationType = c.type;
        EXPECT_EQ(attack.Description(), c.text);
    }
    auto& effect = attack.Object().AddComponent<RecordingEffect>();
    attack.statusEffect = &effect;
    // The animation type is still Shoot from the last case of the loop. The call is made for its
    // side effect on the effect, so its result is dropped.
    attack.Description();
    EXPECT_EQ(effect.rewrites, 1) << "the effect rewrites its text";
    // A value that names no known kind must throw and not return some default text.
    attack.animationType = static_cast<game::AnimationType>(42);
    EXPECT_THROW(attack.Description(), std::invalid_argument);
}

}  // namespace
