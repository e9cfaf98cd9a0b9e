/*
 * Spawns units from data on a fixture board and checks the scene objects, ids and health that
 * result, then how a unit's events and base materials behave. Each test builds its own
 * BoardFixture and works in one order: abilities, then the unit definitions that point to them,
 * then the spawn. Model parts are found by child index, so the expected numbers depend on the
 * order of the children in the model.
 */
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "engine/ui/Animator.h"
#include "game/presentation/ShadowCaster.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Health.h"

namespace {

using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

// Sets what these tests need and leaves the other fields at their defaults. The target pattern is
// empty, as no ability is aimed here.
game::AbilityData AbilityOf(std::string id, game::ActionType type, int cooldown) {
    game::AbilityData data;
    data.id = std::move(id);
    data.actionType = type;
    data.baseCoolDown = cooldown;
    data.targetableArea = gametest::EmptyPattern();
    return data;
}

// Child 0 of the unit's object is the model, and modelChild counts within that. The result is null
// if the part has no mesh renderer.
engine::MeshRenderer* Mesh(game::UnitEntity& unit, std::size_t modelChild) {
    return unit.Object().Child(0).Child(modelChild).GetComponent<engine::MeshRenderer>();
}

TEST(UnitSpawnTest, TierAndTeamShapeTheModel) {
    struct Case {
        UnitTier tier;
        UnitTeam team;
        std::size_t body;  // model child that carries the tint
        float scale;
        int brawl;
        engine::Color tint;
    };
    // Body, scale and brawl follow the tier, while the tint follows the team: the King and the
    // Pawn are both Yellow and share one colour.
    const Case cases[] = {
        {UnitTier::King, UnitTeam::Yellow, 4, 1.1f, 3, {1.0f, 0.9f, 0.0f, 1.0f}},
        {UnitTier::Knight, UnitTeam::Purple, 5, 0.85f, 2, {0.25f, 0.0f, 0.5f, 1.0f}},
        {UnitTier::Pawn, UnitTeam::Yellow, 1, 0.75f, 1, {1.0f, 0.9f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        BoardFixture f;
        const auto& def = f.AddUnit(BoardFixture::UnitOf("U", c.tier, 6));
        auto& unit = f.Spawn(def, 3, c.team);
        engine::SceneObject& model = unit.Object().Child(0);
        EXPECT_TRUE(engine::Vec3::ApproxEqual(model.GetTransform().LocalScale(),
                                              {c.scale, c.scale, c.scale}));
        EXPECT_EQ(def.BrawlValue(), c.brawl);
        EXPECT_TRUE(model.Child(c.body).ActiveSelf());
        // A King or Knight has to switch child 1 off as well as its own body on, or two bodies
        // would stand in the same place.
        EXPECT_EQ(model.Child(1).ActiveSelf(), c.body == 1) << "default body only for Pawns";
        EXPECT_EQ(Mesh(unit, c.body)->GetMaterial().color, c.tint);
        // Children 3 and 2 depend on the team alone, so exactly one of them is on for any tier.
        EXPECT_EQ(model.Child(3).ActiveSelf(), c.team == UnitTeam::Yellow);
        EXPECT_EQ(model.Child(2).ActiveSelf(), c.team == UnitTeam::Purple);
        EXPECT_TRUE(engine::Vec3::ApproxEqual(unit.GetTransform().Forward(),
                                              c.team == UnitTeam::Yellow
                                                  ? engine::Vec3{1.0f, 0.0f, 0.0f}
                                                  : engine::Vec3{-1.0f, 0.0f, 0.0f},
                                              1e-5f))
            << "Yellow faces +x, Purple −x";
        EXPECT_FALSE(unit.Object().GetComponent<engine::Animator>()->Enabled());
        // Both values come from the 6 given to UnitOf: a new unit starts at full health.
        EXPECT_EQ(unit.UnitHealth()->MaxHealth, 6);
        EXPECT_EQ(unit.UnitHealth()->CurrentHealth, 6);
        EXPECT_NE(unit.Object().FindChild("Abilities"), nullptr);
    }
}

// Craft values halve from tier to tier (160, 80, 40) and the disenchant value is a quarter of each
// (40, 20, 10). None is accepted too, with both at 0.
TEST(UnitSpawnTest, CollectionValuesByTierAndBadEnumsAreRefused) {
    BoardFixture f;
    struct Case {
        UnitTier tier;
        int max, craft, disenchant;
    };
    for (const Case c : {Case{UnitTier::King, 1, 160, 40}, Case{UnitTier::Knight, 2, 80, 20},
                         Case{UnitTier::Pawn, 3, 40, 10}, Case{UnitTier::None, 4, 0, 0}}) {
        game::Unit unit(BoardFixture::UnitOf("U", c.tier, 3), {});
        EXPECT_EQ(unit.MaxQuantity(), c.max);
        EXPECT_EQ(unit.CraftValue(), c.craft);
        EXPECT_EQ(unit.DisenchantValue(), c.disenchant);
    }
    // A cast can give an enum a value with no name, such as 7 here. It has to throw, or a unit
    // with no valid tier would come into being.
    EXPECT_THROW(game::Unit(BoardFixture::UnitOf("U", static_cast<UnitTier>(7), 3), {}),
                 std::invalid_argument);
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 3));
    // Calls Initialize directly so that the bad team reaches it.
    EXPECT_THROW(def.Initialize(*f.board, {}, 90.0f, static_cast<UnitTeam>(9), 0, nullptr),
                 std::invalid_argument);
}

// Ids run over the whole board and not per unit. The King's two abilities take 0 and 1, the null
// entry uses up no number, its three procs take 2 to 4, and the Pawn's ability gets 5, which makes
// six in all.
TEST(UnitSpawnTest, AbilityIdsFollowCreationOrderSkippingEmptyEntries) {
    BoardFixture f;
    const auto& move = f.AddAbility(AbilityOf("move", game::ActionType::Move, 0));
    const auto& attack = f.AddAbility(AbilityOf("attack", game::ActionType::Attack, 2));
    const auto& proc = f.AddAbility(AbilityOf("proc", game::ActionType::Attack, 0));
    const auto& king =
        f.AddUnit(BoardFixture::UnitOf("King", UnitTier::King, 10), {&move, nullptr, &attack});
    const auto& pawn = f.AddUnit(BoardFixture::UnitOf("Pawn", UnitTier::Pawn, 5), {&move});

    const std::vector<const game::Ability*> procs{&proc, &proc, &proc};
    auto& first = f.Spawn(king, 3, UnitTeam::Yellow, &procs);
    auto& second = f.Spawn(pawn, 10, UnitTeam::Yellow);

    ASSERT_EQ(first.Abilities().size(), 2u);
    // Abilities are compared by address: the entity must point to the very definition added above,
    // not to a copy.
    EXPECT_EQ(first.Abilities()[0]->Ability(), &move);
    EXPECT_EQ(first.Abilities()[1]->Ability(), &attack);
    ASSERT_EQ(first.ProcAbilities().size(), 3u);
    const auto& all = f.board->Registry().AllAbilities();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], first.Abilities()[0]);
    EXPECT_EQ(all[1], first.Abilities()[1]);
    EXPECT_EQ(all[2], first.ProcAbilities()[0]);
    EXPECT_EQ(all[5], second.Abilities()[0]);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->AbilityId(), i);
    }
    // Transform ids and unit ids are separate series: the second unit has 50 in the one and 1 in
    // the other.
    EXPECT_EQ(first.TransformId(), 49);
    EXPECT_EQ(second.TransformId(), 50);
    EXPECT_EQ(second.UnitId(), 1);
    EXPECT_EQ(first.Abilities()[1]->BaseCoolDown(), 2);
}

