#include "game/units/UnitBodies.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Quat.h"

namespace game {

namespace {

using engine::MeshShape;
using engine::Vec3;

// One solid part at a local position and tilt (degrees about x, y, z).
engine::SceneObject& Part(engine::Runtime& rt, engine::SceneObject& parent, const char* name,
                          MeshShape shape, Vec3 size, Vec3 at, engine::Color color,
                          Vec3 tilt = {}) {
    auto& part = rt.CreateObject(name, &parent);
    part.GetTransform().SetLocalPosition(at);
    part.GetTransform().SetLocalRotation(engine::Quat::Euler(tilt));
    part.AddComponent<engine::MeshRenderer>(shape, size, color);
    return part;
}

// The trunk is the body object's own mesh, centred on the object.
void SetTrunk(engine::SceneObject& body, MeshShape shape, Vec3 size, Vec3 at) {
    body.GetTransform().SetLocalPosition(at);
    auto* mesh = body.GetComponent<engine::MeshRenderer>();
    if (mesh == nullptr) {
        mesh = &body.AddComponent<engine::MeshRenderer>();
    }
    mesh->SetShape(shape);
    mesh->SetSize(size);
}

// Grey iron for blades, tips and fuses, so the held item reads as a tool
// and not as a blob of the unit's colour.
constexpr engine::Color kIron{0.55f, 0.57f, 0.6f, 1.0f};

void BuildBow(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // The bow stands at the side, its belly forward; the quiver on the back.
    Part(rt, at, "Bow Grip", MeshShape::Cylinder, {0.07f, 0.16f, 0.07f}, {0.34f, 0.62f, 0.2f},
         color);
    Part(rt, at, "Bow Upper Limb", MeshShape::Cylinder, {0.06f, 0.5f, 0.06f}, {0.34f, 0.86f, 0.12f},
         color, {-22.0f, 0.0f, 0.0f});
    Part(rt, at, "Bow Lower Limb", MeshShape::Cylinder, {0.06f, 0.5f, 0.06f}, {0.34f, 0.38f, 0.12f},
         color, {22.0f, 0.0f, 0.0f});
    Part(rt, at, "Bow String", MeshShape::Cylinder, {0.015f, 0.9f, 0.015f}, {0.34f, 0.62f, 0.03f},
         engine::Color{0.9f, 0.9f, 0.85f, 1.0f});
    Part(rt, at, "Quiver", MeshShape::Cylinder, {0.13f, 0.4f, 0.13f}, {-0.06f, 0.7f, -0.19f}, color,
         {-18.0f, 0.0f, 15.0f});
}

void BuildSpear(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // Longer than the unit is tall: it strikes two squares deep.
    Part(rt, at, "Spear Shaft", MeshShape::Cylinder, {0.06f, 1.55f, 0.06f}, {0.38f, 0.78f, 0.08f},
         color);
    Part(rt, at, "Spear Tip", MeshShape::Cone, {0.16f, 0.3f, 0.16f}, {0.38f, 1.7f, 0.08f}, kIron);
}

void BuildAxe(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // A great axe raised at the side, its two heads standing out above the shoulder.
    Part(rt, at, "Axe Haft", MeshShape::Cylinder, {0.07f, 1.2f, 0.07f}, {0.46f, 0.8f, 0.1f}, color);
    Part(rt, at, "Axe Blade", MeshShape::Box, {0.06f, 0.42f, 0.34f}, {0.46f, 1.25f, 0.3f}, kIron);
    Part(rt, at, "Axe Back Blade", MeshShape::Box, {0.06f, 0.32f, 0.24f}, {0.46f, 1.25f, -0.12f},
         kIron);
    Part(rt, at, "Axe Collar", MeshShape::Box, {0.12f, 0.12f, 0.12f}, {0.46f, 1.25f, 0.1f}, color);
}

void BuildStaff(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // Taller than the mage and crowned with an orb.
    Part(rt, at, "Staff Shaft", MeshShape::Cylinder, {0.07f, 1.55f, 0.07f}, {0.42f, 0.78f, 0.14f},
         color);
    Part(rt, at, "Staff Orb", MeshShape::Sphere, {0.34f, 0.34f, 0.34f}, {0.42f, 1.66f, 0.14f},
         color);
    // The brimmed, pointed hat goes with the staff: together they are the mage's kit.
    Part(rt, at, "Hat Brim", MeshShape::Cylinder, {0.6f, 0.04f, 0.6f}, {0.0f, 1.12f, 0.0f}, color);
    Part(rt, at, "Hat Crown", MeshShape::Cone, {0.34f, 0.62f, 0.34f}, {0.0f, 1.44f, -0.05f}, color,
         {-14.0f, 0.0f, 0.0f});
}

void BuildCenser(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // Swung at arm's length from a rod and a chain, under the halo of a healer.
    Part(rt, at, "Censer Rod", MeshShape::Cylinder, {0.05f, 0.6f, 0.05f}, {0.42f, 0.8f, 0.3f},
         color, {50.0f, 0.0f, -30.0f});
    Part(rt, at, "Censer Chain", MeshShape::Cylinder, {0.02f, 0.34f, 0.02f}, {0.55f, 0.84f, 0.5f},
         kIron);
    Part(rt, at, "Censer Bowl", MeshShape::Sphere, {0.32f, 0.28f, 0.32f}, {0.55f, 0.6f, 0.5f},
         color);
    Part(rt, at, "Censer Lid", MeshShape::Cone, {0.24f, 0.16f, 0.24f}, {0.55f, 0.78f, 0.5f}, color);
    Part(rt, at, "Halo", MeshShape::Cylinder, {0.62f, 0.05f, 0.62f}, {0.0f, 1.36f, 0.0f}, color,
         {-15.0f, 0.0f, 0.0f});
}

void BuildBombBag(engine::Runtime& rt, engine::SceneObject& at, engine::Color color) {
    // A keg on the back and a bomb in the hand, each with its fuse.
    Part(rt, at, "Keg", MeshShape::Cylinder, {0.42f, 0.5f, 0.42f}, {0.0f, 0.6f, -0.36f}, color,
         {0.0f, 0.0f, 90.0f});
    Part(rt, at, "Keg Fuse", MeshShape::Cylinder, {0.04f, 0.22f, 0.04f}, {0.0f, 0.88f, -0.36f},
         kIron);
    Part(rt, at, "Bomb", MeshShape::Sphere, {0.3f, 0.3f, 0.3f}, {0.42f, 0.62f, 0.18f}, color);
    Part(rt, at, "Bomb Fuse", MeshShape::Cylinder, {0.04f, 0.16f, 0.04f}, {0.46f, 0.82f, 0.18f},
         kIron, {0.0f, 0.0f, -25.0f});
}

void BuildAntlers(engine::Runtime& rt, engine::SceneObject& at, std::string_view shape,
                  engine::Color color) {
    const HeadPlace head = HeadOf(shape);
    for (const float side : {-1.0f, 1.0f}) {
        const Vec3 root{side * 0.1f, head.at.y + head.size * 0.35f, head.at.z - 0.04f};
        auto& beam = Part(rt, at, side < 0.0f ? "Left Antler" : "Right Antler", MeshShape::Cylinder,
                          {0.06f, 0.5f, 0.06f}, root + Vec3{side * 0.1f, 0.2f, -0.04f}, color,
                          {-15.0f, 0.0f, -side * 32.0f});
        // Tines in the beam's own frame: along its length, pointing up and out.
        Part(rt, beam, "Tine", MeshShape::Cylinder, {0.045f, 0.26f, 0.045f}, {0.0f, 0.05f, 0.1f},
             color, {45.0f, 0.0f, 0.0f});
        Part(rt, beam, "Upper Tine", MeshShape::Cylinder, {0.045f, 0.24f, 0.045f},
             {side * 0.06f, 0.22f, 0.0f}, color, {0.0f, 0.0f, side * 40.0f});
    }
}

}  // namespace

engine::MeshShape ProjectileMeshShape(std::string_view shape) {
    if (shape == "arrow" || shape == "bolt" || shape == "spear") {
        return MeshShape::Capsule;
    }
    if (shape == "shard" || shape == "cone") {
        return MeshShape::Cone;
    }
    return MeshShape::Sphere;
}

HeadPlace HeadOf(std::string_view shape) {
    if (shape == "stout") {
        return {{0.0f, 0.78f, 0.02f}, 0.32f};
    }
    if (shape == "hulking") {
        return {{0.0f, 1.02f, 0.08f}, 0.28f};
    }
    if (shape == "robed") {
        return {{0.0f, 0.98f, 0.0f}, 0.28f};
    }
    if (shape == "hooded") {
        return {{0.0f, 0.98f, 0.05f}, 0.26f};
    }
    if (shape == "beast") {
        return {{0.0f, 0.82f, 0.44f}, 0.3f};
    }
    return {{0.0f, 1.0f, 0.0f}, 0.26f};
}

float MarkerHeight(std::string_view shape, std::string_view prop) {
    if (prop == "staff") {
        return 1.86f;
    }
    if (prop == "censer") {
        return 1.5f;
    }
    if (prop == "antlers") {
        return 1.5f;
    }
    const HeadPlace head = HeadOf(shape);
    return head.at.y + head.size * 0.5f + 0.22f;
}

void BuildTorso(engine::Runtime& rt, engine::SceneObject& body, std::string_view shape, float grow,
                engine::Color cloth) {
    const float g = grow;
    if (shape == "stout") {
        // Short and broad: a barrel of a body on thick legs.
        SetTrunk(body, MeshShape::Cylinder, Vec3{0.6f, 0.36f, 0.56f} * g,
                 Vec3{0.0f, 0.4f, 0.0f} * g);
        Part(rt, body, "Chest", MeshShape::Sphere, Vec3{0.6f, 0.34f, 0.56f} * g,
             Vec3{0.0f, 0.18f, 0.0f} * g, cloth);
        for (const float side : {-1.0f, 1.0f}) {
            Part(rt, body, "Leg", MeshShape::Cylinder, Vec3{0.18f, 0.24f, 0.18f} * g,
                 Vec3{side * 0.14f, -0.26f, 0.0f} * g, cloth);
        }
    } else if (shape == "hulking") {
        // A broad back and heavy shoulders.
        SetTrunk(body, MeshShape::Capsule, Vec3{0.62f, 0.84f, 0.5f} * g,
                 Vec3{0.0f, 0.52f, 0.0f} * g);
        for (const float side : {-1.0f, 1.0f}) {
            Part(rt, body, "Shoulder", MeshShape::Sphere, Vec3{0.34f, 0.3f, 0.34f} * g,
                 Vec3{side * 0.34f, 0.26f, 0.0f} * g, cloth);
            Part(rt, body, "Arm", MeshShape::Cylinder, Vec3{0.18f, 0.46f, 0.18f} * g,
                 Vec3{side * 0.4f, 0.02f, 0.04f} * g, cloth, {0.0f, 0.0f, side * 12.0f});
        }
    } else if (shape == "robed") {
        // A long robe that widens to the ground, narrow at the shoulders.
        SetTrunk(body, MeshShape::Cone, Vec3{0.72f, 0.9f, 0.72f} * g, Vec3{0.0f, 0.52f, 0.0f} * g);
        Part(rt, body, "Shoulders", MeshShape::Sphere, Vec3{0.36f, 0.3f, 0.32f} * g,
             Vec3{0.0f, 0.26f, 0.0f} * g, cloth);
    } else if (shape == "hooded") {
        // A straight habit with wide sleeves, the hood drawn up behind the face.
        SetTrunk(body, MeshShape::Cylinder, Vec3{0.5f, 0.72f, 0.46f} * g,
                 Vec3{0.0f, 0.44f, 0.0f} * g);
        Part(rt, body, "Hem", MeshShape::Cylinder, Vec3{0.62f, 0.12f, 0.58f} * g,
             Vec3{0.0f, -0.3f, 0.0f} * g, cloth);
        Part(rt, body, "Shoulders", MeshShape::Sphere, Vec3{0.56f, 0.3f, 0.46f} * g,
             Vec3{0.0f, 0.34f, 0.0f} * g, cloth);
        for (const float side : {-1.0f, 1.0f}) {
            Part(rt, body, "Sleeve", MeshShape::Cone, Vec3{0.22f, 0.4f, 0.22f} * g,
                 Vec3{side * 0.32f, 0.12f, 0.04f} * g, cloth, {0.0f, 0.0f, side * 20.0f});
        }
        Part(rt, body, "Hood", MeshShape::Sphere, Vec3{0.38f, 0.38f, 0.38f} * g,
             Vec3{0.0f, 0.56f, -0.07f} * g, cloth);
    } else if (shape == "beast") {
        // On four legs, the long body level and the neck reaching forward.
        SetTrunk(body, MeshShape::Capsule, Vec3{0.4f, 0.86f, 0.4f} * g,
                 Vec3{0.0f, 0.5f, -0.04f} * g);
        body.GetTransform().SetLocalRotation(engine::Quat::Euler(90.0f, 0.0f, 0.0f));
        // Children below live in the trunk's turned frame: its y runs forward,
        // its z runs down.
        Part(rt, body, "Neck", MeshShape::Cylinder, Vec3{0.2f, 0.4f, 0.2f} * g,
             Vec3{0.0f, 0.36f, -0.16f} * g, cloth, {-50.0f, 0.0f, 0.0f});
        for (const float side : {-1.0f, 1.0f}) {
            for (const float end : {-1.0f, 1.0f}) {
                Part(rt, body, "Leg", MeshShape::Cylinder, Vec3{0.09f, 0.44f, 0.09f} * g,
                     Vec3{side * 0.12f, end * 0.24f, 0.24f} * g, cloth, {90.0f, 0.0f, 0.0f});
            }
        }
        Part(rt, body, "Tail", MeshShape::Cone, Vec3{0.12f, 0.2f, 0.12f} * g,
             Vec3{0.0f, -0.46f, -0.1f} * g, cloth, {180.0f, 0.0f, 0.0f});
    } else {
        // Slim, and the default: a tall narrow figure.
        SetTrunk(body, MeshShape::Capsule, Vec3{0.34f, 0.8f, 0.32f} * g,
                 Vec3{0.0f, 0.48f, 0.0f} * g);
        Part(rt, body, "Hood", MeshShape::Cone, Vec3{0.3f, 0.28f, 0.3f} * g,
             Vec3{0.0f, 0.46f, -0.05f} * g, cloth);
    }
}

void BuildProp(engine::Runtime& rt, engine::SceneObject& animated, std::string_view prop,
               std::string_view shape, engine::Color color) {
    if (prop == "bow") {
        BuildBow(rt, animated, color);
    } else if (prop == "spear") {
        BuildSpear(rt, animated, color);
    } else if (prop == "axe") {
        BuildAxe(rt, animated, color);
    } else if (prop == "staff") {
        BuildStaff(rt, animated, color);
    } else if (prop == "censer") {
        BuildCenser(rt, animated, color);
    } else if (prop == "bomb_bag") {
        BuildBombBag(rt, animated, color);
    } else if (prop == "antlers") {
        BuildAntlers(rt, animated, shape, color);
    }
}

namespace {
float Linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LabF(float t) {
    constexpr float kDelta = 6.0f / 29.0f;
    return t > kDelta * kDelta * kDelta ? std::cbrt(t)
                                        : t / (3.0f * kDelta * kDelta) + 4.0f / 29.0f;
}

struct Lab {
    float l, a, b;
};

Lab ToLab(engine::Color c) {
    const float r = Linear(std::clamp(c.r, 0.0f, 1.0f));
    const float g = Linear(std::clamp(c.g, 0.0f, 1.0f));
    const float b = Linear(std::clamp(c.b, 0.0f, 1.0f));
    // sRGB primaries to XYZ, each divided by the D65 white.
    const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
    const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
    const float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
    const float fx = LabF(x), fy = LabF(y), fz = LabF(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}
}  // namespace

float DeltaE(engine::Color a, engine::Color b) {
    const Lab p = ToLab(a);
    const Lab q = ToLab(b);
    const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace game
