#pragma once

#include <cstdint>

namespace engine {

// Marsaglia's xorshift128: small, fast and the same on every platform, so a
// saved state replays the same draws. Not for anything secret.
class Random {
  public:
    struct State {
        std::uint32_t s0, s1, s2, s3;
        bool operator==(const State&) const = default;
    };

    // Seeded with a fixed value so an unseeded generator is still
    // deterministic; the game seeds explicitly.
    static constexpr std::int32_t kDefaultSeed = 0x5EED;

    Random() { InitState(kDefaultSeed); }
    explicit Random(std::int32_t seed) { InitState(seed); }

    // s0 = seed, then each word is the previous * 1812433253 + 1 (mod 2^32).
    void InitState(std::int32_t seed);

    State GetState() const { return state_; }
    // An all-zero state would only ever produce zeros, so it is replaced by
    // the state InitState(0) gives.
    void SetState(State state);

    std::uint32_t NextUInt();

    // A value in [min, max). With max < min, a value in (max, min]. With
    // max == min, min, and nothing is drawn. Any int pair works, including
    // INT_MIN..INT_MAX.
    int Range(int minInclusive, int maxExclusive);

    // Uniform in [0, 1], both ends included.
    float Value();

    // A value between the two bounds, both included, in either order.
    float Range(float minInclusive, float maxInclusive);

  private:
    State state_{};
};

}  // namespace engine
