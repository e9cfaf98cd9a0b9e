#pragma once

#include <cmath>

#include "engine/math/MathUtil.h"
#include "engine/math/Vec3.h"

namespace game {

// Easing curves for the timed animations; t runs from 0 to 1.

// Starts fast, eases into the end.
inline float Sinerp(float t) {
    return std::sin(t * engine::kPi * 0.5f);
}

// Starts slow, speeds up towards the end.
inline float Coserp(float t) {
    return 1.0f - std::cos(t * engine::kPi * 0.5f);
}

inline constexpr float Quadratic(float t) {
    return t * t;
}

inline constexpr float SmoothStep(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Zero first and second derivatives at both ends.
inline constexpr float SmootherStep(float t) {
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

inline constexpr float GetSqrMagnitude(engine::Vec3 start, engine::Vec3 end) {
    return (end - start).SqrMagnitude();
}

}  // namespace game
