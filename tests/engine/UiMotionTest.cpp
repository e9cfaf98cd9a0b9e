/*
 * Checks the poses that UiMotion produces, first alone and then on real widgets. The table tests
 * ask PoseAt for a named state at a given time and need no runtime. The fixture tests build a
 * Screen, Group and Panel hierarchy in which an Animator supplies the state and its time, and read
 * the combined result through PoseWidget. There the order matters: attach the motions, tick and
 * restart the animators, let the ticks pass, then read the pose.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiMotion.h"
#include "tests/engine/TestSupport.h"

namespace {

using engine::UiMotion;
using Kind = engine::UiMotion::Kind;

// ------------------------------------------------------------- PoseAt table

struct PoseCase {
    const char* name;
    UiMotion::Motion motion;
    float time;
    UiMotion::Pose expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the bytes of the struct.
void PrintTo(const PoseCase& c, std::ostream* os) {
    *os << c.name;
}

class UiMotionPose : public ::testing::TestWithParam<PoseCase> {};

TEST_P(UiMotionPose, GivesThePoseOfTheStateAtItsTime) {
    const PoseCase& c = GetParam();
    UiMotion motion;
    motion.Set("State", c.motion);
    const UiMotion::Pose pose = motion.PoseAt("State", c.time);
    EXPECT_NEAR(pose.dx, c.expected.dx, 1e-3f);
    EXPECT_NEAR(pose.dy, c.expected.dy, 1e-3f);
    EXPECT_NEAR(pose.alpha, c.expected.alpha, 1e-4f);
    EXPECT_NEAR(pose.scale, c.expected.scale, 1e-4f);
}

// Half a second each; the easing is symmetric, so half the time is half the way.
constexpr UiMotion::Motion Of(Kind kind, float x = 0.0f, float y = 0.0f, float seconds = 0.5f) {
    // The braces follow Motion's own order, in which the seconds come second; here they are the
    // last parameter because most rows keep the default.
    return {kind, seconds, x, y};
}
constexpr UiMotion::Pose At(float dx, float dy, float alpha = 1.0f, float scale = 1.0f) {
    return {dx, dy, alpha, scale};
}

// What x and y do depends on the kind. Slides and Hidden take them as an offset, Pulse takes x as
// its growth (0.2 peaks at 1.2), and Shake takes x as its reach and ignores the 50 in y. The Shake
// crest is at 0.05 s of 0.6 s, where a twelfth of the swing has faded: 24 * 11/12 = 22.
// PulseSecondLoopQuarter is 0.125 s into the second loop, halfway up to the peak, hence 1.1. Rest
// carries an offset to show that it has no effect.
INSTANTIATE_TEST_SUITE_P(
    KindsOverTime, UiMotionPose,
    ::testing::Values(
        PoseCase{"RestHoldsStill", Of(Kind::Rest, -200, 40), 0.2f, At(0, 0)},
        PoseCase{"SlideInStartsAway", Of(Kind::SlideIn, -200, 40), 0.0f, At(-200, 40)},
        PoseCase{"SlideInHalfway", Of(Kind::SlideIn, -200, 40), 0.25f, At(-100, 20)},
        PoseCase{"SlideInEndsAtRest", Of(Kind::SlideIn, -200, 40), 0.5f, At(0, 0)},
        PoseCase{"SlideInStaysAtRest", Of(Kind::SlideIn, -200, 40), 3.0f, At(0, 0)},
        PoseCase{"SlideOutStartsAtRest", Of(Kind::SlideOut, 0, -90), 0.0f, At(0, 0)},
        PoseCase{"SlideOutHalfway", Of(Kind::SlideOut, 0, -90), 0.25f, At(0, -45)},
        PoseCase{"SlideOutStaysAway", Of(Kind::SlideOut, 0, -90), 9.0f, At(0, -90)},
        PoseCase{"FadeInStartsHidden", Of(Kind::FadeIn), 0.0f, At(0, 0, 0.0f)},
        PoseCase{"FadeInHalfway", Of(Kind::FadeIn), 0.25f, At(0, 0, 0.5f)},
        PoseCase{"FadeInEndsShown", Of(Kind::FadeIn), 0.5f, At(0, 0, 1.0f)},
        PoseCase{"FadeOutHalfway", Of(Kind::FadeOut), 0.25f, At(0, 0, 0.5f)},
        PoseCase{"FadeOutStaysHidden", Of(Kind::FadeOut), 2.0f, At(0, 0, 0.0f)},
        PoseCase{"PopStartsAtNothing", Of(Kind::Pop, 0, 0, 0.6f), 0.0f, At(0, 0, 1, 0.0f)},
        PoseCase{"PopOvershootsAtTwoThirds", Of(Kind::Pop, 0, 0, 0.6f), 0.4f, At(0, 0, 1, 1.15f)},
        PoseCase{"PopSettlesAtOne", Of(Kind::Pop, 0, 0, 0.6f), 0.6f, At(0, 0, 1, 1.0f)},
        // Three swings over the length, fading: a twelfth in is the first crest.
        PoseCase{"ShakeFirstCrest", Of(Kind::Shake, 24, 50, 0.6f), 0.05f,
                 At(24.0f * (11.0f / 12.0f), 0)},
        PoseCase{"ShakeEndsAtRest", Of(Kind::Shake, 24, 50, 0.6f), 0.6f, At(0, 0)},
        PoseCase{"PulseStartsAtOne", Of(Kind::Pulse, 0.2f), 0.0f, At(0, 0, 1, 1.0f)},
        PoseCase{"PulsePeaksHalfway", Of(Kind::Pulse, 0.2f), 0.25f, At(0, 0, 1, 1.2f)},
        PoseCase{"PulseLoops", Of(Kind::Pulse, 0.2f), 0.5f, At(0, 0, 1, 1.0f)},
        PoseCase{"PulseSecondLoopQuarter", Of(Kind::Pulse, 0.2f), 0.625f, At(0, 0, 1, 1.1f)},
        PoseCase{"HiddenIsAwayAndClear", Of(Kind::Hidden, 300, -20), 0.0f, At(300, -20, 0.0f)},
        PoseCase{"HiddenStaysSo", Of(Kind::Hidden, 300, -20), 5.0f, At(300, -20, 0.0f)},
        // A zero-length motion is already at its end.
        PoseCase{"ZeroLengthSlideIn", Of(Kind::SlideIn, -200, 0, 0.0f), 0.0f, At(0, 0)},
        PoseCase{"ZeroLengthFadeOut", Of(Kind::FadeOut, 0, 0, 0.0f), 0.0f, At(0, 0, 0.0f)},
        PoseCase{"ZeroLengthPop", Of(Kind::Pop, 0, 0, 0.0f), 0.0f, At(0, 0, 1, 1.0f)}),
    [](const ::testing::TestParamInfo<PoseCase>& param) { return std::string(param.param.name); });

// A state without an entry finds null, yet PoseAt still answers with the rest pose. The second Set
// on "In" must leave nothing of the first: at time 0 the slide would give dx -100, while the fade
// gives dx 0 and alpha 0.
TEST(UiMotionTable, StatesWithoutAMotionRestAndSetReplaces) {
    UiMotion motion;
    motion.Set("In", {Kind::SlideIn, 0.5f, -100.0f, 0.0f});
    EXPECT_EQ(motion.Find("Out"), nullptr);
    const UiMotion::Pose rest = motion.PoseAt("Out", 0.1f);
    EXPECT_EQ(rest.dx, 0.0f);
    EXPECT_EQ(rest.alpha, 1.0f);
    EXPECT_EQ(rest.scale, 1.0f);

    motion.Set("In", {Kind::FadeIn, 0.5f, 0.0f, 0.0f});
    ASSERT_NE(motion.Find("In"), nullptr);
    EXPECT_EQ(motion.Find("In")->kind, Kind::FadeIn);
    EXPECT_EQ(motion.PoseAt("In", 0.0f).dx, 0.0f) << "the slide was replaced";
    EXPECT_EQ(motion.PoseAt("In", 0.0f).alpha, 0.0f);
}

// -------------------------------------------------------------- PoseWidget

// "Screen" / "Group" / "Panel" (an image), each level free to carry an
// Animator and a UiMotion.
struct PoseWidgetTest : ::testing::Test {
    // Must stay the first member: the references below are initialised from it in declaration
    // order.
    engine::Runtime rt{enginetest::QuietOptions()};
    engine::SceneObject& screen = rt.CreateObject("Screen");
    engine::SceneObject& group = rt.CreateObject("Group", &screen);
    engine::SceneObject& panel = rt.CreateObject("Panel", &group);
    engine::Image& image = panel.AddComponent<engine::Image>();

    // The centre is (250, 250), which the scaling tests below rely on.
    void SetUp() override { image.SetRect({100, 200, 300, 100}); }

    // One looping state of half a second with the given motion.
    engine::Animator& Animate(engine::SceneObject& object, UiMotion::Motion motion) {
        // The motion is found through the state's name, so both must be "Play". The state loops
        // after 0.5 s even when the motion is longer, so a 0.6 s Pop has to be read before then.
        auto& animator = object.AddComponent<engine::Animator>();
        animator.AddState("Play", 0.5f, /*loop=*/true);
        object.AddComponent<UiMotion>().Set("Play", motion);
        return animator;
    }

    // Restarts every animator, then lets the given scaled seconds pass.
    void PlayFor(int ticks) {
        // This tick comes before the restart so that the time it takes does not count towards the
        // pose.
        rt.Tick();
        for (engine::Animator* animator :
             rt.FindPath("Screen")->GetComponentsInChildren<engine::Animator>()) {
            animator->Play("Play");
        }
        // A tick is a sixtieth of a second: 15 ticks are 0.25 s and 24 are 0.4 s.
        rt.RunTicks(ticks);
    }

    // Compares exactly, not nearly: a widget at rest must keep its rectangle to the last bit.
    static void ExpectRest(const engine::PosedWidget& pose, const engine::UiRect& rect) {
        EXPECT_EQ(pose.x, rect.x);
        EXPECT_EQ(pose.y, rect.y);
        EXPECT_EQ(pose.width, rect.width);
        EXPECT_EQ(pose.height, rect.height);
        EXPECT_EQ(pose.alpha, 1.0f);
        EXPECT_EQ(pose.scale, 1.0f);
    }
};

