// The particle styles worked out on the CPU, without a window: every effect
// of the content has its own look, and a system's particles follow from its
// state alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/ParticleStyles.h"
#include "game/units/ContentLoader.h"

namespace {

using engine::Color;
using engine::Vec3;
using engine::render::FindParticleStyle;
using engine::render::LongestParticleLife;
using engine::render::Particle;
using engine::render::ParticleEmitter;
using engine::render::SimulateParticles;

// Walks a JSON tree depth first and adds the string under each "particle" key, at whatever depth,
// to out. The set keeps a repeated name once, and a "particle" value that is not a string is not
// added itself but is still searched if it is an object or array.
void CollectEffects(const nlohmann::json& node, std::set<std::string>& out) {
    if (node.is_object()) {
        if (const auto it = node.find("particle"); it != node.end() && it->is_string()) {
            out.insert(it->get<std::string>());
        }
    }
    // Arrays and objects both pass here, so an object that named an effect is still searched for
    // nested ones.
    if (node.is_structured()) {
        for (const auto& child : node) {
            CollectEffects(child, out);
        }
    }
}

// Builds a fresh emitter for each call, so two calls differ only in their arguments. The default
// stop time of 1e9 lies far beyond the times used here and means emission is still going on.
std::vector<Particle> At(const char* effect, double time, double stoppedAt = 1e9,
                         std::uint64_t seed = 7) {
    ParticleEmitter emitter;
    emitter.seed = seed;
    emitter.time = time;
    emitter.emissionStoppedAt = stoppedAt;
    // The ground and colour test repeats this x and z, the ground height and the pure green as
    // literals, so they must change together.
    emitter.origin = {1.0f, 0.1f, 2.0f};
    emitter.groundHeight = 0.2f;
    emitter.startColor = Color{0.0f, 1.0f, 0.0f, 1.0f};
    std::vector<Particle> out;
    SimulateParticles(FindParticleStyle(effect), emitter, out);
    return out;
}

TEST(ParticleStyleTest, EveryEffectInTheContentHasItsOwnStyle) {
    std::string error;
    const std::filesystem::path assets = game::FindAssetsDir(&error);
    // Must stop the test here, since iterating an empty path would throw.
    ASSERT_FALSE(assets.empty()) << error;
    std::set<std::string> effects;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assets)) {
        if (entry.path().extension() == ".json") {
            std::ifstream in(entry.path());
            // With exceptions off, malformed JSON gives a discarded value, which is neither object
            // nor array and so adds no names.
            CollectEffects(nlohmann::json::parse(in, nullptr, false), effects);
        }
    }
    // Keeps the loop below from passing with next to nothing to check.
    ASSERT_GT(effects.size(), 10u);
    for (const std::string& effect : effects) {
        // The fallback style carries an empty effect name, so comparing names exposes an effect
        // without its own entry.
        EXPECT_EQ(FindParticleStyle(effect).effect, effect) << effect << " falls back";
        EXPECT_GT(LongestParticleLife(effect), 0.0f) << effect;
    }
    // The list the content loader checks names is the table's.
    for (const std::string_view effect : engine::render::kParticleEffects) {
        EXPECT_EQ(FindParticleStyle(effect).effect, effect);
    }
    EXPECT_FALSE(engine::render::HasParticleStyle("no such effect"));
    // And the match's own.
    for (const char* effect : {"Brawl", "Dust", "Pending Action"}) {
        EXPECT_EQ(FindParticleStyle(effect).effect, effect);
    }
    EXPECT_TRUE(FindParticleStyle("no such effect").effect.empty());
    EXPECT_FALSE(At("no such effect", 0.2).empty()) << "an unknown effect still shows";
}

TEST(ParticleStyleTest, TheSameStateGivesTheSameParticles) {
    const auto a = At("fire_burst", 0.2);
    const auto b = At("fire_burst", 0.2);
    // Two empty results would also match; the size check after it keeps b[i] in range.
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].color, b[i].color);
    }
    // Only the seed differs, 8 instead of 7; 1e9 is spelled out just to reach that parameter.
    const auto other = At("fire_burst", 0.2, 1e9, 8);
    ASSERT_FALSE(other.empty());
    EXPECT_NE(other[0].position, a[0].position) << "another system scatters differently";
}

