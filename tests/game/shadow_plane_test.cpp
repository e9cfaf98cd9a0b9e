// The unit's shadow: a copy of the shadow template kept under "Shadows",
// made on the unit's first frame. It follows the unit only while the caster
// is on (while the unit acts and for a second after), and death hides it for
// good.
#include <gtest/gtest.h>

#include <cmath>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "engine/math/MathUtil.h"
#include "game/presentation/ShadowCaster.h"
#include "game/units/Health.h"

namespace {

using game::ShadowCaster;
using game::ShadowHolder;
using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

// Null has two meanings here: the unit has no caster, or the caster has not made its plane yet.
const engine::SceneObject* Plane(const game::UnitEntity& unit) {
    return unit.Shadow() != nullptr ? unit.Shadow()->ShadowPlaneInstance() : nullptr;
}

// The sprite must be enabled and the plane active through its parents, so hiding the holder would
// count as hidden too. Whether the caster is enabled plays no part: a resting unit's shadow is
// still shown. A missing plane also gives false, so tests that expect a hidden one check for its
// existence separately.
bool PlaneShown(const game::UnitEntity& unit) {
    const engine::SceneObject* plane = Plane(unit);
    const auto* sprite = plane != nullptr ? plane->GetComponent<engine::SpriteRenderer>() : nullptr;
    return sprite != nullptr && sprite->Enabled() && plane->ActiveInHierarchy();
}

bool Near(engine::Vec3 a, engine::Vec3 b) {
    return engine::Vec3::ApproxEqual(a, b);
}

TEST(ShadowPlaneTest, MadeOnTheFirstFrameUnderTheHolderScaledLikeTheModel) {
    for (const UnitTier tier : {UnitTier::King, UnitTier::Knight, UnitTier::Pawn}) {
        SCOPED_TRACE(static_cast<int>(tier));
        BoardFixture f;
        const auto& def = f.AddUnit(BoardFixture::UnitOf("U", tier, 6));
        auto& unit = f.Spawn(def, 17, UnitTeam::Purple);
        EXPECT_EQ(Plane(unit), nullptr) << "not before the first frame";
        f.rt->Tick();
        const engine::SceneObject* plane = Plane(unit);
        ASSERT_NE(plane, nullptr);
        const engine::SceneObject* holder = f.rt->Find(ShadowHolder::kObjectName);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(plane->GetTransform().Parent(), &holder->GetTransform());
        const auto* sprite = plane->GetComponent<engine::SpriteRenderer>();
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->Sprite(), "shadow");
        EXPECT_GT(sprite->GetColor().a, 0.0f);
        // Child 0 of the unit carries the model, and the plane takes its local scale from there
        // rather than from the unit's root.
        EXPECT_TRUE(Near(plane->GetTransform().LocalScale(),
                         unit.Object().Child(0).GetTransform().LocalScale()));
        const engine::Vec3 at = unit.GetTransform().Position();
        // The shadow shares the unit's x and z but lies at height 0.
        EXPECT_TRUE(Near(plane->GetTransform().Position(), {at.x, 0.0f, at.z}));
        EXPECT_FALSE(unit.Shadow()->Enabled()) << "then it waits for the unit to act";
    }
}

TEST(ShadowPlaneTest, OneHolderForAllAndANewOneAfterAClear) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& a = f.Spawn(def, 17, UnitTeam::Yellow);
    auto& b = f.Spawn(def, 18, UnitTeam::Yellow);
    f.rt->Tick();
    ASSERT_NE(Plane(a), nullptr);
    ASSERT_NE(Plane(b), nullptr);
    EXPECT_EQ(Plane(a)->GetTransform().Parent(), Plane(b)->GetTransform().Parent());

    // A board clear destroys the holder and every shadow with it; the next
    // unit, even one placed in the same frame, makes a new holder.
    engine::SceneObject* old = f.rt->Find(ShadowHolder::kObjectName);
    // The three objects are marked for destruction while the new unit is spawned, with no tick in
    // between. When that unit makes its plane on the next tick, it must not attach it to the old
    // holder, or its shadow would go with it.
    old->Destroy();
    a.Object().Destroy();
    b.Object().Destroy();
    auto& c = f.Spawn(def, 19, UnitTeam::Yellow);
    f.rt->Tick();
    const engine::SceneObject* holder = f.rt->Find(ShadowHolder::kObjectName);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(Plane(c), nullptr);
    EXPECT_EQ(Plane(c)->GetTransform().Parent(), &holder->GetTransform());
}

