/*
 * Vector maths that needs more than one line: interpolation, angles, projection and stepping, plus
 * stream output as parenthesised components. The functions hold no state; they take vectors by
 * value, and those that divide by a length first test for one too small to divide by.
 */
#include "engine/math/Vec3.h"

#include <cmath>
#include <ostream>

#include "engine/math/MathUtil.h"

namespace engine {

Vec3 Vec3::Lerp(Vec3 a, Vec3 b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}

Vec3 Vec3::LerpUnclamped(Vec3 a, Vec3 b, float t) {
    return {engine::LerpUnclamped(a.x, b.x, t), engine::LerpUnclamped(a.y, b.y, t),
            engine::LerpUnclamped(a.z, b.z, t)};
}

float Vec3::Angle(Vec3 a, Vec3 b) {
    if (a.Magnitude() < kNormalizeEpsilon || b.Magnitude() < kNormalizeEpsilon) {
        return 0.0f;
    }
    // atan2 of |a x b| and a . b stays accurate near 0 and 180 degrees, where
    // acos of the normalised dot product loses most of its digits. Double keeps
    // the products exact.
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by;
    const double cy = az * bx - ax * bz;
    const double cz = ax * by - ay * bx;
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = ax * bx + ay * by + az * bz;
    return static_cast<float>(std::atan2(cross, dot) * (180.0 / 3.14159265358979323846));
}

Vec3 Vec3::Project(Vec3 v, Vec3 onNormal) {
    const float sqr = onNormal.SqrMagnitude();
    // Both sides are squared lengths, so the test matches the one on Magnitude without a square
    // root.
    if (sqr < kNormalizeEpsilon * kNormalizeEpsilon) {
        return Zero();
    }
    // Dividing by the squared length lets onNormal have any length: (3, 4, 0) on (2, 0, 0) gives 6
    // / 4 = 1.5, so (3, 0, 0).
    return onNormal * (Dot(v, onNormal) / sqr);
}

Vec3 Vec3::ProjectOnPlane(Vec3 v, Vec3 planeNormal) {
    return v - Project(v, planeNormal);
}

Vec3 Vec3::MoveTowards(Vec3 current, Vec3 target, float maxDistance) {
    const Vec3 d = target - current;
    const float dist = d.Magnitude();
    // With a negative maxDistance the first test fails even at the target, and the second then
    // prevents a division by zero.
    if (dist <= maxDistance || dist == 0.0f) {
        return target;
    }
    return current + d * (maxDistance / dist);
}

bool Vec3::ApproxEqual(Vec3 a, Vec3 b, float eps) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
           std::fabs(a.z - b.z) <= eps;
}

std::ostream& operator<<(std::ostream& os, Vec2 v) {
    return os << '(' << v.x << ", " << v.y << ')';
}

std::ostream& operator<<(std::ostream& os, Vec3 v) {
    return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

}  // namespace engine