TEST(ParticleStyleTest, StoppingEmissionLetsParticlesOutFinishTheirLife) {
    struct Case {
        const char* effect;
        double stopAt;
    };
    for (const Case c :
         {Case{"rage_aura", 2.0}, Case{"Pending Action", 3.0}, Case{"poison_cloud", 1.5}}) {
        const float life = LongestParticleLife(c.effect);
        const std::size_t emitting = At(c.effect, c.stopAt + 0.4).size();
        // Same moment as above, but with emission cut 0.4 seconds earlier: for rage_aura both look
        // at 2.4, and this one lacks what was emitted after 2.0.
        const std::size_t fading = At(c.effect, c.stopAt + 0.4, c.stopAt).size();
        EXPECT_GT(fading, 0u) << c.effect;
        EXPECT_LT(fading, emitting) << c.effect << ": nothing new after the stop";
        // The youngest particle dates from the stop at the latest, so one longest life later all
        // are gone; the extra 0.01 steps clear of the boundary.
        EXPECT_TRUE(At(c.effect, c.stopAt + life + 0.01, c.stopAt).empty()) << c.effect;
        EXPECT_FALSE(At(c.effect, c.stopAt + life + 0.01).empty())
            << c.effect << ": while emitting it lingers";
    }
    // A burst is over after its life even while the system still emits.
    EXPECT_FALSE(At("ice_shatter", 0.1).empty());
    EXPECT_TRUE(At("ice_shatter", LongestParticleLife("ice_shatter") + 0.01).empty());
    EXPECT_TRUE(At("ice_shatter", 0.1, 0.0).empty()) << "stopped before it began";
}

TEST(ParticleStyleTest, ParticlesTakeTheStartColourFadeAndKeepOffTheGround) {
    for (const Particle& p : At("frenzy_aura", 1.0)) {
        // Blending pure green towards white raises red and blue equally, so they stay equal and
        // never pass green.
        EXPECT_EQ(p.color.r, p.color.b) << "green, lightened towards white at most";
        EXPECT_GE(p.color.g, p.color.r);
        EXPECT_GT(p.color.a, 0.0f);
        EXPECT_LE(p.color.a, 1.0f);
        if (p.flat) {
            EXPECT_GT(p.position.y, 0.2f) << "flat ones lie just over the ground";
        }
        // Both heights are zeroed, so this measures only the horizontal spread around the
        // emitter's origin.
        EXPECT_LT(Vec3::Distance({p.position.x, 0.0f, p.position.z}, {1.0f, 0.0f, 2.0f}), 1.0f);
    }
    // Clear start colour: the style's own.
    ParticleEmitter emitter;
    emitter.time = 0.1;
    emitter.emissionStoppedAt = 1e9;
    emitter.startColor = Color::Clear();
    std::vector<Particle> out;
    SimulateParticles(FindParticleStyle("blood_spray"), emitter, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].color.r, FindParticleStyle("blood_spray").color.r);
    // Late in their life the sparks are fainter and smaller than early on.
    const auto sparks = [](double time) {
        float sizes = 0.0f;
        float alphas = 0.0f;
        int count = 0;
        for (const Particle& p : At("arcane_blast", time)) {
            if (p.shape == engine::render::ParticleShape::Star) {
                sizes += p.size;
                alphas += p.color.a;
                ++count;
            }
        }
        // ASSERT_GT would not compile here, because it returns void and this lambda returns a
        // pair.
        EXPECT_GT(count, 0) << time;
        return std::pair{sizes / static_cast<float>(count), alphas / static_cast<float>(count)};
    };
    const auto early = sparks(0.1);
    const auto late = sparks(0.5);
    EXPECT_LT(late.first, early.first);
    EXPECT_LT(late.second, early.second);
}

}  // namespace
