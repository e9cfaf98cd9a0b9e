/*
 * Checks the scalar, vector, quaternion and colour helpers of the engine's math headers, mostly by
 * looping over tables of inputs with expected results. The helpers at the top return
 * AssertionResult, so a failed comparison prints the values involved. Vectors are compared by
 * component, quaternions up to sign, and angles modulo 360 through DeltaAngle, which has its own
 * tests first. Together the cases fix the conventions other code can rely on: degrees, a
 * left-handed basis, Euler turns applied Z then X then Y, and defined results for zero-length or
 * otherwise degenerate input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "engine/math/Color.h"
#include "engine/math/MathUtil.h"
#include "engine/math/Quat.h"
#include "engine/math/Vec3.h"

namespace engine {
namespace {

::testing::AssertionResult VecNear(Vec3 actual, Vec3 expected, float eps = 1e-5f) {
    // For results that carry rounding error. Where the arithmetic is exact in float, the tests use
    // EXPECT_EQ instead.
    if (Vec3::ApproxEqual(actual, expected, eps)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual << " is not within " << eps << " of " << expected;
}

::testing::AssertionResult QuatNear(Quat actual, Quat expected, float eps = 1e-5f) {
    // A quaternion and its negation describe the same rotation, so either sign is accepted. A test
    // that cares about the sign itself cannot use this helper.
    if (Quat::ApproxEqual(actual, expected, eps)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual << " is not within " << eps << " of " << expected << " (or its negation)";
}

::testing::AssertionResult IsUnit(Quat q) {
    // The dot product of q with itself is the squared norm, hence the root. A NaN norm fails too,
    // because comparing NaN with the limit is false.
    const float n = std::sqrt(Quat::Dot(q, q));
    if (std::fabs(n - 1.0f) < 1e-5f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << q << " has norm " << n;
}

// Same angle modulo 360.
::testing::AssertionResult AngleNear(float actual, float expected, float eps) {
    // DeltaAngle removes whole turns first, so 290 counts as equal to -70, and 359.9995 lies
    // 0.0005 from 0.
    if (std::fabs(DeltaAngle(actual, expected)) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not " << expected << " mod 360";
}

// ---- Scalars ---------------------------------------------------------------

TEST(MathAngles, DeltaAngleTakesTheShortWayAcrossTheWrap) {
    struct Case {
        float current, target, expected;
    };
    // The difference is brought into the range above -180 up to 180. For 45 to -405 it is -450,
    // plus 360 gives -90; for -1000 to 1000 it is 2000, minus six turns gives -160. An exact half
    // turn comes out as +180 in both directions.
    const Case cases[] = {
        {0, 10, 10},    {10, 0, -10},    {350, 10, 20},  {10, 350, -20},      {0, 181, -179},
        {0, 180, 180},  {180, 0, 180},   {0, -180, 180}, {0, 540, 180},       {720, 0, 0},
        {-90, 90, 180}, {45, -405, -90}, {359, 1, 2},    {-1000, 1000, -160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << " -> " << c.target);
        EXPECT_NEAR(DeltaAngle(c.current, c.target), c.expected, 1e-4f);
    }
}

TEST(MathAngles, DeltaAngleStaysInHalfOpenRangeAndLandsOnTarget) {
    // Both step sizes are exact in binary, so the loops add up without drift and really do meet
    // pairs that lie exactly half a turn apart.
    for (float current = -720.0f; current <= 720.0f; current += 7.5f) {
        for (float target = -720.0f; target <= 720.0f; target += 11.25f) {
            const float d = DeltaAngle(current, target);
            // Strict at the bottom and inclusive at the top, so a half turn has a single answer.
            ASSERT_GT(d, -180.0f) << current << " -> " << target;
            ASSERT_LE(d, 180.0f) << current << " -> " << target;
            ASSERT_TRUE(AngleNear(current + d, target, 1e-3f)) << current << " -> " << target;
        }
    }
}

TEST(MathAngles, LerpAngleFollowsTheShorterArcUnwrapped) {
    struct Case {
        float a, b, t, expected;
    };
    // The result is a plus the clamped t times the short difference, and it is not wrapped
    // afterwards. From 350 to 10 the difference is 20, so t = 0.5 gives 360 rather than 0, and t =
    // 2 is held at 1 and gives 370. From 0 to 270 the short way is -90, so halfway is -45.
    const Case cases[] = {
        {350, 10, 0.5f, 360},   {10, 350, 0.5f, 0},   {0, 90, 0.5f, 45},     {0, 270, 0.5f, -45},
        {170, -170, 0.5f, 180}, {350, 10, 2.0f, 370}, {350, 10, -1.0f, 350}, {350, 10, 1.0f, 370},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " -> " << c.b << " t=" << c.t);
        EXPECT_NEAR(LerpAngle(c.a, c.b, c.t), c.expected, 1e-4f);
    }
}

TEST(MathAngles, MoveTowardsAngleStepsAcrossTheWrap) {
    struct Case {
        float current, target, maxDelta, expected;
    };
    // When the step covers the whole difference the target itself comes back: 355 towards 5 by 20
    // gives 5, not 365. A shorter step is added without wrapping, as in 355 + 4 = 359. A negative
    // step moves away from the target, so 10 towards 20 by -5 gives 5.
    const Case cases[] = {
        {355, 5, 4, 359}, {355, 5, 20, 5}, {5, 355, 4, 1}, {0, 180, 90, 90}, {10, 20, -5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.current << " -> " << c.target << " by " << c.maxDelta);
        EXPECT_NEAR(MoveTowardsAngle(c.current, c.target, c.maxDelta), c.expected, 1e-4f);
    }
}

TEST(MathScalar, RepeatAndPingPong) {
    struct Case {
        float t, length, repeat, pingPong;
    };
    // Repeat is a sawtooth with period length, while PingPong is a triangle with period twice the
    // length. For t = 370 and length 360, Repeat gives 10 and PingPong has turned back to 350. At
    // t = 360 they differ most: Repeat has restarted at 0 while PingPong is at its peak of 360.
    const Case cases[] = {
        {370, 360, 10, 350}, {-10, 360, 350, 10}, {360, 360, 0, 360},
        {0, 360, 0, 0},      {5, 2, 1, 1},        {-1, 2, 1, 1},
        {3, 2, 1, 1},        {2, 2, 0, 2},        {1.5f, 1, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t=" << c.t << " length=" << c.length);
        EXPECT_NEAR(Repeat(c.t, c.length), c.repeat, 1e-5f);
        EXPECT_NEAR(PingPong(c.t, c.length), c.pingPong, 1e-5f);
    }
}

TEST(MathScalar, RepeatNeverReturnsLength) {
    // -1e-8 + 360 rounds to exactly 360 in float.
    EXPECT_EQ(Repeat(-1e-8f, 360.0f), 0.0f);
    // Here the sum stays representable below 1, so the wrap needs no correction and must still end
    // under the length.
    EXPECT_LT(Repeat(-1e-5f, 1.0f), 1.0f);
    // A zero or negative length has no usable period, and the defined answer is 0 rather than NaN
    // from a division by zero.
    EXPECT_EQ(Repeat(5.0f, 0.0f), 0.0f);
    EXPECT_EQ(Repeat(5.0f, -2.0f), 0.0f);
}

TEST(MathScalar, LerpFamily) {
    EXPECT_EQ(Lerp(0.0f, 10.0f, 0.25f), 2.5f);
    EXPECT_EQ(Lerp(0.0f, 10.0f, 2.0f), 10.0f);
    EXPECT_EQ(Lerp(0.0f, 10.0f, -1.0f), 0.0f);
    EXPECT_EQ(LerpUnclamped(0.0f, 10.0f, 2.0f), 20.0f);
    // The far end must come back exactly even when b - a rounds.
    EXPECT_EQ(LerpUnclamped(1e8f, 1.0f, 1.0f), 1.0f);
    // In float, 1 - 1e8 rounds to -1e8, so computing a + (b - a) would give 0 instead of 1.
    EXPECT_EQ(Lerp(1e8f, 1.0f, 1.0f), 1.0f);

    struct Case {
        float a, b, value, expected;
    };
    // The ends may be reversed: for 10..0 at 2.5 the fraction is -7.5 / -10 = 0.75. Values outside
    // the range clamp to 0 or 1, and the empty range 3..3 gives 0 instead of dividing by zero.
    const Case inverse[] = {
        {0, 10, 5, 0.5f}, {10, 0, 2.5f, 0.75f}, {0, 10, 20, 1}, {0, 10, -5, 0}, {3, 3, 3, 0},
    };
    for (const Case& c : inverse) {
        SCOPED_TRACE(::testing::Message() << c.a << ".." << c.b << " at " << c.value);
        EXPECT_NEAR(InverseLerp(c.a, c.b, c.value), c.expected, 1e-6f);
    }
}

TEST(MathScalar, SmoothStepIsHermiteOnClampedT) {
    struct Case {
        float from, to, t, expected;
    };
    // The weight is t * t * (3 - 2t). For t = 0.25 that is 0.0625 * 2.5 = 0.15625; for 2..4 at t =
    // 0.75 it is 0.84375, giving 2 + 2 * 0.84375 = 3.6875. Here t is a fraction and not a position
    // between the ends, so 2..4 with t = 2 clamps to 4.
    const Case cases[] = {
        {0, 1, 0, 0},           {0, 1, 1, 1}, {0, 1, 0.5f, 0.5f}, {0, 1, 0.25f, 0.15625f},
        {2, 4, 0.75f, 3.6875f}, {2, 4, 2, 4}, {2, 4, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to << " t=" << c.t);
        EXPECT_NEAR(SmoothStep(c.from, c.to, c.t), c.expected, 1e-6f);
    }
}

TEST(MathScalar, MoveTowardsSignAndApproximately) {
    EXPECT_EQ(MoveTowards(0.0f, 10.0f, 3.0f), 3.0f);
    EXPECT_EQ(MoveTowards(10.0f, 0.0f, 3.0f), 7.0f);
    EXPECT_EQ(MoveTowards(0.0f, 10.0f, 20.0f), 10.0f);
    // A negative step moves away from the target and is not stopped by it.
    EXPECT_EQ(MoveTowards(0.0f, 10.0f, -1.0f), -1.0f);

    // Zero counts as positive, and so does -0.0, so the result is never 0 for these inputs and can
    // serve as a direction factor.
    EXPECT_EQ(Sign(0.0f), 1.0f);
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(Sign(-2.0f), -1.0f);

    struct Case {
        float a, b;
        bool equal;
    };
    // The tolerance grows with the size of the values: a gap of 0.5 passes at 1e6, whereas 1e-5
    // fails at 1. It also needs an absolute floor, because a purely relative tolerance would
    // reject 0 against 1e-7.
    const Case cases[] = {
        {1.0f, 1.0f + 1e-7f, true}, {1.0f, 1.00001f, false},   {0.0f, 1e-7f, true},
        {0.0f, 1e-5f, false},       {1e6f, 1e6f + 0.5f, true}, {1e6f, 1e6f + 2.0f, false},
        {-3.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Approximately(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

// ---- Vectors ---------------------------------------------------------------

TEST(VecOps, ArithmeticAndComparison) {
    Vec3 v{1, 2, 3};
    EXPECT_EQ(v + Vec3(4, 5, 6), Vec3(5, 7, 9));
    EXPECT_EQ(v - Vec3(4, 6, 8), Vec3(-3, -4, -5));
    EXPECT_EQ(-v, Vec3(-1, -2, -3));
    EXPECT_EQ(v * 2.0f, Vec3(2, 4, 6));
    EXPECT_EQ(2.0f * v, Vec3(2, 4, 6));
    EXPECT_EQ(v / 2.0f, Vec3(0.5f, 1, 1.5f));
    // The chain runs (1,2,3) to (2,3,4), (6,9,12), (6,9,0) and (3,4.5,0). Each value is exact in
    // float, so plain equality holds at the end.
    v += Vec3(1, 1, 1);
    v *= 3.0f;
    v -= Vec3(0, 0, 12);
    v /= 2.0f;
    EXPECT_EQ(v, Vec3(3, 4.5f, 0));
    // Equality has no tolerance, so a difference of 1e-7 already makes two vectors unequal.
    EXPECT_NE(v, Vec3(3, 4.5f, 1e-7f));
    EXPECT_EQ(Vec3::Scale({1, 2, 3}, {4, -5, 6}), Vec3(4, -10, 18));
    EXPECT_EQ(Vec3(3, 4, 12).Magnitude(), 13.0f);
    EXPECT_EQ(Vec3::Distance({1, 1, 1}, {4, 5, 1}), 5.0f);

    // The extra parentheses are required: braces do not shield commas from the preprocessor, so
    // the macro would otherwise see too many arguments.
    EXPECT_EQ((Vec2{1, 2} + Vec2{3, 5}), (Vec2{4, 7}));
    EXPECT_EQ((Vec2{1, 2} - Vec2{3, 5}), (Vec2{-2, -3}));
    EXPECT_EQ((Vec2{1, 2} * 3.0f), (Vec2{3, 6}));
    EXPECT_NE((Vec2{1, 2}), (Vec2{2, 1}));
}

TEST(VecCross, LeftHandedBasisAndGeneralCase) {
    struct Case {
        Vec3 a, b, expected;
    };
    // The first three rows fix the handedness: Up x Forward = Right, and so on around the cycle.
    // For the general row, (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Parallel or zero
    // inputs give the zero vector.
    const Case cases[] = {
        {Vec3::Up(), Vec3::Forward(), Vec3::Right()}, {Vec3::Forward(), Vec3::Right(), Vec3::Up()},
        {Vec3::Right(), Vec3::Up(), Vec3::Forward()}, {Vec3::Forward(), Vec3::Up(), Vec3::Left()},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},          {{1, 2, 3}, {2, 4, 6}, Vec3::Zero()},
        {{1, 2, 3}, Vec3::Zero(), Vec3::Zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " x " << c.b);
        const Vec3 cross = Vec3::Cross(c.a, c.b);
        // Small integer components keep the products exact, so no tolerance is needed. Negating a
        // zero component gives -0.0, which compares equal to 0.0.
        EXPECT_EQ(cross, c.expected);
        EXPECT_EQ(Vec3::Cross(c.b, c.a), -c.expected);
        EXPECT_EQ(Vec3::Dot(cross, c.a), 0.0f);
    }
}

TEST(VecAngle, DegreesIncludingZeroAndNearlyParallel) {
    struct Case {
        Vec3 a, b;
        float expected, eps;
    };
    // atan(1e-4) in degrees; acos of the dot product would round this to 0.
    const float tiny = 0.00572957795f;
    // A vector that is zero or as short as 1e-6 has no usable direction, and the angle is then
    // exactly 0, hence eps 0. The nearly opposite pair gets a wider tolerance because neighbouring
    // floats just below 180 are about 1.5e-5 apart.
    const Case cases[] = {
        {Vec3::Right(), Vec3::Up(), 90, 1e-5f},  {Vec3::Right(), Vec3::Left(), 180, 1e-5f},
        {Vec3::Right(), {1, 1, 0}, 45, 1e-5f},   {{1, 2, 3}, {2, 4, 6}, 0, 1e-5f},
        {{1, 0, 0}, {1, 1e-4f, 0}, tiny, 1e-7f}, {{1, 0, 0}, {-1, 1e-4f, 0}, 180 - tiny, 2e-5f},
        {Vec3::Zero(), Vec3::Up(), 0, 0},        {Vec3::Up(), Vec3::Zero(), 0, 0},
        {{1e-6f, 0, 0}, Vec3::Up(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
        EXPECT_NEAR(Vec3::Angle(c.a, c.b), c.expected, c.eps);
        // Swapping the arguments must not change the result, since the angle is unsigned.
        EXPECT_NEAR(Vec3::Angle(c.b, c.a), c.expected, c.eps);
    }
}

TEST(VecNormalized, UnitLengthOrZeroBelowThreshold) {
    struct Case {
        Vec3 in, expected;
    };
    // These rows bracket the cut-off. A length of 2e-5 is still normalized, while three components
    // of 5e-6, with a length of about 8.7e-6, give zero. The limit applies to the length, not to
    // its square.
    const Case cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}},  {{0, -2e-5f, 0}, Vec3::Down()},
        {{0, 0, 7}, Vec3::Forward()},  {Vec3::Zero(), Vec3::Zero()},
        {{1e-6f, 0, 0}, Vec3::Zero()}, {{5e-6f, 5e-6f, 5e-6f}, Vec3::Zero()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(VecNear(c.in.Normalized(), c.expected, 1e-6f)) << "input " << c.in;
    }
}

TEST(VecInterpolation, LerpProjectAndMoveTowards) {
    const Vec3 a{0, 0, 0}, b{10, -20, 4};
    EXPECT_EQ(Vec3::Lerp(a, b, 0.5f), Vec3(5, -10, 2));
    EXPECT_EQ(Vec3::Lerp(a, b, 3.0f), b);
    EXPECT_EQ(Vec3::Lerp(a, b, -1.0f), a);
    EXPECT_EQ(Vec3::LerpUnclamped(a, b, 2.0f), Vec3(20, -40, 8));

    const Vec3 v{1, 2, 3};
    EXPECT_EQ(Vec3::Project(v, Vec3::Up()), Vec3(0, 2, 0));
    // Neither the length nor the sign of the target vector matters. Onto (1,1,0) the factor is dot
    // / squared length = 3 / 2, giving (1.5, 1.5, 0).
    EXPECT_TRUE(VecNear(Vec3::Project(v, {0, -5, 0}), {0, 2, 0}));
    EXPECT_TRUE(VecNear(Vec3::Project(v, {1, 1, 0}), {1.5f, 1.5f, 0}));
    // A zero target would mean dividing by a squared length of 0, so the result is defined as
    // zero.
    EXPECT_EQ(Vec3::Project(v, Vec3::Zero()), Vec3::Zero());
    EXPECT_EQ(Vec3::ProjectOnPlane(v, Vec3::Up()), Vec3(1, 0, 3));
    // This is v minus its projection on the normal: (1,2,3) - (1.5,1.5,0) = (-0.5,0.5,3).
    EXPECT_TRUE(VecNear(Vec3::ProjectOnPlane(v, {1, 1, 0}), {-0.5f, 0.5f, 3}));

    EXPECT_TRUE(VecNear(Vec3::MoveTowards(a, {10, 0, 0}, 3), {3, 0, 0}));
    // The distance is 5, so a step of 2.5 covers half the way. The limit applies to the
    // straight-line distance, not to each component.
    EXPECT_TRUE(VecNear(Vec3::MoveTowards(a, {3, 4, 0}, 2.5f), {1.5f, 2, 0}));
    // A step longer than the distance returns the target exactly, with no overshoot or rounding.
    EXPECT_EQ(Vec3::MoveTowards(a, b, 1000), b);
    // With no distance left there is no direction to normalize, and the point must come back
    // without NaN.
    EXPECT_EQ(Vec3::MoveTowards(b, b, 1), b);
}

// ---- Quaternions -----------------------------------------------------------

TEST(QuatRotation, LeftHandedPositiveTurns) {
    struct Case {
        Vec3 axis;
        float degrees;
        Vec3 in, expected;
    };
    // Positive yaw takes Forward to Right, positive pitch takes Forward to Down and positive roll
    // takes Up to Left. The axis (0,5,0) shows that length is ignored. A 120 degree turn about
    // (1,1,1) cycles Right to Up to Forward. In the last row the yaw sends x = 2 to z = -2 and
    // leaves the height of 7 alone.
    const Case cases[] = {
        {Vec3::Up(), 90, Vec3::Forward(), Vec3::Right()},
        {Vec3::Right(), 90, Vec3::Forward(), Vec3::Down()},
        {Vec3::Forward(), 90, Vec3::Up(), Vec3::Left()},
        {Vec3::Up(), 90, Vec3::Right(), Vec3::Back()},
        {Vec3::Right(), 90, Vec3::Up(), Vec3::Forward()},
        {Vec3::Forward(), 90, Vec3::Right(), Vec3::Up()},
        {Vec3::Up(), -90, Vec3::Forward(), Vec3::Left()},
        {Vec3::Up(), 180, Vec3::Forward(), Vec3::Back()},
        {Vec3::Up(), 360, Vec3::Forward(), Vec3::Forward()},
        {{0, 5, 0}, 90, Vec3::Forward(), Vec3::Right()},
        {{1, 1, 1}, 120, Vec3::Right(), Vec3::Up()},
        {{1, 1, 1}, 120, Vec3::Up(), Vec3::Forward()},
        {Vec3::Up(), 90, {2, 7, 0}, {0, 7, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << " about " << c.axis << " of " << c.in);
        const Quat q = Quat::AngleAxis(c.degrees, c.axis);
        // At 360 degrees the half angle is 180, so w is about -1: a unit quaternion that is the
        // negated identity and still leaves vectors in place.
        EXPECT_TRUE(IsUnit(q));
        EXPECT_TRUE(VecNear(q * c.in, c.expected));
    }
}

TEST(QuatRotation, AngleAxisWithZeroAxisIsIdentity) {
    // No axis means no defined turn, so the 45 degrees are dropped. The tolerance of 0 leaves no
    // room for rounding, also for the axis too short to normalize.
    EXPECT_TRUE(QuatNear(Quat::AngleAxis(45, Vec3::Zero()), Quat::Identity(), 0));
    EXPECT_TRUE(QuatNear(Quat::AngleAxis(45, {1e-7f, 0, 0}), Quat::Identity(), 0));
}

TEST(QuatRotation, HelpersAreImagesOfTheBasis) {
    // A yaw moves two of the three axes and keeps the third, so a helper that returned the wrong
    // axis or the inverse rotation would be caught.
    const Quat q = Quat::AngleAxis(90, Vec3::Up());
    EXPECT_TRUE(VecNear(q.Forward(), Vec3::Right()));
    EXPECT_TRUE(VecNear(q.Right(), Vec3::Back()));
    EXPECT_TRUE(VecNear(q.Up(), Vec3::Up()));
}

TEST(QuatCompose, RightOperandAppliesFirst) {
    const Quat yaw = Quat::AngleAxis(90, Vec3::Up());
    const Quat pitch = Quat::AngleAxis(90, Vec3::Right());
    // pitch first: Forward -> Down, which yaw leaves alone.
    EXPECT_TRUE(VecNear((yaw * pitch) * Vec3::Forward(), Vec3::Down()));
    // yaw first: Forward -> Right, which pitch leaves alone.
    EXPECT_TRUE(VecNear((pitch * yaw) * Vec3::Forward(), Vec3::Right()));

    // An oblique axis that is not unit length checks the same rule without relying on basis
    // vectors that one of the turns leaves alone.
    const Quat roll = Quat::AngleAxis(-35, {1, 2, -1});
    const Vec3 v{0.3f, -2, 5};
    EXPECT_TRUE(VecNear((roll * yaw) * v, roll * (yaw * v)));
}

TEST(QuatCompose, InverseUndoesTheRotation) {
    const Quat q = Quat::Euler(20, -70, 135);
    const Vec3 v{1, -2, 3};
    // Both orders are checked because quaternion products do not commute in general.
    EXPECT_TRUE(QuatNear(q * Quat::Inverse(q), Quat::Identity()));
    EXPECT_TRUE(QuatNear(Quat::Inverse(q) * q, Quat::Identity()));
    EXPECT_TRUE(VecNear(Quat::Inverse(q) * (q * v), v));

    // This has norm 2, so the conjugate alone would give a product of 4 times the identity. The
    // inverse has to divide by the squared norm.
    const Quat doubled{q.x * 2, q.y * 2, q.z * 2, q.w * 2};
    EXPECT_TRUE(QuatNear(Quat::Inverse(doubled) * doubled, Quat::Identity()));
    // A zero quaternion has no inverse; identity is the defined fallback in place of a division by
    // zero.
    EXPECT_TRUE(QuatNear(Quat::Inverse({0, 0, 0, 0}), Quat::Identity(), 0));
}

TEST(QuatCompose, NormalizedAndApproxEqual) {
    EXPECT_TRUE(QuatNear(Quat{1, 1, 1, 1}.Normalized(), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-7f));
    EXPECT_TRUE(QuatNear(Quat{0, 0, 0, 0}.Normalized(), Quat::Identity(), 0));
    // Normalizing gives w = -1, which QuatNear accepts as the identity because the sign of the
    // whole quaternion does not matter.
    EXPECT_TRUE(QuatNear(Quat{0, 0, 0, -3}.Normalized(), Quat::Identity(), 0));

    const Quat q = Quat::Euler(10, 20, 30);
    EXPECT_TRUE(Quat::ApproxEqual(q, {-q.x, -q.y, -q.z, -q.w}));
    // One degree apart must still count as different, which keeps the default tolerance from
    // growing too loose.
    EXPECT_FALSE(Quat::ApproxEqual(q, Quat::AngleAxis(1, Vec3::Up()) * q));
    // Flipping a single component is not the same as negating the quaternion and gives another
    // rotation.
    EXPECT_FALSE(Quat::ApproxEqual(q, {-q.x, q.y, q.z, q.w}));
}

TEST(QuatEuler, AppliesZThenXThenY) {
    struct Case {
        Vec3 angles, in, expected;
    };
    // Each case comes out differently under any other order.
    const Case cases[] = {
        {{90, 90, 0}, Vec3::Forward(), Vec3::Down()},
        {{0, 90, 90}, Vec3::Up(), Vec3::Forward()},
        {{90, 0, 90}, Vec3::Up(), Vec3::Left()},
    };
    // Second row traced: the roll of 90 takes Up to Left, there is no pitch, and the yaw of 90
    // takes Left to Forward.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Euler" << c.angles);
        EXPECT_TRUE(VecNear(Quat::Euler(c.angles) * c.in, c.expected));
    }

    // The right-most factor acts first, so the product reads roll, pitch, yaw from right to left,
    // while the arguments to Euler stay in x, y, z order.
    const Quat composed = Quat::AngleAxis(45, Vec3::Up()) * Quat::AngleAxis(30, Vec3::Right()) *
                          Quat::AngleAxis(-60, Vec3::Forward());
    EXPECT_TRUE(QuatNear(Quat::Euler(30, 45, -60), composed));
    EXPECT_TRUE(QuatNear(Quat::Euler({30, 45, -60}), composed));
}

TEST(QuatEuler, RoundTripIncludingGimbalLock) {
    struct Case {
        Vec3 angles;
        // x strictly inside (-90, 90) has a unique decomposition to compare with.
        bool unique;
    };
    // Outside that range the angles read back may be another triple for the same rotation: (120,
    // 30, 60) equals (60, 210, 240). Rows within 0.001 of 90 are also marked not unique, since y
    // and z are hard to tell apart there.
    const Case cases[] = {
        {{0, 0, 0}, true},        {{30, 45, 60}, true},       {{-30, 200, -75}, true},
        {{10, -170, 170}, true},  {{89, 10, 20}, true},       {{-89, 300, 45}, true},
        {{0, 359.999f, 0}, true}, {{89.999f, 12, 34}, false}, {{90.001f, 12, 34}, false},
        {{90, 30, 40}, false},    {{-90, 10, 20}, false},     {{270, 0, 15}, false},
        {{90, 0, 0}, false},      {{-90, 180, 180}, false},   {{120, 30, 60}, false},
        {{180, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Euler" << c.angles);
        const Quat q = Quat::Euler(c.angles);
        const Vec3 e = q.EulerAngles();
        for (float a : {e.x, e.y, e.z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 360.0f);
        }
        // This holds for every row, including those at the poles, because it compares rotations
        // and not angle triples.
        EXPECT_TRUE(QuatNear(Quat::Euler(e), q)) << "angles read back " << e;
        if (c.unique) {
            // Modulo 360 because negative inputs read back in positive form, for example -30 as
            // 330.
            EXPECT_TRUE(AngleNear(e.x, c.angles.x, 1e-3f));
            EXPECT_TRUE(AngleNear(e.y, c.angles.y, 1e-3f));
            EXPECT_TRUE(AngleNear(e.z, c.angles.z, 1e-3f));
        }
    }
}

TEST(QuatEuler, GimbalLockPutsTheSharedTurnInY) {
    struct Case {
        Vec3 in, expected;
    };
    // At x = +90 only y - z matters, at x = -90 only y + z.
    const Case cases[] = {
        {{90, 30, 40}, {90, 350, 0}},
        {{-90, 10, 20}, {270, 30, 0}},
        {{270, -100, 0}, {270, 260, 0}},
    };
    for (const Case& c : cases) {
        // For (90, 30, 40), y - z = -10, which reads back as y = 350 with z = 0. For (-90, 10,
        // 20), y + z = 30 and x reads back as 270.
        const Vec3 e = Quat::Euler(c.in).EulerAngles();
        // This compares plain degrees without wrapping, so the expected values must already be in
        // the 0 to 360 form that EulerAngles returns.
        EXPECT_TRUE(VecNear(e, c.expected, 1e-3f)) << "Euler" << c.in;
    }
}

TEST(QuatEuler, RoundTripOverGrid) {
    // Steps of 15 make x hit -90 and 90 exactly, so the poles are covered for all y and z on the
    // grid. That gives 25 * 13 * 13 = 4225 rotations.
    for (int x = -180; x <= 180; x += 15) {
        for (int y = -180; y <= 180; y += 30) {
            for (int z = -180; z <= 180; z += 30) {
                const Quat q = Quat::Euler(static_cast<float>(x), static_cast<float>(y),
                                           static_cast<float>(z));
                const Vec3 e = q.EulerAngles();
                // ASSERT ends the test at the first bad combination instead of printing thousands
                // of failures.
                ASSERT_TRUE(e.x >= 0 && e.x < 360 && e.y >= 0 && e.y < 360 && e.z >= 0 && e.z < 360)
                    << e << " from " << x << ", " << y << ", " << z;
                ASSERT_TRUE(QuatNear(Quat::Euler(e), q))
                    << "angles " << x << ", " << y << ", " << z << " read back as " << e;
            }
        }
    }
}

TEST(QuatEuler, TinyNegativeAnglesStayBelow360) {
    // -1e-6 degrees reads back as 359.999999 in double, which rounds to 360 in float.
    const Vec3 inputs[] = {
        {0, -1e-6f, 0}, {-1e-6f, 0, 0}, {0, 0, -1e-6f}, {-1e-3f, -1e-3f, -1e-3f}};
    // The largest float below 360 is about 359.99997, so an angle of -1e-6 has to read back as
    // either that or 0.
    for (const Vec3& in : inputs) {
        const Vec3 e = Quat::Euler(in).EulerAngles();
        for (float a : {e.x, e.y, e.z}) {
            EXPECT_GE(a, 0.0f) << in;
            EXPECT_LT(a, 360.0f) << in;
        }
        // Both permitted answers, 0 and just under 360, pass because the comparison is modulo 360.
        EXPECT_TRUE(AngleNear(e.x, in.x, 1e-4f) && AngleNear(e.y, in.y, 1e-4f) &&
                    AngleNear(e.z, in.z, 1e-4f))
            << in << " read back as " << e;
    }
}

TEST(QuatLookRotation, ProducesForwardAndClosestUp) {
    struct Case {
        Vec3 forward, up;
    };
    // Several ups are not perpendicular to forward, so they can be met only as closely as
    // possible. The last forward is almost parallel to Up yet still leaves enough of a direction
    // to use the requested up.
    const Case cases[] = {
        {Vec3::Forward(), Vec3::Up()},    {Vec3::Right(), Vec3::Up()},
        {Vec3::Back(), Vec3::Up()},       {{1, 2, 3}, Vec3::Up()},
        {{0, 0, 5}, {0, 3, 0}},           {{1, 0, 1}, {0, 1, 1}},
        {Vec3::Forward(), Vec3::Right()}, {{-2, -1, 0.5f}, {0.3f, -1, 2}},
        {{0, 1, 1e-3f}, Vec3::Up()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forward " << c.forward << " up " << c.up);
        const Quat q = Quat::LookRotation(c.forward, c.up);
        // The rotated axis has unit length, so the requested forward is normalized before the two
        // are compared.
        const Vec3 f = c.forward.Normalized();
        EXPECT_TRUE(IsUnit(q));
        EXPECT_TRUE(VecNear(q.Forward(), f));
        // Up must be perpendicular to forward, in the plane of forward and the
        // requested up, and on the requested side.
        EXPECT_NEAR(Vec3::Dot(q.Up(), f), 0.0f, 1e-5f);
        // The cross product is the normal of the plane through forward and the requested up. It is
        // normalized because for nearly parallel vectors it is so short that the tolerance would
        // accept almost anything.
        EXPECT_NEAR(Vec3::Dot(q.Up(), Vec3::Cross(f, c.up).Normalized()), 0.0f, 1e-5f);
        EXPECT_GT(Vec3::Dot(q.Up(), c.up), 0.0f);
        // Confirms a proper left-handed frame; a mirrored one would give the opposite right axis.
        EXPECT_TRUE(VecNear(q.Right(), Vec3::Cross(q.Up(), q.Forward())));
    }

    // With one argument the result matches an up of Vec3::Up. With Right as up, the roll is -90,
    // since +90 about Forward would take Up to Left.
    EXPECT_TRUE(QuatNear(Quat::LookRotation(Vec3::Forward()), Quat::Identity()));
    EXPECT_TRUE(QuatNear(Quat::LookRotation(Vec3::Right()), Quat::AngleAxis(90, Vec3::Up())));
    EXPECT_TRUE(QuatNear(Quat::LookRotation(Vec3::Forward(), Vec3::Right()),
                         Quat::AngleAxis(-90, Vec3::Forward())));
}

TEST(QuatLookRotation, RecoversAnyRotationFromItsAxes) {
    const Vec3 angles[] = {{10, 20, 30}, {-80, 150, 5}, {45, -135, 170}, {0, 180, 0}, {89, 0, -89}};
    for (const Vec3& a : angles) {
        const Quat q = Quat::Euler(a);
        // Forward and up together fix all three axes, so nothing of the rotation is lost, even
        // with x close to 90.
        EXPECT_TRUE(QuatNear(Quat::LookRotation(q.Forward(), q.Up()), q)) << "Euler" << a;
    }
}

TEST(QuatLookRotation, DegenerateInputsStillGiveValidRotations) {
    struct Case {
        Vec3 forward, up;
    };
    // These rows have an up that is parallel to forward or zero, so the roll is undetermined. The
    // loop accepts any up perpendicular to forward but still demands the exact forward and a unit
    // quaternion.
    const Case cases[] = {
        {Vec3::Up(), Vec3::Up()}, {Vec3::Down(), Vec3::Up()},      {{0, 5, 0}, {0, -2, 0}},
        {{1, 2, 3}, {2, 4, 6}},   {Vec3::Forward(), Vec3::Zero()}, {Vec3::Back(), Vec3::Zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forward " << c.forward << " up " << c.up);
        const Quat q = Quat::LookRotation(c.forward, c.up);
        EXPECT_TRUE(IsUnit(q));
        EXPECT_TRUE(VecNear(q.Forward(), c.forward.Normalized()));
        EXPECT_NEAR(Vec3::Dot(q.Up(), q.Forward()), 0.0f, 1e-5f);
    }
    // Without a forward direction there is nothing to aim at, so identity is returned, also for a
    // vector too short to normalize.
    EXPECT_TRUE(QuatNear(Quat::LookRotation(Vec3::Zero()), Quat::Identity(), 0));
    EXPECT_TRUE(QuatNear(Quat::LookRotation({1e-7f, 0, 0}, Vec3::Up()), Quat::Identity(), 0));
}

TEST(QuatFromTo, ShortestArcIncludingOpposites) {
    struct Case {
        Vec3 from, to;
    };
    // Opposite directions are the hard rows: the cross product that would supply the axis is zero,
    // and any perpendicular axis is valid. The last row is nearly opposite, where the cross
    // product exists but is tiny. Input lengths must not matter, as (0,2,0) to Up shows.
    const Case cases[] = {
        {Vec3::Forward(), Vec3::Right()}, {Vec3::Up(), Vec3::Down()},
        {Vec3::Forward(), Vec3::Back()},  {Vec3::Right(), Vec3::Left()},
        {{1, 2, 3}, {-1, -2, -3}},        {{1, 2, 3}, {3, -1, 2}},
        {{1, 2, 3}, {1, 2, 3}},           {{0, 2, 0}, Vec3::Up()},
        {{1, 0, 0}, {-1, 1e-6f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        const Quat q = Quat::FromToRotation(c.from, c.to);
        EXPECT_TRUE(IsUnit(q));
        EXPECT_TRUE(VecNear(q * c.from.Normalized(), c.to.Normalized()));
        // Mapping one direction onto the other would still allow an extra turn about the target.
        // Equal angles rule that out and show the arc is the shortest.
        EXPECT_NEAR(Quat::Angle(Quat::Identity(), q), Vec3::Angle(c.from, c.to), 1e-3f);
    }
    // A zero vector has no direction, so there is no rotation to find and identity is returned.
    EXPECT_TRUE(QuatNear(Quat::FromToRotation(Vec3::Zero(), Vec3::Up()), Quat::Identity(), 0));
    EXPECT_TRUE(QuatNear(Quat::FromToRotation(Vec3::Up(), Vec3::Zero()), Quat::Identity(), 0));
}

TEST(QuatAngle, DegreesBetweenRotations) {
    const Quat q = Quat::Euler(15, 25, 35);
    struct Case {
        Quat a, b;
        float expected, eps;
    };
    // Negated quaternions are 0 degrees apart. Yaws of 10 and 350 are 20 apart, not 340.
    // Multiplying q on the left by a 50 degree turn gives 50 whatever q is, because the relative
    // rotation is that turn.
    const Case cases[] = {
        {Quat::Identity(), Quat::AngleAxis(30, Vec3::Right()), 30, 1e-4f},
        {q, {-q.x, -q.y, -q.z, -q.w}, 0, 1e-4f},
        {Quat::AngleAxis(10, Vec3::Up()), Quat::AngleAxis(350, Vec3::Up()), 20, 1e-4f},
        {Quat::Identity(), Quat::AngleAxis(180, Vec3::Forward()), 180, 1e-4f},
        {q, Quat::AngleAxis(50, {1, -1, 2}) * q, 50, 1e-4f},
        // Too small for acos of the dot product, which rounds to 1.
        {Quat::Identity(), Quat::AngleAxis(0.01f, Vec3::Up()), 0.01f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
        EXPECT_NEAR(Quat::Angle(c.a, c.b), c.expected, c.eps);
    }
}

TEST(QuatSlerp, EndpointsConstantSpeedAndShorterPath) {
    const Quat a = Quat::Identity();
    const Quat b = Quat::AngleAxis(90, Vec3::Up());
    // The same rotation as b with the opposite sign. Its dot product with a is negative, so
    // interpolating without a sign flip would take the long way round.
    const Quat minusB{-b.x, -b.y, -b.z, -b.w};
    struct Case {
        Quat from, to;
        float t;
        Quat expected;
    };
    // A yaw of 270 is reached by the short way, -90, so the midpoint is -45. The 1e-4 degree row
    // and the row with equal ends make the sine of the angle nearly or exactly zero, where the
    // plain slerp formula would divide by it. Values of t outside 0 to 1 clamp to the ends.
    const Case cases[] = {
        {a, b, 0, a},
        {a, b, 1, b},
        {a, b, 0.5f, Quat::AngleAxis(45, Vec3::Up())},
        {a, b, 0.25f, Quat::AngleAxis(22.5f, Vec3::Up())},
        {a, minusB, 0.5f, Quat::AngleAxis(45, Vec3::Up())},
        {a, Quat::AngleAxis(270, Vec3::Up()), 0.5f, Quat::AngleAxis(-45, Vec3::Up())},
        {a, b, 2, b},
        {a, b, -1, a},
        {a, Quat::AngleAxis(1e-4f, Vec3::Up()), 0.5f, Quat::AngleAxis(5e-5f, Vec3::Up())},
        {b, b, 0.5f, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " t=" << c.t);
        const Quat s = Quat::Slerp(c.from, c.to, c.t);
        EXPECT_TRUE(IsUnit(s));
        EXPECT_TRUE(QuatNear(s, c.expected, 1e-6f));
    }
    // Without clamping, the turn continues at the same rate: t = 2 doubles the 90 degrees and t =
    // -1 goes 90 the other way.
    EXPECT_TRUE(QuatNear(Quat::SlerpUnclamped(a, b, 2), Quat::AngleAxis(180, Vec3::Up()), 1e-6f));
    EXPECT_TRUE(QuatNear(Quat::SlerpUnclamped(a, b, -1), Quat::AngleAxis(-90, Vec3::Up()), 1e-6f));
}

TEST(QuatSlerp, NlerpEndpointsShorterPathAndUnitLength) {
    const Quat a = Quat::Euler(10, 0, 0);
    // Yaw is applied last in Euler, so b is a followed by a 120 degree yaw, and the two are
    // exactly 120 degrees apart.
    const Quat b = Quat::Euler(10, 120, 0);
    const Quat minusB{-b.x, -b.y, -b.z, -b.w};
    EXPECT_TRUE(QuatNear(Quat::Lerp(a, b, 0), a));
    EXPECT_TRUE(QuatNear(Quat::Lerp(a, b, 1), b));
    EXPECT_TRUE(QuatNear(Quat::Lerp(a, b, 5), b));
    // The midpoint of a symmetric blend matches slerp's, whichever sign b has.
    EXPECT_TRUE(QuatNear(Quat::Lerp(a, minusB, 0.5f), Quat::Slerp(a, b, 0.5f)));
    // On the short arc the blend sits between the ends: its angles to each sum
    // to the 120 degrees between them.
    for (float t : {0.1f, 0.3f, 0.8f}) {
        // Nlerp does not turn at constant speed, so no fixed angle per t can be expected here,
        // just that the result lies between the ends.
        const Quat q = Quat::Lerp(a, minusB, t);
        EXPECT_TRUE(IsUnit(q)) << "t=" << t;
        EXPECT_NEAR(Quat::Angle(q, a) + Quat::Angle(q, b), 120.0f, 1e-3f) << "t=" << t;
    }
}

TEST(QuatRotateTowards, StepsByAtMostMaxDegrees) {
    const Quat from = Quat::Identity();
    const Quat to = Quat::AngleAxis(90, Vec3::Up());
    struct Case {
        float maxDegrees;
        Quat expected;
    };
    // A limit of 90 or more returns the target without overshoot, 0 leaves the start unchanged,
    // and a negative limit turns away from the target by that amount.
    const Case cases[] = {
        {30, Quat::AngleAxis(30, Vec3::Up())},   {0, from}, {90, to}, {1000, to},
        {-30, Quat::AngleAxis(-30, Vec3::Up())},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(QuatNear(Quat::RotateTowards(from, to, c.maxDegrees), c.expected, 1e-6f))
            << "max " << c.maxDegrees;
    }
    // With no angle between the two there is no fraction to compute, and the input must come back
    // without rounding.
    EXPECT_TRUE(QuatNear(Quat::RotateTowards(to, to, 5), to, 0));
}

// ---- Colours ---------------------------------------------------------------

TEST(ColorHex, ParsesSixAndEightDigits) {
    struct Case {
        const char* text;
        Color expected;
    };
    // The digits come in the order red, green, blue and optional alpha, with 255 as full scale: 42
    // hex is 66, so red is 66 / 255. With six digits alpha is 1, and upper and lower case may be
    // mixed.
    const Case cases[] = {
        {"#42D32B", {66 / 255.0f, 211 / 255.0f, 43 / 255.0f, 1}},
        {"#42d32bff", {66 / 255.0f, 211 / 255.0f, 43 / 255.0f, 1}},
        {"#00000000", Color::Clear()},
        {"#FFFFFF80", {1, 1, 1, 128 / 255.0f}},
        {"#FF0000", Color::Red()},
        {"#aBcDeF01", {171 / 255.0f, 205 / 255.0f, 239 / 255.0f, 1 / 255.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Color> parsed = Color::FromHex(c.text);
        // Asserted, not expected, because dereferencing an empty optional below would be
        // undefined.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_NEAR(parsed->r, c.expected.r, 1e-6f);
        EXPECT_NEAR(parsed->g, c.expected.g, 1e-6f);
        EXPECT_NEAR(parsed->b, c.expected.b, 1e-6f);
        EXPECT_NEAR(parsed->a, c.expected.a, 1e-6f);
    }
}

TEST(ColorHex, RejectsMalformedText) {
    // These cover wrong lengths, a missing or different first character, spaces, and letters past
    // F. The "+", "-" and "0x" rows have the right length but would slip through a parser built on
    // general number conversion, which accepts signs and prefixes.
    const char* bad[] = {
        "",           "#",       "42D32B",   "42D32BFF",  "#42D32",   "#42D32BF",
        "#42D32BFF0", "#GG0000", "#42D32 ",  " #42D32B",  "#42D32B ", "#+1D32B",
        "#-1D32B",    "#0x1234", "##42D32B", "#42D32BFG", "042D32B",  "$42D32BFF",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(Color::FromHex(text).has_value()) << '"' << text << '"';
    }
    // The explicit length keeps the zero byte and the B after it; without it the string would end
    // after five characters. Seven characters is a valid length, so the digit check has to do the
    // rejecting.
    EXPECT_FALSE(Color::FromHex(std::string("#42D3\0B", 7)).has_value());
}

TEST(ColorHex, ToHexRoundsClampsAndRoundTrips) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Color color;
        const char* expected;
    };
    // Channels are scaled by 255 and rounded: 0.5 gives 127.5, which becomes 128 or 80 hex, and
    // 0.0019 gives 0.48, which becomes 0, while 0.0021 gives 0.54, which becomes 1. Values outside
    // 0 to 1 are clamped, and NaN is written as 00.
    const Case cases[] = {
        {{0.5f, 0, 1, 1}, "#8000FFFF"},
        {{2, -1, nan, 0.2f}, "#FF000033"},
        {Color::Clear(), "#00000000"},
        {{0.498f, 0.502f, 0.0019f, 0.0021f}, "#7F800001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.ToHex(), c.expected) << c.color;
    }
    // The colours are compared, not the text, because ToHex writes eight upper-case digits and
    // "#42D32B" comes back as "#42D32BFF". Equality is exact, as each n / 255 rounds back to the
    // same n.
    for (const char* text : {"#42D32B", "#42d32b80", "#00FF7F01"}) {
        const std::optional<Color> parsed = Color::FromHex(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        const std::optional<Color> again = Color::FromHex(parsed->ToHex());
        ASSERT_TRUE(again.has_value()) << text;
        EXPECT_EQ(*again, *parsed) << text;
    }
}

TEST(ColorBlend, LerpIsClampedAndWithAlphaKeepsRgb) {
    EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), 0.5f), Color::Gray());
    EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), 2.0f), Color::White());
    EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), -1.0f), Color::Black());
    // Alpha is interpolated like the other channels, so a quarter of the way from Clear to Red has
    // both red and alpha at 0.25.
    EXPECT_EQ(Color::Lerp(Color::Clear(), Color::Red(), 0.25f), Color(0.25f, 0, 0, 0.25f));
    EXPECT_EQ(Color::Yellow().WithAlpha(0.5f), Color(1, 1, 0, 0.5f));
    // Alpha takes part in the comparison, so the same red with another opacity is a different
    // colour.
    EXPECT_NE(Color::Red(), Color::Red().WithAlpha(0.99f));
}

}  // namespace
}  // namespace engine
