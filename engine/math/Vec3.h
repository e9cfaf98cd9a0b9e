#pragma once

#include <cmath>
#include <iosfwd>

namespace engine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 v, float s) { return {v.x * s, v.y * s}; }
    friend constexpr Vec2 operator*(float s, Vec2 v) { return {v.x * s, v.y * s}; }
    // Exact comparison; use a tolerance for computed values.
    friend constexpr bool operator==(const Vec2& a, const Vec2& b) = default;
};

// Left-handed: +X right, +Y up, +Z forward.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    static constexpr Vec3 Zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 One() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr Vec3 Up() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Vec3 Down() { return {0.0f, -1.0f, 0.0f}; }
    static constexpr Vec3 Left() { return {-1.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 Right() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 Forward() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr Vec3 Back() { return {0.0f, 0.0f, -1.0f}; }

    // Below this length a vector has no usable direction.
    static constexpr float kNormalizeEpsilon = 1e-5f;

    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3& operator+=(Vec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(Vec3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr Vec3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return a += b; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return a -= b; }
    friend constexpr Vec3 operator*(Vec3 v, float s) { return v *= s; }
    friend constexpr Vec3 operator*(float s, Vec3 v) { return v *= s; }
    friend constexpr Vec3 operator/(Vec3 v, float s) { return v /= s; }
    // Exact comparison; use ApproxEqual for computed values.
    friend constexpr bool operator==(const Vec3& a, const Vec3& b) = default;

    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Zero vector when the length is below kNormalizeEpsilon.
    Vec3 Normalized() const {
        const float m = Magnitude();
        return m < kNormalizeEpsilon ? Zero() : *this / m;
    }

    static constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Left-handed: Cross(Up, Forward) == Right.
    static constexpr Vec3 Cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Distance(Vec3 a, Vec3 b) { return (a - b).Magnitude(); }
    // t is clamped to [0, 1]; the ends are returned exactly.
    static Vec3 Lerp(Vec3 a, Vec3 b, float t);
    static Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t);
    // Unsigned angle in degrees, [0, 180]; 0 when either vector is shorter than
    // kNormalizeEpsilon.
    static float Angle(Vec3 a, Vec3 b);
    // Zero when onNormal is (nearly) zero.
    static Vec3 Project(Vec3 v, Vec3 onNormal);
    static Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal);
    // Steps at most maxDistance toward target and lands on it exactly; a
    // negative step moves away.
    static Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDistance);
    // Per-component absolute tolerance.
    static bool ApproxEqual(Vec3 a, Vec3 b, float eps = 1e-5f);
};

std::ostream& operator<<(std::ostream& os, Vec2 v);
std::ostream& operator<<(std::ostream& os, Vec3 v);

}  // namespace engine
