/*
 * Turns the name of an effect and the state of its emitter into the particles to draw at one
 * moment. A compile-time table gives each named effect a colour, a blend and one or two layers,
 * and FindParticleStyle picks the entry. SimulateParticles then works out which particle indices
 * of each layer can be alive, and Place computes where each one is from its age and a few random
 * draws. No particle is stored between calls: birth times and draws are hashed from the seed,
 * layer and index, so the same emitter state gives the same result and time may jump either way.
 */
#include "engine/render/ParticleStyles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::render {

namespace {

using M = ParticleMotion;
using S = ParticleShape;
using B = ParticleBlend;

// One full turn in radians, which stretches a draw in [0, 1) to an angle around the circle.
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
// Flat particles float this far over the ground so they never fight it.
constexpr float kGroundLift = 0.015f;
// Camera-facing particles are drawn this much larger than the table says,
// so sparks still read at the board's zoom.
constexpr float kBillboardScale = 1.3f;
// No layer keeps more particles than this alive, whatever its rate.
constexpr int kMaxAlivePerLayer = 64;

// The second slot is only padding. A default ParticleLayer has a count of 1 and a life of 0.5, so
// it would draw a dot if it were visited; the layer count of 1 is what keeps it out of every loop.
constexpr ParticleStyle One(std::string_view effect, B blend, Color color, ParticleLayer a) {
    return {effect, blend, color, {a, ParticleLayer{}}, 1};
}

constexpr ParticleStyle Two(std::string_view effect, B blend, Color color, ParticleLayer a,
                            ParticleLayer b) {
    // A layer's position is part of the hash behind its random draws, and the first layer's
    // particles are appended before the second's. Swapping a and b therefore changes both the
    // scatter and the output order.
    return {effect, blend, color, {a, b}, 2};
}

// A short bright swell at the centre, under most bursts.
constexpr ParticleLayer Flash(float height, float size, float life = 0.3f, float alpha = 0.8f) {
    // A window of 0 puts the birth exactly at time 0, so the flash opens together with the burst
    // over it. It starts at 35% of its full size: a size of 0.7 grows from 0.245 to 0.7.
    return {.motion = M::Glow,
            .shape = S::Dot,
            .count = 1,
            .life = life,
            .window = 0.0f,
            .startSize = size * 0.35f,
            .endSize = size,
            .height = height,
            .alpha = alpha};
}

// A ring growing flat on the ground.
constexpr ParticleLayer GroundRing(float from, float to, float life, float count = 1,
                                   float window = 0.0f, float alpha = 0.9f) {
    // Height stays 0, so the ring sits at the emitter's origin unless SimulateParticles has to
    // raise it above the ground. With a count of 2 and a window of 0.25, each ring is born at its
    // own random moment in the first quarter second, so the two usually follow one another rather
    // than coincide.
    return {.motion = M::Ring,
            .shape = S::Ring,
            .flat = true,
            .count = count,
            .life = life,
            .window = window,
            .startSize = from,
            .endSize = to,
            .alpha = alpha};
}

// Colours shared by related effects, such as a burst and its aura, so that changing one here
// changes them together. They show only when the emitter's start colour has no alpha, and a
// layer's whiten can still lighten individual particles.
constexpr Color kViolet{0.48f, 0.36f, 1.0f};
constexpr Color kBlood{0.70f, 0.15f, 0.12f};
constexpr Color kGold{1.0f, 0.88f, 0.40f};
constexpr Color kFire{1.0f, 0.54f, 0.12f};
constexpr Color kFrenzy{1.0f, 0.24f, 0.24f};
constexpr Color kMoss{0.50f, 0.65f, 0.31f};
constexpr Color kHoly{1.0f, 0.95f, 0.69f};
constexpr Color kHush{0.61f, 0.44f, 0.82f};
constexpr Color kIce{0.75f, 0.91f, 1.0f};
constexpr Color kMirror{0.88f, 0.90f, 1.0f};
constexpr Color kPoison{0.44f, 0.75f, 0.23f};
constexpr Color kRage{0.88f, 0.29f, 0.18f};
constexpr Color kShield{0.56f, 0.83f, 1.0f};
constexpr Color kWood{0.55f, 0.38f, 0.20f};
constexpr Color kThorn{0.31f, 0.48f, 0.18f};
constexpr Color kWind{0.66f, 0.94f, 0.88f};
constexpr Color kDust{0.60f, 0.58f, 0.55f};

// Bodies stand about a unit high on their origin; most effects centre on
// the chest, auras on the feet, dazes over the head.
constexpr ParticleStyle kDefaultStyle = Two("", B::Additive, Color::White(),
                                            {.count = 16,
                                             .life = 0.6f,
                                             .speed = 1.6f,
                                             .startSize = 0.08f,
                                             .endSize = 0.02f,
                                             .height = 0.5f},
                                            {.motion = M::Glow,
                                             .continuous = true,
                                             .count = 2,
                                             .life = 1.0f,
                                             .startSize = 0.3f,
                                             .endSize = 0.35f,
                                             .height = 0.5f,
                                             .alpha = 0.4f});

// The entries must stand in the order of kParticleEffects, so a new style needs its name added at
// the same place there and that array's size raised. Fields left out keep the ParticleLayer
// defaults, notably a window of 0.05 seconds for bursts, and designated fields must follow the
// order in which the struct declares them. For a continuous layer the number alive is about count
// times life: arcane_swirl has 40 × 0.7 = 28.
constexpr std::array kStyles{
    Two("arcane_blast", B::Additive, kViolet,
        {.shape = S::Star,
         .count = 26,
         .life = 0.6f,
         .speed = 2.4f,
         .startSize = 0.09f,
         .endSize = 0.02f,
         .height = 0.55f,
         .whiten = 0.5f},
        Flash(0.55f, 0.7f)),
    Two("arcane_swirl", B::Additive, kViolet,
        {.motion = M::Orbit,
         .shape = S::Star,
         .continuous = true,
         .count = 40,
         .life = 0.7f,
         .speed = 0.9f,
         .startSize = 0.07f,
         .endSize = 0.02f,
         .height = 0.15f,
         .radius = 0.42f,
         .spin = 7.0f,
         .whiten = 0.4f},
        GroundRing(0.2f, 0.6f, 0.6f, 1, 0.0f, 0.8f)),
    One("blood_spray", B::Alpha, kBlood,
        {.count = 24,
         .life = 0.65f,
         .speed = 1.9f,
         .startSize = 0.06f,
         .endSize = 0.03f,
         .height = 0.55f,
         .gravity = -5.0f,
         .alpha = 0.95f}),
    Two("daze_burst", B::Additive, kGold,
        {.shape = S::Star,
         .count = 16,
         .life = 0.55f,
         .speed = 1.6f,
         .startSize = 0.1f,
         .endSize = 0.02f,
         .height = 0.9f},
        Flash(0.9f, 0.55f, 0.25f, 0.7f)),
    One("daze_stars", B::Additive, kGold,
        {.motion = M::Orbit,
         .shape = S::Star,
         .continuous = true,
         .count = 6,
         .life = 1.0f,
         .startSize = 0.09f,
         .endSize = 0.07f,
         .height = 1.25f,
         .radius = 0.28f,
         .spin = 3.5f,
         .whiten = 0.3f}),
    One("embers", B::Additive, kFire,
        {.motion = M::Rise,
         .continuous = true,
         .count = 16,
         .life = 1.1f,
         .speed = 0.8f,
         .startSize = 0.05f,
         .endSize = 0.0f,
         .height = 0.15f,
         .radius = 0.35f,
         .whiten = 0.4f}),
    Two("fire_burst", B::Additive, kFire,
        {.count = 32,
         .life = 0.6f,
         .speed = 2.0f,
         .startSize = 0.12f,
         .endSize = 0.02f,
         .height = 0.5f,
         .gravity = 1.5f,
         .whiten = 0.5f},
        Flash(0.5f, 0.8f)),
    Two("frenzy_aura", B::Additive, kFrenzy,
        {.motion = M::Rise,
         .continuous = true,
         .count = 18,
         .life = 0.8f,
         .speed = 1.0f,
         .startSize = 0.06f,
         .endSize = 0.01f,
         .height = 0.1f,
         .radius = 0.32f},
        {.motion = M::Glow,
         .continuous = true,
         .flat = true,
         .count = 2,
         .life = 1.0f,
         .startSize = 0.45f,
         .endSize = 0.5f,
         .alpha = 0.35f}),
    Two("frenzy_burst", B::Additive, kFrenzy, GroundRing(0.2f, 0.9f, 0.5f),
        {.shape = S::Star,
         .count = 18,
         .life = 0.5f,
         .speed = 2.2f,
         .startSize = 0.08f,
         .endSize = 0.02f,
         .height = 0.5f}),
    One("green_smoke", B::Alpha, kMoss,
        {.motion = M::Smoke,
         .shape = S::Puff,
         .continuous = true,
         .count = 8,
         .life = 1.2f,
         .speed = 0.25f,
         .startSize = 0.15f,
         .endSize = 0.38f,
         .height = 0.3f,
         .radius = 0.25f,
         .gravity = 0.3f,
         .alpha = 0.5f}),
    Two("holy_light", B::Additive, kHoly,
        {.motion = M::Rise,
         .shape = S::Star,
         .count = 24,
         .life = 0.7f,
         .window = 0.4f,
         .speed = 1.6f,
         .startSize = 0.07f,
         .endSize = 0.02f,
         .radius = 0.3f,
         .whiten = 0.6f},
        Flash(0.6f, 0.7f, 0.6f, 0.6f)),
    Two("hush_mark", B::Additive, kHush,
        {.motion = M::Orbit,
         .continuous = true,
         .count = 5,
         .life = 1.2f,
         .startSize = 0.06f,
         .endSize = 0.05f,
         .height = 1.2f,
         .radius = 0.2f,
         .spin = 2.0f},
        {.motion = M::Glow,
         .continuous = true,
         .count = 2,
         .life = 1.0f,
         .startSize = 0.16f,
         .endSize = 0.2f,
         .height = 1.2f,
         .alpha = 0.5f}),
    Two("hush_ring", B::Additive, kHush, GroundRing(0.15f, 0.8f, 0.6f, 2, 0.25f),
        {.count = 12,
         .life = 0.5f,
         .speed = 1.2f,
         .startSize = 0.06f,
         .endSize = 0.01f,
         .height = 0.6f}),
    Two("ice_block", B::Additive, kIce,
        {.motion = M::Glow,
         .continuous = true,
         .count = 2.5f,
         .life = 1.0f,
         .startSize = 0.55f,
         .endSize = 0.6f,
         .height = 0.5f,
         .alpha = 0.35f},
        {.motion = M::Orbit,
         .shape = S::Star,
         .continuous = true,
         .count = 6,
         .life = 1.0f,
         .speed = 0.5f,
         .startSize = 0.06f,
         .endSize = 0.02f,
         .height = 0.2f,
         .radius = 0.35f,
         .spin = 1.5f,
         .whiten = 0.6f}),
    Two("ice_shatter", B::Additive, kIce,
        {.motion = M::Fall,
         .shape = S::Shard,
         .count = 18,
         .life = 0.7f,
         .window = 0.15f,
         .speed = 0.5f,
         .startSize = 0.09f,
         .endSize = 0.04f,
         .height = 0.8f,
         .radius = 0.35f,
         .gravity = -4.0f,
         .spin = 10.0f,
         .whiten = 0.5f},
        Flash(0.5f, 0.6f, 0.25f, 0.6f)),
    Two("mirror_flash", B::Additive, kMirror, Flash(0.55f, 1.0f, 0.35f, 0.9f),
        GroundRing(0.2f, 0.8f, 0.45f)),
    One("mirror_shards", B::Additive, kMirror,
        {.motion = M::Orbit,
         .shape = S::Shard,
         .continuous = true,
         .count = 8,
         .life = 1.0f,
         .speed = 0.1f,
         .startSize = 0.07f,
         .endSize = 0.05f,
         .height = 0.5f,
         .radius = 0.45f,
         .spin = 2.5f,
         .whiten = 0.5f}),
    Two("poison_cloud", B::Alpha, kPoison,
        {.motion = M::Smoke,
         .shape = S::Puff,
         .continuous = true,
         .count = 7,
         .life = 1.3f,
         .speed = 0.18f,
         .startSize = 0.14f,
         .endSize = 0.32f,
         .height = 0.35f,
         .radius = 0.3f,
         .gravity = 0.2f,
         .alpha = 0.45f},
        {.motion = M::Rise,
         .continuous = true,
         .count = 6,
         .life = 0.9f,
         .speed = 0.5f,
         .startSize = 0.04f,
         .endSize = 0.01f,
         .height = 0.2f,
         .radius = 0.3f,
         .alpha = 0.9f}),
    Two("poison_splash", B::Alpha, kPoison,
        {.count = 20,
         .life = 0.6f,
         .speed = 1.6f,
         .startSize = 0.07f,
         .endSize = 0.03f,
         .height = 0.5f,
         .gravity = -5.0f},
        {.motion = M::Smoke,
         .shape = S::Puff,
         .count = 6,
         .life = 0.8f,
         .speed = 0.4f,
         .startSize = 0.12f,
         .endSize = 0.3f,
         .height = 0.4f,
         .radius = 0.1f,
         .alpha = 0.5f}),
    Two("rage_aura", B::Additive, kRage,
        {.motion = M::Rise,
         .continuous = true,
         .count = 16,
         .life = 0.9f,
         .speed = 0.9f,
         .startSize = 0.06f,
         .endSize = 0.01f,
         .height = 0.1f,
         .radius = 0.33f,
         .whiten = 0.3f},
        {.motion = M::Glow,
         .continuous = true,
         .flat = true,
         .count = 1.5f,
         .life = 1.0f,
         .startSize = 0.4f,
         .endSize = 0.5f,
         .alpha = 0.4f}),
    Two("rage_wave", B::Additive, kRage, GroundRing(0.2f, 1.1f, 0.55f),
        {.count = 20,
         .life = 0.5f,
         .speed = 2.4f,
         .startSize = 0.08f,
         .endSize = 0.02f,
         .height = 0.3f}),
    Two("shield_bubble", B::Additive, kShield,
        {.motion = M::Glow,
         .shape = S::Ring,
         .continuous = true,
         .count = 1.5f,
         .life = 1.2f,
         .startSize = 0.6f,
         .endSize = 0.62f,
         .height = 0.55f,
         .alpha = 0.55f},
        {.motion = M::Orbit,
         .shape = S::Star,
         .continuous = true,
         .count = 5,
         .life = 1.0f,
         .speed = 0.3f,
         .startSize = 0.05f,
         .endSize = 0.02f,
         .height = 0.3f,
         .radius = 0.5f,
         .spin = 2.0f}),
    Two("shield_flash", B::Additive, kShield,
        {.motion = M::Glow,
         .shape = S::Ring,
         .count = 1,
         .life = 0.4f,
         .window = 0.0f,
         .startSize = 0.3f,
         .endSize = 0.75f,
         .height = 0.55f},
        {.shape = S::Star,
         .count = 12,
         .life = 0.4f,
         .speed = 1.5f,
         .startSize = 0.07f,
         .endSize = 0.02f,
         .height = 0.55f}),
    One("splinters", B::Alpha, kWood,
        {.shape = S::Shard,
         .count = 18,
         .life = 0.7f,
         .speed = 2.0f,
         .startSize = 0.08f,
         .endSize = 0.05f,
         .height = 0.4f,
         .gravity = -6.0f,
         .spin = 12.0f}),
    Two("thorn_bind", B::Alpha, kThorn,
        {.motion = M::Orbit,
         .shape = S::Shard,
         .continuous = true,
         .count = 8,
         .life = 1.1f,
         .speed = 0.15f,
         .startSize = 0.09f,
         .endSize = 0.06f,
         .height = 0.15f,
         .radius = 0.38f,
         .spin = 0.8f},
        {.motion = M::Ring,
         .shape = S::Ring,
         .continuous = true,
         .flat = true,
         .count = 1,
         .life = 1.2f,
         .startSize = 0.35f,
         .endSize = 0.45f,
         .alpha = 0.6f}),
    One("thorns", B::Alpha, kThorn,
        {.shape = S::Shard,
         .count = 16,
         .life = 0.6f,
         .speed = 1.6f,
         .startSize = 0.1f,
         .endSize = 0.05f,
         .height = 0.2f,
         .gravity = -3.0f,
         .spin = 6.0f}),
    Two("wind_gust", B::Additive, kWind, GroundRing(0.2f, 1.0f, 0.6f, 2, 0.2f, 0.8f),
        {.count = 16,
         .life = 0.5f,
         .speed = 2.5f,
         .startSize = 0.05f,
         .endSize = 0.01f,
         .height = 0.4f}),
    One("wind_trail", B::Additive, kWind,
        {.motion = M::Orbit,
         .continuous = true,
         .count = 24,
         .life = 0.5f,
         .speed = 0.8f,
         .startSize = 0.05f,
         .endSize = 0.01f,
         .height = 0.2f,
         .radius = 0.4f,
         .spin = 9.0f}),
    Two("frost_circle", B::Additive, kIce, GroundRing(0.2f, 0.9f, 0.8f, 2, 0.3f),
        {.motion = M::Rise,
         .shape = S::Star,
         .count = 14,
         .life = 0.7f,
         .window = 0.3f,
         .speed = 0.7f,
         .startSize = 0.06f,
         .endSize = 0.01f,
         .radius = 0.45f}),
    // The match's own effects: a clash of two units, dust where a stone
    // lands, and the marker on a planned action's target.
    Two("Brawl", B::Additive, Color{1.0f, 0.95f, 0.8f},
        {.shape = S::Star,
         .count = 24,
         .life = 0.5f,
         .speed = 2.6f,
         .startSize = 0.1f,
         .endSize = 0.02f,
         .height = 0.5f,
         .whiten = 0.5f},
        Flash(0.5f, 0.9f, 0.25f)),
    One("Dust", B::Alpha, kDust,
        {.motion = M::Smoke,
         .shape = S::Puff,
         .count = 10,
         .life = 0.9f,
         .speed = 0.7f,
         .startSize = 0.12f,
         .endSize = 0.3f,
         .height = 0.15f,
         .radius = 0.15f,
         .gravity = 0.2f,
         .alpha = 0.55f}),
    Two("Pending Action", B::Additive, Color::White(),
        {.motion = M::Ring,
         .shape = S::Ring,
         .continuous = true,
         .flat = true,
         .count = 1.25f,
         .life = 1.2f,
         .startSize = 0.15f,
         .endSize = 0.48f,
         .alpha = 0.9f},
        {.motion = M::Glow,
         .continuous = true,
         .flat = true,
         .count = 2,
         .life = 1.0f,
         .startSize = 0.42f,
         .endSize = 0.45f,
         .alpha = 0.35f}),
};

// Compares the two lists place by place, so a name HasParticleStyle accepts is sure to have an
// entry that FindParticleStyle can find. The sizes are compared first because the loop uses one
// index for both arrays.
constexpr bool StylesAreListed() {
    if (kStyles.size() != kParticleEffects.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kStyles.size(); ++i) {
        if (kStyles[i].effect != kParticleEffects[i]) {
            return false;
        }
    }
    return true;
}
static_assert(StylesAreListed(), "kParticleEffects must name every style, in the table's order");

// Mixes the inputs into 32 well-spread bits.
std::uint32_t Hash(std::uint64_t seed, std::uint32_t layer, std::uint32_t index) {
    // The index fills the low 32 bits and the layer the bits above, so two particles of one system
    // never start from the same value: layer 1, index 3 contributes 0x100000003.
    std::uint64_t z = seed ^ (static_cast<std::uint64_t>(layer) << 32) ^ index;
    // The multiply and shift steps below map zero to zero, so this offset keeps seed 0, layer 0,
    // index 0 from hashing to 0. Unsigned arithmetic wraps, which makes the result the same on
    // every platform.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 16);
}

float Fraction(std::uint32_t bits) {
    // A float holds 24 significant bits, so only the top 24 are kept and the division is exact.
    // The largest result is 16777215 / 16777216, still below 1; dividing all 32 bits could round
    // up to 1.
    return static_cast<float>(bits >> 8) / 16777216.0f;
}

// A particle's own random draws, each in [0, 1).
struct Draws {
    std::uint32_t state;
    float Next() {
        // A linear congruential step whose product wraps at 32 bits. Its low bits repeat after
        // short periods, and Fraction discards the lowest eight.
        state = state * 1664525u + 1013904223u;
        return Fraction(state);
    }
};

// One particle of a layer at its age, relative to the origin at scale 1,
// with its fade in the colour's alpha and how far to lighten it in *whiten;
// false when it does not show.
bool Place(const ParticleLayer& layer, Draws& rng, float age, Particle& p, float* whiten) {
    // Runs from 0 at birth towards 1 at death. The caller must pass a life above 0 and an age from
    // 0 up to that life, since past the end the fade would raise a negative number to a fractional
    // power and give NaN.
    const float u = age / layer.life;
    // All the draws are taken up front and in a fixed order, whatever the motion uses. Adding,
    // removing or reordering one changes the look of every effect, though it stays steady from
    // frame to frame.
    const float r1 = rng.Next(), r2 = rng.Next(), r3 = rng.Next(), r4 = rng.Next();
    *whiten = rng.Next() * layer.whiten;
    const float angle = kTau * r1;
    const float c = std::cos(angle), s = std::sin(angle);
    Vec3 at{0.0f, layer.height, 0.0f};
    float size = layer.startSize + (layer.endSize - layer.startSize) * u;
    // Bright from birth, gone by death.
    float alpha = std::min(1.0f, u * 12.0f) * std::pow(1.0f - u, 1.3f);
    float rotation = 0.0f;
    // Burst, Rise and Fall keep the fade computed above, while Ring, Orbit, Smoke and Glow replace
    // it. Only Ring replaces the size, which otherwise changes evenly over the life.
    switch (layer.motion) {
        case M::Burst: {
            // Mostly upward: an effect on the board sprays over it.
            const float y = -0.2f + 1.2f * r2;
            // Completes a direction of length 1 from its vertical part, so speed means the same at
            // every angle. With r2 = 0.5, y is 0.4 and across is about 0.917.
            const float across = std::sqrt(std::max(0.0f, 1.0f - y * y));
            const Vec3 dir{c * across, y, s * across};
            constexpr float kDrag = 3.0f;
            // The closed form of a speed that decays exponentially, so no stepping is needed. The
            // distance approaches the starting speed divided by kDrag: at speed 2.4 no particle
            // gets further than 0.8 units. The random factor lets the slowest start at half speed,
            // which fills the burst instead of leaving a hollow shell.
            const float travel =
                layer.speed * (0.5f + 0.5f * r3) * (1.0f - std::exp(-kDrag * age)) / kDrag;
            // Gravity is added on its own, free of the drag, so a falling spray keeps gaining
            // speed after its outward push has died away.
            at = at + dir * travel + Vec3{0.0f, 0.5f * layer.gravity * age * age, 0.0f};
            rotation = kTau * r4 + layer.spin * age;
            break;
        }
        case M::Rise: {
            // The square root spreads the starting points evenly over the disc; a plain r2 would
            // crowd them at the centre.
            const float rr = layer.radius * std::sqrt(r2);
            const float sway = 0.04f * std::sin(age * 4.0f + kTau * r4);
            at =
                at + Vec3{c * rr + sway,
                          layer.speed * (0.6f + 0.4f * r3) * age + 0.5f * layer.gravity * age * age,
                          s * rr - sway};
            break;
        }
        case M::Ring:
            // Quick to open, slow to settle.
            size = layer.startSize +
                   (layer.endSize - layer.startSize) * (1.0f - (1.0f - u) * (1.0f - u));
            // Full brightness would come at an eighth of the life, where the falling factor
            // already holds it to 0.875.
            alpha = std::min(1.0f, u * 8.0f) * (1.0f - u);
            break;
        case M::Orbit: {
            // Each particle turns at 0.8 to 1.2 times the layer's spin and, below, keeps its own
            // distance from the centre within the same spread, so the circle never moves as one
            // rigid ring.
            const float turn = angle + layer.spin * age * (0.8f + 0.4f * r2);
            const float rr = layer.radius * (0.8f + 0.4f * r3);
            at = at + Vec3{std::cos(turn) * rr, layer.speed * age + (r4 - 0.5f) * 0.2f,
                           std::sin(turn) * rr};
            rotation = turn;
            // Zero at both birth and death, so particles joining or leaving a continuous orbit do
            // not pop.
            alpha = std::sin(std::numbers::pi_v<float> * u);
            break;
        }
        case M::Smoke: {
            // Without a square root here, the puffs start denser near the centre, then drift
            // outward at between half and full speed.
            const float out = layer.radius * r2 + layer.speed * (0.5f + 0.5f * r3) * age;
            at = at + Vec3{c * out, 0.1f * r4 + 0.5f * layer.gravity * age * age, s * out};
            rotation = kTau * r4;
            alpha = std::min(1.0f, u * 5.0f) * (1.0f - u);
            break;
        }
        case M::Fall: {
            const float rr = layer.radius * std::sqrt(r2) + layer.speed * age;
            // Particles start up to 0.3 above the layer's height. Speed only spreads them
            // sideways, so the drop comes entirely from a negative gravity: with -4 a particle has
            // fallen 0.98 units after 0.7 seconds.
            at = at + Vec3{c * rr, 0.3f * r3 + 0.5f * layer.gravity * age * age, s * rr};
            rotation = kTau * r4 + layer.spin * age;
            break;
        }
        case M::Glow: {
            at = at + Vec3{(r2 - 0.5f) * 0.06f, 0.0f, (r3 - 0.5f) * 0.06f};
            // A steady glow is a chain of overlapping swells.
            alpha = layer.continuous ? std::sin(std::numbers::pi_v<float> * u)
                                     : std::min(1.0f, u * 10.0f) * (1.0f - u) * (1.0f - u);
            break;
        }
    }
    p.position = at;
    p.size = std::max(0.0f, size);
    p.rotation = rotation;
    // White carrying only the fade; SimulateParticles puts in the real colour and multiplies the
    // alphas.
    p.color = Color{1.0f, 1.0f, 1.0f, alpha * layer.alpha};
    p.shape = layer.shape;
    p.flat = layer.flat;
    // Leaves out particles too small or faint to matter. An ember, shrinking from 0.05 to 0, is
    // dropped in about the last 2% of its life.
    return p.size > 0.001f && p.color.a > 0.002f;
}

}  // namespace

