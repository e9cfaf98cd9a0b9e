#include "engine/platform/Random.h"

#include <algorithm>

namespace engine {

namespace {
constexpr std::uint32_t kSeedMultiplier = 1812433253u;
}  // namespace

void Random::InitState(std::int32_t seed) {
    state_.s0 = static_cast<std::uint32_t>(seed);
    state_.s1 = state_.s0 * kSeedMultiplier + 1u;
    state_.s2 = state_.s1 * kSeedMultiplier + 1u;
    state_.s3 = state_.s2 * kSeedMultiplier + 1u;
}

void Random::SetState(State state) {
    if (state == State{0, 0, 0, 0}) {
        InitState(0);
        return;
    }
    state_ = state;
}

std::uint32_t Random::NextUInt() {
    const std::uint32_t t = state_.s0 ^ (state_.s0 << 11);
    state_.s0 = state_.s1;
    state_.s1 = state_.s2;
    state_.s2 = state_.s3;
    state_.s3 = state_.s3 ^ (state_.s3 >> 19) ^ t ^ (t >> 8);
    return state_.s3;
}

int Random::Range(int minInclusive, int maxExclusive) {
    // 64-bit so the span and the sum never overflow; the result is always
    // between the bounds, so narrowing back is exact.
    const std::int64_t lo = minInclusive;
    const std::int64_t hi = maxExclusive;
    if (hi > lo) {
        const auto span = static_cast<std::uint32_t>(hi - lo);
        return static_cast<int>(lo + NextUInt() % span);
    }
    if (hi < lo) {
        const auto span = static_cast<std::uint32_t>(lo - hi);
        return static_cast<int>(lo - NextUInt() % span);
    }
    return minInclusive;
}

float Random::Value() {
    return static_cast<float>(NextUInt() & 0x7FFFFFu) / 8388607.0f;
}

float Random::Range(float minInclusive, float maxInclusive) {
    const float t = Value();
    const float a = minInclusive;
    const float b = maxInclusive;
    // Opposite signs: the weighted sum cannot overflow and stays between them.
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f)) {
        return t * b + (1.0f - t) * a;
    }
    // Same sign: b - a cannot overflow, but rounding may step past an end.
    const float x = a + t * (b - a);
    return std::clamp(x, std::min(a, b), std::max(a, b));
}

}  // namespace engine