TEST_F(PoseWidgetTest, AMotionWithoutAnAnimatorIsAtRest) {
    // Hidden would move the image by 500 and clear it, so any use of the motion without an
    // Animator would show.
    group.AddComponent<UiMotion>().Set("Play", {Kind::Hidden, 0.5f, 500.0f, 0.0f});
    rt.RunTicks(10);
    ExpectRest(engine::PoseWidget(image), image.Rect());
}

TEST_F(PoseWidgetTest, AStateWithoutAMotionAndADisabledMotionAreAtRest) {
    auto& animator = group.AddComponent<engine::Animator>();
    animator.AddState("Idle");
    animator.AddState("Gone");
    auto& motion = group.AddComponent<UiMotion>();
    motion.Set("Gone", {Kind::Hidden, 0.5f, 500.0f, 0.0f});
    rt.Tick();
    // No Play was called: the first state added is the one entered.
    ASSERT_TRUE(animator.IsInState("Idle"));
    ExpectRest(engine::PoseWidget(image), image.Rect());

    animator.Play("Gone");
    // Play shows in the pose at once, without a tick in between: 100 + 500 = 600.
    EXPECT_EQ(engine::PoseWidget(image).x, 600.0f);
    EXPECT_EQ(engine::PoseWidget(image).alpha, 0.0f);
    // The animator is still in "Gone"; switching off the motion alone brings the widget back to
    // rest.
    motion.SetEnabled(false);
    ExpectRest(engine::PoseWidget(image), image.Rect());
}

