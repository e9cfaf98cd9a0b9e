#pragma once

#include <cfloat>
#include <cmath>

namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

constexpr float Clamp(float value, float min, float max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr int Clamp(int value, int min, int max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr float Clamp01(float value) {
    return Clamp(value, 0.0f, 1.0f);
}

// Written out rather than std::lerp so every platform rounds the same way;
// t == 1 returns b exactly, which a + (b - a) * t does not guarantee.
constexpr float LerpUnclamped(float a, float b, float t) {
    return t == 1.0f ? b : a + (b - a) * t;
}
constexpr float Lerp(float a, float b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}

// Where value sits between a and b, clamped to [0, 1]; 0 when a == b.
constexpr float InverseLerp(float a, float b, float value) {
    return a == b ? 0.0f : Clamp01((value - a) / (b - a));
}

// t wrapped into [0, length); length must be positive (0 is returned otherwise).
inline float Repeat(float t, float length) {
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    const float r = t - std::floor(t / length) * length;
    // Rounding can land on either bound from the wrong side.
    return (r < 0.0f || r >= length) ? 0.0f : r;
}

// Bounces t between 0 and length.
inline float PingPong(float t, float length) {
    const float r = Repeat(t, length * 2.0f);
    return length - std::fabs(r - length);
}

// Shortest signed turn in degrees from current to target, in (-180, 180].
inline float DeltaAngle(float current, float target) {
    const float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}

// Returns a + DeltaAngle(a, b) * clamp01(t), not wrapped: LerpAngle(350, 10, 0.5)
// is 360.
inline float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

// Steps at most maxDelta toward target and lands on it exactly; a negative step
// moves away.
constexpr float MoveTowards(float current, float target, float maxDelta) {
    const float d = target - current;
    if ((d < 0.0f ? -d : d) <= maxDelta) {
        return target;
    }
    return current + (d < 0.0f ? -maxDelta : maxDelta);
}

// Like MoveTowards along the shorter arc. Returns target as given once within
// reach; otherwise current plus the step, not wrapped.
inline float MoveTowardsAngle(float current, float target, float maxDelta) {
    const float d = DeltaAngle(current, target);
    if (std::fabs(d) <= maxDelta) {
        return target;
    }
    return MoveTowards(current, current + d, maxDelta);
}

// Equal within a relative tolerance of 1e-6, with a small absolute floor so that
// values near zero can still compare equal.
inline bool Approximately(float a, float b) {
    const float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, FLT_EPSILON * 8.0f);
}

// 1 for zero and positive values, -1 for negative ones.
constexpr float Sign(float value) {
    return value >= 0.0f ? 1.0f : -1.0f;
}

// Hermite ease (3t^2 - 2t^3) from `from` to `to`, t clamped to [0, 1].
constexpr float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    return LerpUnclamped(from, to, t * t * (3.0f - 2.0f * t));
}

}  // namespace engine