// The test walks through the caster's states in order: idle, acting, the second after the action,
// and idle again. In each state the unit is moved and the plane is compared with where it was or
// where the unit now stands.
TEST(ShadowPlaneTest, FollowsTheUnitOnlyWhileItActs) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Yellow);
    // Long enough to get past the first frame, on which the plane is made, so the caster is idle
    // from here.
    f.rt->RunFor(0.5);
    ASSERT_TRUE(PlaneShown(unit));
    const engine::Vec3 rest = Plane(unit)->GetTransform().Position();

    // Idle: moving the unit leaves the shadow where it was.
    engine::Transform& root = unit.GetTransform();
    root.SetPosition(root.Position() + engine::Vec3{1.4f, 0.0f, 0.0f});
    f.rt->Tick();
    EXPECT_TRUE(Near(Plane(unit)->GetTransform().Position(), rest));

    unit.InvokeUnitStartAction();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    // Mid-leap: the shadow keeps to the ground under the unit.
    root.SetPosition(root.Position() + engine::Vec3{0.0f, 1.0f, 1.4f});
    f.rt->Tick();
    const engine::Vec3 at = root.Position();
    EXPECT_TRUE(Near(Plane(unit)->GetTransform().Position(), {at.x, 0.0f, at.z}));

    unit.InvokeUnitCompleteAction();
    // 0.95 and then 0.1 more make 1.05 seconds, which brackets the one-second delay from both
    // sides.
    f.rt->RunFor(0.95);
    EXPECT_TRUE(unit.Shadow()->Enabled());
    f.rt->RunFor(0.1);
    EXPECT_FALSE(unit.Shadow()->Enabled()) << "off one second after the action";
    const engine::Vec3 settled = Plane(unit)->GetTransform().Position();
    root.SetPosition(root.Position() + engine::Vec3{1.4f, 0.0f, 0.0f});
    f.rt->Tick();
    EXPECT_TRUE(Near(Plane(unit)->GetTransform().Position(), settled));
    EXPECT_TRUE(PlaneShown(unit));
}

TEST(ShadowPlaneTest, OnThePurpleSideTheShadowIsTurnedRound) {
    BoardFixture f;
    // The side is set before the unit is spawned, so it is in place by the time the plane is made.
    f.board->Side().MyTeam = UnitTeam::Purple;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Purple);
    f.rt->Tick();
    unit.InvokeUnitStartAction();
    f.rt->Tick();
    const engine::Vec3 angles = Plane(unit)->GetTransform().EulerAngles();
    // DeltaAngle gives the shortest way between two angles, so 180 and -180 count as the same
    // heading.
    EXPECT_LT(std::abs(engine::DeltaAngle(angles.y, -180.0f)), 1e-3f);
}

TEST(ShadowPlaneTest, DeathHidesThePlaneForGood) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Knight, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Purple);
    f.rt->Tick();
    unit.InvokeUnitStartAction();
    ASSERT_TRUE(PlaneShown(unit));
    // The health component sits on the model, child 0, and not on the unit's root.
    auto* health = unit.Object().Child(0).GetComponent<game::Health>();
    ASSERT_NE(health, nullptr);
    health->CurrentHealth = 0;
    health->StartDeathNoStagger();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    EXPECT_FALSE(PlaneShown(unit)) << "hidden at once, though the caster is still on";
    f.rt->RunFor(0.5);
    // Switching the caster off by hand and acting again gives the plane its best chance to return:
    // the caster does come back on, and the plane must stay hidden all the same.
    unit.Shadow()->SetEnabled(false);
    unit.InvokeUnitStartAction();
    EXPECT_TRUE(unit.Shadow()->Enabled());
    f.rt->Tick();
    EXPECT_FALSE(PlaneShown(unit)) << "and acting again does not bring it back";
}

// HidePlane is called while there is no plane to hide. The caster has to remember it, and the
// plane made on the first frame must come out hidden.
TEST(ShadowPlaneTest, AUnitThatDiesBeforeItsFirstFrameGetsAHiddenShadow) {
    BoardFixture f;
    const auto& def = f.AddUnit(BoardFixture::UnitOf("U", UnitTier::Pawn, 5));
    auto& unit = f.Spawn(def, 17, UnitTeam::Yellow);
    unit.Shadow()->HidePlane();
    f.rt->Tick();
    // Needed because PlaneShown is also false when no plane exists at all.
    ASSERT_NE(Plane(unit), nullptr);
    EXPECT_FALSE(PlaneShown(unit));
}

}  // namespace
