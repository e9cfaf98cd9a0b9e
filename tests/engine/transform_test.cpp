/*
 * Checks how a transform combines its local values with those of its parent, and what happens to
 * them when the parent changes. The fixture supplies one parent with one child at index 0, both at
 * their starting values, and each test moves them through the setters and compares world results
 * within a small tolerance. Sibling order, look direction and the effect of an inactive parent are
 * covered as well.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using engine::Quat;
using engine::Vec3;

constexpr float kEps = 1e-4f;

void ExpectNear(Vec3 a, Vec3 b) {
    EXPECT_TRUE(Vec3::ApproxEqual(a, b, kEps)) << a << " vs " << b;
}

// The journal is declared before the runtime so that it outlives the components that write to it.
struct TransformTest : ::testing::Test {
    std::vector<std::string> journal;
    engine::Runtime rt{enginetest::QuietOptions()};
    engine::Transform& parent = rt.CreateObject("Parent").GetTransform();
    engine::Transform& child = rt.CreateObject("Child", &parent.Object()).GetTransform();
};

TEST_F(TransformTest, WorldValuesComposeThroughTheParent) {
    parent.SetLocalPosition({1, 2, 3});
    parent.SetLocalRotation(Quat::Euler(0, 90, 0));
    parent.SetLocalScale({2, 2, 2});
    child.SetLocalPosition({0, 0, 1});
    child.SetLocalRotation(Quat::Euler(0, 90, 0));

    // Forward turned by 90° about up points right; scaled by two.
    ExpectNear(child.Position(), {3, 2, 3});
    // Two turns of 90° add up to 180°, so forward and right are both reversed.
    ExpectNear(child.Forward(), {0, 0, -1});
    ExpectNear(child.Right(), {-1, 0, 0});
    ExpectNear(child.LossyScale(), {2, 2, 2});
    ExpectNear(child.EulerAngles(), {0, 180, 0});
    ExpectNear(parent.InverseTransformPoint(child.Position()), child.LocalPosition());
    ExpectNear(child.TransformDirection(Vec3::Forward()), child.Forward());
    // Unlike TransformDirection, this applies the scale: 1 becomes 2, and the half turn makes it
    // -2.
    ExpectNear(child.TransformVector({1, 0, 0}), {-2, 0, 0});
}

TEST_F(TransformTest, SetParentKeepsWorldOrLocalValues) {
    parent.SetPosition({5, 0, 0});
    parent.SetRotation(Quat::Euler(0, 45, 0));
    parent.SetLocalScale({2, 1, 1});
    auto& loose = rt.CreateObject("Loose").GetTransform();
    loose.SetPosition({1, 1, 1});
    loose.SetRotation(Quat::Euler(10, 20, 30));

    // With true the world pose stays and the local values are recomputed.
    loose.SetParent(&parent, true);
    ExpectNear(loose.Position(), {1, 1, 1});
    EXPECT_TRUE(Quat::ApproxEqual(loose.Rotation(), Quat::Euler(10, 20, 30), kEps));
    EXPECT_EQ(loose.Parent(), &parent);
    EXPECT_EQ(parent.ChildCount(), 2u);
    EXPECT_EQ(parent.GetChild(1), &loose);

    // With false the local numbers stay, so without a parent they become the world position.
    const Vec3 local = loose.LocalPosition();
    loose.SetParent(nullptr, false);
    ExpectNear(loose.Position(), local);
    EXPECT_EQ(rt.RootObjects().back(), &loose.Object());
}

TEST_F(TransformTest, SiblingOrderAndLookAt) {
    auto& second = rt.CreateObject("Second", &parent.Object()).GetTransform();
    EXPECT_EQ(second.SiblingIndex(), 1u);
    second.SetAsFirstSibling();
    EXPECT_EQ(parent.GetChild(0), &second);
    EXPECT_EQ(child.SiblingIndex(), 1u);

    child.SetPosition({0, 0, 0});
    child.LookAt({3, 0, 0});
    ExpectNear(child.Forward(), {1, 0, 0});
    child.LookAt(child.Position());  // no direction: unchanged
    ExpectNear(child.Forward(), {1, 0, 0});
    // Moves along the child's own axes: its forward is +x by now.
    child.Translate({0, 0, 2});
    ExpectNear(child.Position(), {2, 0, 0});
    child.Translate({0, 1, 0}, true);
    ExpectNear(child.Position(), {2, 1, 0});
}

TEST_F(TransformTest, ReparentingUnderAnInactiveObjectDeactivates) {
    auto& hidden = rt.CreateObject("Hidden");
    hidden.SetActive(false);
    child.Object().AddComponent<enginetest::Recorder>(journal, "c");
    child.SetParent(&hidden.GetTransform());
    EXPECT_FALSE(child.Object().ActiveInHierarchy());
    EXPECT_EQ(journal.back(), "c.disable");
}

}  // namespace