// An exact, case-sensitive match by linear search. The reference points into constant static data,
// so it stays valid for the whole run and callers may keep it.
const ParticleStyle& FindParticleStyle(std::string_view effect) {
    for (const ParticleStyle& style : kStyles) {
        if (style.effect == effect) {
            return style;
        }
    }
    return kDefaultStyle;
}

float LongestParticleLife(std::string_view effect) {
    const ParticleStyle& style = FindParticleStyle(effect);
    float longest = 0.0f;
    for (int l = 0; l < style.layerCount; ++l) {
        const ParticleLayer& layer = style.layers[static_cast<std::size_t>(l)];
        // A continuous particle can be born right up to the moment emission stops, so its life
        // alone is the wait. A burst particle may be born as late as the end of its window,
        // counted from the start, so the window is added: holy_light gives 0.7 + 0.4 = 1.1
        // seconds, longer than its 0.6 second flash.
        longest = std::max(longest, layer.life + (layer.continuous ? 0.0f : layer.window));
    }
    return longest;
}

void SimulateParticles(const ParticleStyle& style, const ParticleEmitter& emitter,
                       std::vector<Particle>& out) {
    // A start colour with any alpha replaces the style's colour entirely rather than tinting it.
    // An emitter's default is white, so the caller has to set a clear colour to get the style's
    // own.
    const Color base = emitter.startColor.a > 0.0f ? emitter.startColor : style.color;
    for (int l = 0; l < style.layerCount; ++l) {
        const ParticleLayer& layer = style.layers[static_cast<std::size_t>(l)];
        // Both values are divided by later, life in Place and count as the birth rate, so a layer
        // without either is skipped.
        if (layer.life <= 0.0f || layer.count <= 0.0f) {
            continue;
        }
        const auto layerId = static_cast<std::uint32_t>(l);
        const auto add = [&](std::uint32_t index, double birth) {
            // Subtracted as doubles and narrowed to float only afterwards. After 10000 seconds a
            // float clock moves in steps of about a thousandth of a second, which would make
            // short-lived particles stutter.
            const double age = emitter.time - birth;
            // Testing for every above 1 first also keeps a value of 0 from reaching the remainder.
            // Stopping emission cancels births from that moment on, but particles already born
            // live out their time. Births are never before 0, so the default stop time of 0 yields
            // nothing: a running system needs a stop time later than its births.
            if ((emitter.every > 1 && index % emitter.every != 0) || birth > emitter.time ||
                birth >= emitter.emissionStoppedAt || age >= layer.life) {
                return;
            }
            // Seeded by identity and not by time, so a particle gets the same draws in every frame
            // of its life.
            Draws rng{Hash(emitter.seed, layerId, index)};
            Particle p;
            float whiten = 0.0f;
            if (!Place(layer, rng, static_cast<float>(age), p, &whiten)) {
                return;
            }
            // Scaling after the simulation stretches distances, speeds and gravity alike while
            // leaving lifetimes unchanged.
            p.position = emitter.origin + p.position * emitter.scale;
            if (p.flat) {
                // Only ever raises a particle, so one placed higher than the ground stays where it
                // is.
                p.position.y = std::max(p.position.y, emitter.groundHeight + kGroundLift);
            }
            p.size *= emitter.scale * (p.flat ? 1.0f : kBillboardScale);
            // Moves each channel the same share of the way to 1: with whiten at 0.5 a green of
            // 0.54 becomes 0.77. The base alpha scales the fade, so a caller can dim the whole
            // system through its start colour.
            p.color = Color{base.r + (1.0f - base.r) * whiten, base.g + (1.0f - base.g) * whiten,
                            base.b + (1.0f - base.b) * whiten, base.a * p.color.a};
            out.push_back(p);
        };
        // Birth times get their own draws, apart from the particle's.
        const auto timing = [&](std::uint32_t index) {
            // Adding 0x100 keeps these hashes clear of the layer numbers used for the particle
            // draws; otherwise a particle's birth time would be tied to its position.
            return Fraction(Hash(emitter.seed, 0x100u + layerId, index));
        };
        if (layer.continuous) {
            const double rate = layer.count;
            // Particle k is born between k / rate and (k + 0.8) / rate, so no later index can have
            // been born yet. Before time 0 this is negative and the loop does not run.
            const double newest = std::floor(emitter.time * rate);
            // The extra step back allows for the jitter, and add rejects candidates that have
            // already died. Embers at 5 seconds, with 16 a second and a life of 1.1, have a newest
            // index of 80 and an oldest of 62 - 1 = 61, so 20 candidates are tried.
            const double oldest =
                std::max(0.0, std::floor((emitter.time - layer.life) * rate) - 1.0);
            // When the cap applies, the oldest particles are the ones given up, leaving the latest
            // 64 indices.
            const double first = std::max(oldest, newest - kMaxAlivePerLayer + 1.0);
            for (double k = first; k <= newest; k += 1.0) {
                const auto index = static_cast<std::uint32_t>(k);
                // A little jitter keeps a steady stream from looking clocked.
                add(index, (k + 0.8 * timing(index)) / rate);
            }
        } else {
            // The cast drops any fraction, so a burst count of 2.5 would give 2 particles, whereas
            // a continuous layer uses the fraction as part of its rate.
            const int count = std::min(static_cast<int>(layer.count), kMaxAlivePerLayer);
            for (int k = 0; k < count; ++k) {
                const auto index = static_cast<std::uint32_t>(k);
                // The draw stays below 1, so births fall from time 0 up to the end of the window,
                // the bound LongestParticleLife relies on.
                add(index, static_cast<double>(layer.window * timing(index)));
            }
        }
    }
}

}  // namespace engine::render
