#pragma once

#include <iosfwd>

#include "engine/math/Vec3.h"

namespace engine {

// Rotation quaternion. Angles are in degrees. In the left-handed frame a
// positive turn about Up takes Forward to Right, about Right takes Forward to
// Down, and about Forward takes Up to Left.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static constexpr Quat Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // Rotation by `degrees` about `axis` (normalised here); identity for a zero axis.
    static Quat AngleAxis(float degrees, Vec3 axis);
    // Applies z about Forward first, then x about Right, then y about Up:
    // AngleAxis(y, Up) * AngleAxis(x, Right) * AngleAxis(z, Forward).
    static Quat Euler(float x, float y, float z);
    static Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    // Rotation whose Forward() is `forward` and whose Up() is as close to `up` as
    // possible. Identity for a zero forward. When up is zero or parallel to
    // forward it falls back to FromToRotation(Vec3::Forward(), forward).
    static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());
    // Shortest-arc rotation taking the direction of `from` to that of `to`.
    // Opposite vectors give a half turn about some axis perpendicular to `from`;
    // a zero vector gives identity.
    static Quat FromToRotation(Vec3 from, Vec3 to);

    // Constant angular speed along the shorter path; t clamped to [0, 1]. The
    // result is unit length and may be the negation of b at t = 1.
    static Quat Slerp(Quat a, Quat b, float t);
    static Quat SlerpUnclamped(Quat a, Quat b, float t);
    // Normalised linear blend along the shorter path; t clamped to [0, 1].
    // Cheaper than Slerp but not constant speed.
    static Quat Lerp(Quat a, Quat b, float t);
    // Turns from `from` toward `to` by at most maxDegrees, returning `to` once
    // within reach. A negative step turns away.
    static Quat RotateTowards(Quat from, Quat to, float maxDegrees);

    // Conjugate over squared norm, so non-unit input is fine; identity for zero.
    static Quat Inverse(Quat q);
    static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Angle in degrees, [0, 180], of the rotation taking a to b.
    static float Angle(Quat a, Quat b);
    // Per-component tolerance; q and -q are the same rotation and compare equal.
    static bool ApproxEqual(Quat a, Quat b, float eps = 1e-5f);

    // Unit length; identity when the norm is (nearly) zero.
    Quat Normalized() const;
    // Euler angles, each in [0, 360), such that Euler(EulerAngles()) is this
    // rotation. x is taken in [-90, 90] before wrapping; at x = +-90 z is 0.
    Vec3 EulerAngles() const;

    Vec3 Forward() const;
    Vec3 Right() const;
    Vec3 Up() const;

    // (a * b) rotates by b first, then by a.
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    // Rotates v; expects a unit quaternion.
    // v + w t + u × t with t = 2 (u × v): q v q* without building a matrix.
    friend Vec3 operator*(Quat q, Vec3 v) {
        const Vec3 u{q.x, q.y, q.z};
        const Vec3 t = Vec3::Cross(u, v) * 2.0f;
        return v + t * q.w + Vec3::Cross(u, t);
    }
};

std::ostream& operator<<(std::ostream& os, Quat q);

}  // namespace engine
