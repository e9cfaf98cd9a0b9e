#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace engine::render {

// How the fragment shader cuts a particle's quad. The values are the
// shader's, so keep them in step with it.
// Blob is the renderer's soft shadow spot.
enum class ParticleShape : int { Dot = 0, Star = 1, Shard = 2, Ring = 3, Puff = 4, Blob = 5 };

enum class ParticleMotion {
    Burst,  // thrown outward from the centre, slowed by drag
    Rise,   // drifts up from a disc around the centre
    Ring,   // grows in place (with a ring shape: an expanding ring)
    Orbit,  // circles the centre, climbing slowly
    Smoke,  // spreads out and swells
    Fall,   // drops from above under gravity
    Glow,   // stays at the centre, swelling and fading
};

enum class ParticleBlend { Additive, Alpha };

// One kind of particle an effect gives off. Distances are world units at
// scale 1, times are seconds of simulation time.
struct ParticleLayer {
    ParticleMotion motion = ParticleMotion::Burst;
    ParticleShape shape = ParticleShape::Dot;
    // Given off for as long as the system emits; otherwise all at the start.
    bool continuous = false;
    // Lies on the ground instead of facing the camera.
    bool flat = false;
    // Particles in the burst, or per second when continuous.
    float count = 1.0f;
    float life = 0.5f;
    // Burst particles are born over this many seconds from the start.
    float window = 0.05f;
    float speed = 0.0f;
    // Half the quad's width at birth and at death.
    float startSize = 0.1f;
    float endSize = 0.0f;
    // Where they start above the system's origin, and how far around it.
    float height = 0.0f;
    float radius = 0.0f;
    // Upward acceleration; negative falls.
    float gravity = 0.0f;
    // Radians a second, for orbits and tumbling shards.
    float spin = 0.0f;
    float alpha = 1.0f;
    // How far towards white a particle may be lightened.
    float whiten = 0.0f;
};

struct ParticleStyle {
    std::string_view effect;
    ParticleBlend blend = ParticleBlend::Additive;
    // Used when the system's start colour is clear.
    Color color = Color::White();
    std::array<ParticleLayer, 2> layers{};
    int layerCount = 1;
};

// The effects that have a style of their own, in the style table's order
// (the table is checked against this list when it is compiled). Content may
// name only these, so a misspelt effect is refused at load instead of
// quietly drawn as the fallback.
inline constexpr std::array<std::string_view, 32> kParticleEffects{
    "arcane_blast", "arcane_swirl",   "blood_spray",  "daze_burst",    "daze_stars",
    "embers",       "fire_burst",     "frenzy_aura",  "frenzy_burst",  "green_smoke",
    "holy_light",   "hush_mark",      "hush_ring",    "ice_block",     "ice_shatter",
    "mirror_flash", "mirror_shards",  "poison_cloud", "poison_splash", "rage_aura",
    "rage_wave",    "shield_bubble",  "shield_flash", "splinters",     "thorn_bind",
    "thorns",       "wind_gust",      "wind_trail",   "frost_circle",  "Brawl",
    "Dust",         "Pending Action",
};

constexpr bool HasParticleStyle(std::string_view effect) {
    return std::find(kParticleEffects.begin(), kParticleEffects.end(), effect) !=
           kParticleEffects.end();
}

// The style drawn for an effect name; unknown names get a plain spark burst
// with a soft glow, so a new effect is never invisible.
const ParticleStyle& FindParticleStyle(std::string_view effect);
// The longest life of one of the effect's particles, counted from the start
// for a burst: once a system has stopped emitting for this long, nothing of
// it is left to draw.
float LongestParticleLife(std::string_view effect);

struct Particle {
    Vec3 position;
    float size = 0.0f;
    // Turn of the quad in its own plane, radians.
    float rotation = 0.0f;
    Color color;
    ParticleShape shape = ParticleShape::Dot;
    bool flat = false;
};

// Where the particles of a system are, worked out from its state alone.
struct ParticleEmitter {
    // Keeps every particle's random draws the same from frame to frame.
    std::uint64_t seed = 0;
    double time = 0.0;
    double emissionStoppedAt = 0.0;
    Vec3 origin;
    float scale = 1.0f;
    // Flat particles lie no lower than just above this height.
    float groundHeight = 0.0f;
    Color startColor = Color::White();
    // Keeps only the particles whose index in their layer is a multiple of
    // this (1 keeps all): thinning by identity, so a thinned effect shows the
    // same particles from frame to frame.
    std::uint32_t every = 1;
};

// Appends the particles alive at the emitter's time. The same emitter gives
// the same particles.
void SimulateParticles(const ParticleStyle& style, const ParticleEmitter& emitter,
                       std::vector<Particle>& out);

}  // namespace engine::render
