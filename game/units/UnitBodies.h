#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"

namespace game {

// The builds, held items and projectile looks that unit and ability content
// may name. Each build and item is drawn from the renderer's solid shapes so
// that a unit reads by its outline, not only by its colours.
inline constexpr std::array<std::string_view, 9> kBodyShapes{
    "slim", "stout", "hulking", "robed", "hooded", "beast", "armoured", "small", "winged"};
inline constexpr std::array<std::string_view, 21> kBodyProps{
    "bow",    "spear",  "axe",    "staff",  "censer", "bomb_bag", "antlers",
    "shield", "hammer", "dagger", "sling",  "lute",   "lantern",  "scythe",
    "wand",   "club",   "horn",   "banner", "crown",  "flail",    "trident"};
inline constexpr std::array<std::string_view, 8> kProjectileShapes{
    "arrow", "bolt", "spear", "shard", "cone", "orb", "flask", "keg"};

// Inline, so the content's readers check names without the body builders.
template <std::size_t N>
constexpr bool IsOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view known : names) {
        if (known == name) {
            return true;
        }
    }
    return false;
}
inline bool IsBodyShape(std::string_view name) {
    return IsOneOf(kBodyShapes, name);
}
inline bool IsBodyProp(std::string_view name) {
    return IsOneOf(kBodyProps, name);
}
inline bool IsProjectileShape(std::string_view name) {
    return IsOneOf(kProjectileShapes, name);
}

// "a, b, c" for messages that list what is allowed.
template <std::size_t N>
std::string JoinNames(const std::array<std::string_view, N>& names) {
    std::string list;
    for (std::string_view name : names) {
        if (!list.empty()) {
            list += ", ";
        }
        list += name;
    }
    return list;
}

engine::MeshShape ProjectileMeshShape(std::string_view shape);

// Where a build carries its head, in the model's space (y up, z forward).
struct HeadPlace {
    engine::Vec3 at;
    float size = 0.3f;
};
HeadPlace HeadOf(std::string_view shape);
// Where the build's right hand holds an item (the left hand mirrors it in x).
struct HandPlace {
    float x = 0.34f;
    float y = 0.62f;
};
HandPlace HandOf(std::string_view shape);
// Height of the team marker: clear of the head and of what the unit wears there.
float MarkerHeight(std::string_view shape, std::string_view prop);

// Adds the build's torso parts under a body object whose own mesh is the
// main trunk. `grow` scales the whole build (the King's and the Knight's
// bodies are a little larger than the default one). Every mesh made here
// takes the team tint.
void BuildTorso(engine::Runtime& rt, engine::SceneObject& body, std::string_view shape, float grow,
                engine::Color cloth);

// Adds the held item to the animated body in the unit's own colour, so it
// swings with the unit's actions. An empty name adds nothing.
void BuildProp(engine::Runtime& rt, engine::SceneObject& animated, std::string_view prop,
               std::string_view shape, engine::Color color);

// The height of a built figure's highest drawn point above `frame`'s origin,
// in `frame`'s own units: showcases fit a unit with a tall item by it.
// Counts the meshes that are active and enabled; 0 for none.
float FigureTop(const engine::SceneObject& figure, const engine::SceneObject& frame);

// CIELAB colour difference (CIE 1976, D65 white) of two sRGB colours; alpha
// is ignored. About 2 is the smallest step a person sees side by side; 20
// and more reads as a different colour at a glance.
float DeltaE(engine::Color a, engine::Color b);

}  // namespace game
