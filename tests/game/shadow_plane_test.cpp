// The unit's shadow plane: a sprite the renderer draws as a blob under the
// unit from its spawn on, whether or not the caster is switched on (it is
// while the unit acts and for a second after), and never again once the unit
// has died.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "game/presentation/ShadowCaster.h"
#include "game/units/Health.h"

namespace {

using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

const engine::SpriteRenderer* Plane(const game::UnitEntity& unit) {
    const engine::SceneObject* plane = unit.Object().FindChild(game::ShadowCaster::kPlaneName);
    return plane != nullptr ? plane->GetComponent<engine::SpriteRenderer>() : nullptr;
}

bool PlaneShown(const game::UnitEntity& unit) {
    const engine::SpriteRenderer* plane = Plane(unit);
    return plane != nullptr && plane->Enabled() && plane->Object().ActiveInHierarchy();
}

TEST(ShadowPlaneTest, EveryTierCarriesAShadowSpriteScaledLikeItsModel) {
    for (const UnitTier tier : {UnitTier::King, UnitTier::Knight, UnitTier::Pawn}) {
        BoardFixture f;
        const auto& def = f.AddUnit(BoardFixture::UnitOf("U", tier, 6));
        auto& unit = f.Spawn(def, 17, UnitTeam::Purple);
        const engine::SpriteRenderer* plane = Plane(unit);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->Sprite(), "shadow");
        EXPECT_GT(plane->GetColor().a, 0.0f);
        EXPECT_TRUE(engine::Vec3::ApproxEqual(plane->GetTransform().LocalScale(),
                                              unit.Object().Child(0).GetTransform().LocalScale()));
        EXPECT_EQ(&unit.Object().Child(0), unit.Object().FindChild("Model"))
            << "the model stays the unit's first child";
    }
}

TEST(ShadowPlaneTest, ShownFromSpawnWhetherTheCasterIsOnOrOff) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Yellow);
    f.rt->RunFor(0.5);
    EXPECT_FALSE(unit.Shadow()->Enabled()) << "the caster waits for the unit to act";
    EXPECT_TRUE(PlaneShown(unit));

    unit.InvokeUnitStartAction();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    EXPECT_TRUE(PlaneShown(unit));
    unit.InvokeUnitCompleteAction();
    f.rt->RunFor(0.95);
    EXPECT_TRUE(unit.Shadow()->Enabled());
    f.rt->RunFor(0.1);
    EXPECT_FALSE(unit.Shadow()->Enabled());
    EXPECT_TRUE(PlaneShown(unit));

    // Deactivating the unit takes the plane with it, and brings it back.
    unit.Object().SetActive(false);
    EXPECT_FALSE(PlaneShown(unit));
    unit.Object().SetActive(true);
    EXPECT_TRUE(PlaneShown(unit));
}

TEST(ShadowPlaneTest, DeathHidesThePlaneForGood) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Knight, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Purple);
    unit.InvokeUnitStartAction();
    ASSERT_TRUE(PlaneShown(unit));
    auto* health = unit.Object().Child(0).GetComponent<game::Health>();
    ASSERT_NE(health, nullptr);
    health->CurrentHealth = 0;
    health->StartDeathNoStagger();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    EXPECT_FALSE(PlaneShown(unit)) << "hidden at once, though the caster is still on";
    f.rt->RunFor(0.5);
    unit.Shadow()->SetEnabled(false);
    unit.InvokeUnitStartAction();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    EXPECT_FALSE(PlaneShown(unit)) << "and acting again does not bring it back";
}

}  // namespace