TEST_F(PoseWidgetTest, ScalesAboutTheOwnWidgetCentreByDefault) {
    // At 0.4 s of 0.6 s the Pop is at 1.15, so the width goes from 300 to 345. The left edge moves
    // out to 77.5 while the centre stays at 250.
    Animate(panel, {Kind::Pop, 0.6f, 0.0f, 0.0f});
    PlayFor(24);  // 0.4 s: the overshoot
    const engine::PosedWidget pose = engine::PoseWidget(image);
    EXPECT_NEAR(pose.scale, 1.15f, 1e-3f);
    EXPECT_NEAR(pose.x + pose.width * 0.5f, 250.0f, 1e-2f);
    EXPECT_NEAR(pose.y + pose.height * 0.5f, 250.0f, 1e-2f);
    EXPECT_NEAR(pose.width, 345.0f, 0.5f);
}

TEST_F(PoseWidgetTest, NestedMotionsComposeFromTheInnermostOut) {
    // Inner: slid 100 px left halfway through. Middle: pulsing to 1.2 about
    // the canvas centre. Outer: half faded out.
    Animate(panel, {Kind::SlideIn, 0.5f, -200.0f, 0.0f});
    // Animate returns the Animator, so the chain goes back through its object to the UiMotion just
    // added. The pivot replaces the default of scaling about the widget's own centre.
    Animate(group, {Kind::Pulse, 0.5f, 0.2f, 0.0f})
        .Object()
        .GetComponent<UiMotion>()
        ->SetPivot(640.0f, 360.0f);
    Animate(screen, {Kind::FadeOut, 0.5f, 0.0f, 0.0f});
    PlayFor(15);  // 0.25 s

    const engine::PosedWidget pose = engine::PoseWidget(image);
    // The slide happens inside the pulse, so the pulse scales it too.
    EXPECT_NEAR(pose.x, 640.0f + (100.0f - 100.0f - 640.0f) * 1.2f, 0.05f);
    // In numbers, x is 640 - 640 * 1.2 = -128 and y is 360 - 160 * 1.2 = 168. Were the pulse
    // applied before the slide, x would be -8 - 100 = -108, so x is what proves the order.
    EXPECT_NEAR(pose.y, 360.0f + (200.0f - 360.0f) * 1.2f, 0.05f);
    EXPECT_NEAR(pose.width, 360.0f, 0.05f);
    EXPECT_NEAR(pose.height, 120.0f, 0.05f);
    EXPECT_NEAR(pose.scale, 1.2f, 1e-3f);
    EXPECT_NEAR(pose.alpha, 0.5f, 1e-3f);
}

TEST_F(PoseWidgetTest, AMotionOnAnObjectWithoutAWidgetScalesEachWidgetAboutItsOwnCentre) {
    auto& other = rt.CreateObject("Other", &group).AddComponent<engine::Image>();
    other.SetRect({800, 500, 100, 40});
    Animate(group, {Kind::Pop, 0.6f, 0.0f, 0.0f});
    PlayFor(24);
    // With a centre shared by both images, the scale would push them apart. Here the second one
    // grows from 100 to 115 wide and its centre stays at x 850.
    for (const engine::Image* widget : {&image, &other}) {
        const engine::PosedWidget pose = engine::PoseWidget(*widget);
        const engine::UiRect& r = widget->Rect();
        EXPECT_NEAR(pose.x + pose.width * 0.5f, r.x + r.width * 0.5f, 1e-2f);
        EXPECT_NEAR(pose.width, r.width * 1.15f, 0.05f);
    }
}

}  // namespace