// Both counting handlers are added before the clear, so planned stays at 0 only if ClearActions
// removed them. The shadow's handlers, there since the spawn, must survive it.
TEST(UnitEventsTest, ClearActionsLeavesOnlyTheShadowHandlers) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Yellow);
    int planned = 0;
    unit.UnitStartAction().Subscribe([&] { ++planned; });
    unit.UnitEndAction().Subscribe([&] { ++planned; });
    unit.ClearActions();

    auto* shadow = unit.Shadow();
    // Switched off by hand, so that only the start event can have turned it on again.
    shadow->SetEnabled(false);
    unit.InvokeUnitStartAction();
    unit.InvokeUnitEndAction();
    EXPECT_EQ(planned, 0);
    EXPECT_TRUE(shadow->Enabled()) << "the shadow turns on when the action starts";
    unit.InvokeUnitCompleteAction();
    // The two runs close in on the one second: at 0.95 s the shadow is still on, at 1.05 s it is
    // off, and the test does not depend on the exact tick.
    f.rt->RunFor(0.95);
    EXPECT_TRUE(shadow->Enabled());
    f.rt->RunFor(0.1);
    EXPECT_FALSE(shadow->Enabled()) << "and off one second after it completes";
}

// The way back sets the alpha to 1, whatever it was before. Only red, green and blue have to match
// the saved colours.
TEST(UnitEventsTest, TransparentBaseKeepsItsColours) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Yellow);
    std::vector<engine::Color> before;
    for (auto* renderer : unit.BaseMeshRenderers()) {
        ASSERT_NE(renderer, nullptr);
        before.push_back(renderer->GetMaterial().color);
    }
    unit.MakeBaseTransparent(true);
    for (auto* renderer : unit.BaseMeshRenderers()) {
        EXPECT_FLOAT_EQ(renderer->GetMaterial().color.a, 0.15f);
    }
    unit.MakeBaseTransparent(false);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(unit.BaseMeshRenderers()[i]->GetMaterial().color, before[i].WithAlpha(1.0f));
    }
}

}  // namespace
