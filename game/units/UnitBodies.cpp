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

void BuildStaff(engine::Runtime& rt, engine::SceneObject& at, HeadPlace head, engine::Color color) {
    // Taller than the mage and crowned with an orb.
    Part(rt, at, "Staff Shaft", MeshShape::Cylinder, {0.07f, 1.55f, 0.07f}, {0.42f, 0.78f, 0.14f},
         color);
    Part(rt, at, "Staff Orb", MeshShape::Sphere, {0.34f, 0.34f, 0.34f}, {0.42f, 1.66f, 0.14f},
         color);
    // The brimmed, pointed hat goes with the staff: together they are the mage's kit.
    Part(rt, at, "Hat Brim", MeshShape::Cylinder, {0.6f, 0.04f, 0.6f},
         head.at + Vec3{0.0f, 0.14f, 0.0f}, color);
    Part(rt, at, "Hat Crown", MeshShape::Cone, {0.34f, 0.62f, 0.34f},
         head.at + Vec3{0.0f, 0.46f, -0.05f}, color, {-14.0f, 0.0f, 0.0f});
}

void BuildCenser(engine::Runtime& rt, engine::SceneObject& at, HeadPlace head,
                 engine::Color color) {
    // Swung at arm's length from a rod and a chain, under the halo of a healer.
    Part(rt, at, "Censer Rod", MeshShape::Cylinder, {0.05f, 0.6f, 0.05f}, {0.42f, 0.8f, 0.3f},
         color, {50.0f, 0.0f, -30.0f});
    Part(rt, at, "Censer Chain", MeshShape::Cylinder, {0.02f, 0.34f, 0.02f}, {0.55f, 0.84f, 0.5f},
         kIron);
    Part(rt, at, "Censer Bowl", MeshShape::Sphere, {0.32f, 0.28f, 0.32f}, {0.55f, 0.6f, 0.5f},
         color);
    Part(rt, at, "Censer Lid", MeshShape::Cone, {0.24f, 0.16f, 0.24f}, {0.55f, 0.78f, 0.5f}, color);
    Part(rt, at, "Halo", MeshShape::Cylinder, {0.62f, 0.05f, 0.62f},
         head.at + Vec3{0.0f, 0.38f, 0.0f}, color, {-15.0f, 0.0f, 0.0f});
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

// A hand-held item placed from the build's hand: `dx` outwards from the
// hand (mirrored on the left), `dy` up from it.
Vec3 FromHand(HandPlace hand, float dx, float dy, float z, float side = 1.0f) {
    return {side * (hand.x + dx), hand.y + dy, z};
}

void BuildShield(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                 engine::Color color) {
    // A round shield on the left arm, facing forward; a short sword in the right.
    Part(rt, at, "Shield", MeshShape::Cylinder, {0.58f, 0.07f, 0.58f},
         FromHand(hand, -0.08f, 0.02f, 0.26f, -1.0f), color, {90.0f, 0.0f, 0.0f});
    Part(rt, at, "Shield Rim", MeshShape::Cylinder, {0.64f, 0.04f, 0.64f},
         FromHand(hand, -0.08f, 0.02f, 0.23f, -1.0f), kIron, {90.0f, 0.0f, 0.0f});
    Part(rt, at, "Shield Boss", MeshShape::Sphere, {0.16f, 0.16f, 0.12f},
         FromHand(hand, -0.08f, 0.02f, 0.31f, -1.0f), kIron);
    Part(rt, at, "Sword Blade", MeshShape::Box, {0.05f, 0.56f, 0.1f},
         FromHand(hand, 0.02f, 0.3f, 0.2f), kIron, {20.0f, 0.0f, 0.0f});
    Part(rt, at, "Sword Guard", MeshShape::Box, {0.22f, 0.05f, 0.07f},
         FromHand(hand, 0.02f, 0.02f, 0.1f), color);
}

void BuildHammer(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                 engine::Color color) {
    // A war maul over the shoulder, its heavy head behind and above it.
    Part(rt, at, "Hammer Haft", MeshShape::Cylinder, {0.08f, 1.1f, 0.08f},
         FromHand(hand, 0.06f, 0.36f, -0.12f), color, {-35.0f, 0.0f, 0.0f});
    Part(rt, at, "Hammer Head", MeshShape::Box, {0.3f, 0.3f, 0.46f},
         FromHand(hand, 0.06f, 0.82f, -0.44f), kIron, {-35.0f, 0.0f, 0.0f});
    Part(rt, at, "Hammer Band", MeshShape::Box, {0.34f, 0.34f, 0.08f},
         FromHand(hand, 0.06f, 0.82f, -0.44f), color, {-35.0f, 0.0f, 0.0f});
}

void BuildDagger(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                 engine::Color color) {
    // A blade in each hand, held low and pointing forward; a sash with a
    // knot at the side.
    for (const float side : {-1.0f, 1.0f}) {
        Part(rt, at, "Dagger Grip", MeshShape::Cylinder, {0.07f, 0.14f, 0.07f},
             FromHand(hand, 0.02f, 0.0f, 0.14f, side), color, {70.0f, 0.0f, 0.0f});
        Part(rt, at, "Dagger Blade", MeshShape::Cone, {0.1f, 0.36f, 0.04f},
             FromHand(hand, 0.02f, 0.07f, 0.36f, side), kIron, {70.0f, 0.0f, 0.0f});
        Part(rt, at, "Dagger Guard", MeshShape::Box, {0.16f, 0.04f, 0.04f},
             FromHand(hand, 0.02f, 0.03f, 0.21f, side), color);
    }
    Part(rt, at, "Sash", MeshShape::Cylinder, {hand.x * 1.7f, 0.08f, hand.x * 1.5f},
         {0.0f, hand.y * 0.8f, 0.0f}, color);
    Part(rt, at, "Sash Tail", MeshShape::Box, {0.06f, 0.3f, 0.1f},
         {-hand.x * 0.85f, hand.y * 0.8f - 0.16f, -0.04f}, color, {0.0f, 0.0f, -15.0f});
}

void BuildSling(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, engine::Color color) {
    // The arm raised high, the cord and its pouch whirled out behind the
    // head; a bag of stones at the hip.
    Part(rt, at, "Sling Arm", MeshShape::Cylinder, {0.08f, 0.42f, 0.08f},
         FromHand(hand, -0.04f, 0.3f, 0.0f), color, {0.0f, 0.0f, 10.0f});
    Part(rt, at, "Sling Cord", MeshShape::Cylinder, {0.02f, 0.42f, 0.02f},
         FromHand(hand, -0.08f, 0.565f, -0.2f), kIron, {-74.6f, 0.0f, 0.0f});
    Part(rt, at, "Sling Pouch", MeshShape::Sphere, {0.2f, 0.14f, 0.2f},
         FromHand(hand, -0.08f, 0.62f, -0.4f), color);
    Part(rt, at, "Stone Bag", MeshShape::Sphere, {0.24f, 0.28f, 0.22f},
         FromHand(hand, -2.0f * hand.x - 0.04f, -0.12f, 0.04f), color);
}

void BuildLute(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, engine::Color color) {
    // Held across the chest, the neck rising to the left; a feathered cap.
    const Vec3 belly{hand.x * 0.3f, hand.y - 0.04f, 0.28f};
    Part(rt, at, "Lute Body", MeshShape::Sphere, {0.36f, 0.44f, 0.16f}, belly, color,
         {0.0f, 0.0f, -50.0f});
    Part(rt, at, "Lute Neck", MeshShape::Box, {0.07f, 0.5f, 0.05f},
         belly + Vec3{-0.3f, 0.25f, 0.0f}, color, {0.0f, 0.0f, 50.0f});
    Part(rt, at, "Lute Pegbox", MeshShape::Box, {0.09f, 0.16f, 0.06f},
         belly + Vec3{-0.54f, 0.38f, -0.03f}, kIron, {0.0f, 0.0f, 95.0f});
    Part(rt, at, "Lute Rose", MeshShape::Cylinder, {0.12f, 0.02f, 0.12f},
         belly + Vec3{0.0f, 0.0f, 0.08f}, kIron, {90.0f, 0.0f, 0.0f});
}

void BuildCap(engine::Runtime& rt, engine::SceneObject& at, HeadPlace head, engine::Color color) {
    Part(rt, at, "Cap", MeshShape::Cylinder, {head.size * 1.6f, 0.06f, head.size * 1.4f},
         head.at + Vec3{0.0f, head.size * 0.42f, 0.0f}, color, {-10.0f, 0.0f, 8.0f});
    Part(rt, at, "Cap Feather", MeshShape::Cone, {0.06f, 0.46f, 0.03f},
         head.at + Vec3{-0.06f, head.size * 0.5f + 0.16f, -0.14f}, color, {-55.0f, 0.0f, 10.0f});
}

void BuildLantern(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                  engine::Color color) {
    // A lantern hung out in front from the crook of a tall pole set on the
    // ground.
    // On the left, clear of what the right hand holds.
    const float x = -(hand.x + 0.06f);
    const float z = 0.44f;
    Part(rt, at, "Lantern Pole", MeshShape::Cylinder, {0.06f, 1.6f, 0.06f}, {x, 0.8f, 0.08f},
         color);
    Part(rt, at, "Lantern Arm", MeshShape::Cylinder, {0.045f, 0.38f, 0.045f}, {x, 1.58f, 0.26f},
         color, {80.0f, 0.0f, 0.0f});
    Part(rt, at, "Lantern Hook", MeshShape::Cylinder, {0.02f, 0.12f, 0.02f}, {x, 1.5f, z}, kIron);
    Part(rt, at, "Lantern Cage", MeshShape::Box, {0.2f, 0.26f, 0.2f}, {x, 1.32f, z}, kIron);
    Part(rt, at, "Lantern Light", MeshShape::Sphere, {0.16f, 0.2f, 0.16f}, {x, 1.32f, z}, color);
    Part(rt, at, "Lantern Roof", MeshShape::Cone, {0.26f, 0.14f, 0.26f}, {x, 1.51f, z}, color);
}

void BuildScythe(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                 engine::Color color) {
    // A tall snath set on the ground; the long blade reaches forward from
    // its top, broad at the root and hooked down to its point.
    const float x = hand.x + 0.1f;
    const float top = 1.78f;
    Part(rt, at, "Scythe Snath", MeshShape::Cylinder, {0.06f, 1.8f, 0.06f}, {x, 0.9f, -0.02f},
         color, {6.0f, 0.0f, 0.0f});
    Part(rt, at, "Scythe Grip", MeshShape::Cylinder, {0.05f, 0.2f, 0.05f}, {x - 0.08f, 0.9f, 0.02f},
         color, {0.0f, 0.0f, 90.0f});
    Part(rt, at, "Scythe Tang", MeshShape::Box, {0.08f, 0.12f, 0.12f}, {x, top, 0.08f}, color);
    Part(rt, at, "Scythe Blade", MeshShape::Cone, {0.04f, 0.6f, 0.24f}, {x, top - 0.1f, 0.4f},
         kIron, {105.0f, 0.0f, 0.0f});
}

void BuildWand(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, HeadPlace head,
               engine::Color color) {
    // A short wand raised with a star at its tip, a book held open in the
    // other hand, and a tall pointed hood of a conjuror.
    Part(rt, at, "Wand", MeshShape::Cylinder, {0.04f, 0.5f, 0.04f},
         FromHand(hand, 0.0f, 0.22f, 0.16f), color, {30.0f, 0.0f, -10.0f});
    const Vec3 tip = FromHand(hand, -0.04f, 0.46f, 0.3f);
    Part(rt, at, "Wand Star", MeshShape::Box, {0.16f, 0.16f, 0.05f}, tip, kIron,
         {0.0f, 0.0f, 45.0f});
    Part(rt, at, "Wand Star Cross", MeshShape::Box, {0.16f, 0.16f, 0.05f}, tip, kIron);
    Part(rt, at, "Book", MeshShape::Box, {0.3f, 0.05f, 0.22f},
         FromHand(hand, -2.0f * hand.x + 0.1f, 0.04f, 0.22f), color, {-25.0f, 0.0f, 0.0f});
    Part(rt, at, "Conjuror's Hat", MeshShape::Cone, {head.size * 1.3f, 0.5f, head.size * 1.3f},
         head.at + Vec3{0.0f, head.size * 0.4f + 0.2f, -0.02f}, color, {-8.0f, 0.0f, 0.0f});
}

void BuildClub(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, engine::Color color) {
    // A heavy club held out and up, thick at the striking end and studded.
    // Held clear of a narrow build's head, inside a broad one's reach.
    const Vec3 grip{std::max(hand.x - 0.02f, 0.36f), hand.y, 0.1f};
    Part(rt, at, "Club", MeshShape::Cone, {0.38f, 1.0f, 0.38f}, grip + Vec3{0.0f, 0.46f, 0.0f},
         color, {180.0f, 0.0f, 0.0f});
    Part(rt, at, "Club End", MeshShape::Sphere, {0.38f, 0.24f, 0.38f},
         grip + Vec3{0.0f, 0.96f, 0.0f}, color);
    for (int k = 0; k < 4; ++k) {
        const float angle = 90.0f * static_cast<float>(k);
        const float rad = angle * 3.14159265f / 180.0f;
        Part(rt, at, "Club Stud", MeshShape::Cone, {0.08f, 0.14f, 0.08f},
             grip + Vec3{0.18f * std::cos(rad), 0.78f, 0.18f * std::sin(rad)}, kIron,
             {std::sin(rad) * 90.0f, 0.0f, -std::cos(rad) * 90.0f});
    }
}

void BuildHorn(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, HeadPlace head,
               engine::Color color) {
    // A great war horn raised to the lips, reaching forward and curving up
    // to its bell.
    const Vec3 mouth{0.04f, head.at.y - 0.06f,
                     std::min(head.at.z + head.size * 0.5f, 0.2f) - 0.02f};
    Part(rt, at, "Horn Tube", MeshShape::Cone, {0.14f, 0.34f, 0.14f},
         mouth + Vec3{0.0f, 0.03f, 0.17f}, color, {-80.0f, 0.0f, 0.0f});
    Part(rt, at, "Horn Curve", MeshShape::Cone, {0.26f, 0.28f, 0.26f},
         mouth + Vec3{0.0f, 0.11f, 0.36f}, color, {-120.0f, 0.0f, 0.0f});
    Part(rt, at, "Horn Bell", MeshShape::Cylinder, {0.3f, 0.05f, 0.3f},
         mouth + Vec3{0.0f, 0.2f, 0.45f}, kIron, {60.0f, 0.0f, 0.0f});
    Part(rt, at, "Horn Hand", MeshShape::Sphere, {0.12f, 0.12f, 0.12f},
         FromHand(hand, -0.1f, 0.3f, 0.3f), color);
}

void BuildBanner(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                 engine::Color color) {
    // A tall pole on the left, its flag flying out behind.
    const float x = -(hand.x + 0.06f);
    Part(rt, at, "Banner Pole", MeshShape::Cylinder, {0.06f, 1.9f, 0.06f}, {x, 0.95f, 0.04f},
         color);
    Part(rt, at, "Banner Finial", MeshShape::Cone, {0.12f, 0.2f, 0.12f}, {x, 2.0f, 0.04f}, kIron);
    Part(rt, at, "Banner Crossbar", MeshShape::Cylinder, {0.04f, 0.52f, 0.04f}, {x, 1.82f, -0.22f},
         color, {90.0f, 0.0f, 0.0f});
    Part(rt, at, "Banner Flag", MeshShape::Box, {0.03f, 0.62f, 0.5f}, {x, 1.5f, -0.22f}, color);
    Part(rt, at, "Banner Tail", MeshShape::Cone, {0.03f, 0.24f, 0.5f}, {x, 1.07f, -0.22f}, color,
         {180.0f, 0.0f, 0.0f});
}

void BuildCrown(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, HeadPlace head,
                engine::Color color) {
    // A pointed crown on the head and a sceptre in the hand.
    const Vec3 brow = head.at + Vec3{0.0f, head.size * 0.45f, 0.0f};
    Part(rt, at, "Crown Band", MeshShape::Cylinder, {head.size * 0.9f, 0.09f, head.size * 0.9f},
         brow, color);
    for (int k = 0; k < 5; ++k) {
        const float rad = (72.0f * static_cast<float>(k) + 90.0f) * 3.14159265f / 180.0f;
        Part(rt, at, "Crown Point", MeshShape::Cone, {0.07f, 0.14f, 0.07f},
             brow + Vec3{head.size * 0.4f * std::cos(rad), 0.11f, head.size * 0.4f * std::sin(rad)},
             color);
    }
    Part(rt, at, "Crown Jewel", MeshShape::Sphere, {0.07f, 0.07f, 0.05f},
         brow + Vec3{0.0f, 0.0f, head.size * 0.46f}, kIron);
    Part(rt, at, "Sceptre", MeshShape::Cylinder, {0.05f, 0.62f, 0.05f},
         FromHand(hand, 0.04f, 0.2f, 0.16f), color, {10.0f, 0.0f, 0.0f});
    Part(rt, at, "Sceptre Orb", MeshShape::Sphere, {0.16f, 0.16f, 0.16f},
         FromHand(hand, 0.04f, 0.54f, 0.22f), kIron);
}

void BuildFlail(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand, engine::Color color) {
    // A short handle held up, the chain and its spiked ball swung high over
    // the shoulder.
    const Vec3 grip{hand.x, hand.y + 0.1f, 0.14f};
    Part(rt, at, "Flail Handle", MeshShape::Cylinder, {0.07f, 0.26f, 0.07f}, grip, color);
    const Vec3 ball{std::min(hand.x + 0.06f, 0.42f), hand.y + 0.66f, 0.1f};
    const Vec3 top = grip + Vec3{0.0f, 0.13f, 0.0f};
    const Vec3 reach = ball - top;
    const float length = std::sqrt(reach.x * reach.x + reach.y * reach.y + reach.z * reach.z);
    Part(rt, at, "Flail Chain", MeshShape::Cylinder, {0.025f, length, 0.025f}, (top + ball) * 0.5f,
         kIron, {0.0f, 0.0f, -std::atan2(reach.x, reach.y) * 180.0f / 3.14159265f});
    Part(rt, at, "Flail Ball", MeshShape::Sphere, {0.32f, 0.32f, 0.32f}, ball, color);
    for (const Vec3 tilt : {Vec3{0, 0, 0}, Vec3{90, 0, 0}, Vec3{0, 0, 90}}) {
        Part(rt, at, "Flail Spikes", MeshShape::Cylinder, {0.04f, 0.44f, 0.04f}, ball, kIron, tilt);
    }
}

void BuildTrident(engine::Runtime& rt, engine::SceneObject& at, HandPlace hand,
                  engine::Color color) {
    // Taller than the unit, its three prongs on a cross-piece at the top.
    const float x = hand.x + 0.04f;
    Part(rt, at, "Trident Shaft", MeshShape::Cylinder, {0.06f, 1.5f, 0.06f}, {x, 0.78f, 0.1f},
         color);
    Part(rt, at, "Trident Cross", MeshShape::Box, {0.4f, 0.06f, 0.06f}, {x, 1.56f, 0.1f}, color);
    for (const float dx : {-0.17f, 0.0f, 0.17f}) {
        const float length = dx == 0.0f ? 0.36f : 0.28f;
        Part(rt, at, "Trident Prong", MeshShape::Cone, {0.07f, length, 0.07f},
             {x + dx, 1.58f + length * 0.5f, 0.1f}, kIron);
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
    if (shape == "armoured") {
        return {{0.0f, 1.06f, 0.02f}, 0.3f};
    }
    if (shape == "small") {
        return {{0.0f, 0.66f, 0.03f}, 0.32f};
    }
    return {{0.0f, 1.0f, 0.0f}, 0.26f};
}

HandPlace HandOf(std::string_view shape) {
    if (shape == "stout") {
        return {0.42f, 0.5f};
    }
    if (shape == "hulking") {
        return {0.5f, 0.58f};
    }
    if (shape == "robed") {
        return {0.36f, 0.64f};
    }
    if (shape == "hooded") {
        return {0.48f, 0.6f};
    }
    if (shape == "beast") {
        return {0.3f, 0.56f};
    }
    if (shape == "armoured") {
        // Out past the pauldrons, so that what the hands hold shows.
        return {0.5f, 0.64f};
    }
    if (shape == "small") {
        return {0.28f, 0.38f};
    }
    return {0.34f, 0.62f};
}

float MarkerHeight(std::string_view shape, std::string_view prop) {
    const HeadPlace head = HeadOf(shape);
    // Over the point of the mage's hat, the healer's halo, the antlers.
    if (prop == "staff") {
        return head.at.y + 0.9f;
    }
    if (prop == "censer") {
        return head.at.y + 0.58f;
    }
    if (prop == "antlers") {
        return head.at.y + 0.68f;
    }
    const float top = head.at.y + head.size * 0.5f;
    if (prop == "crown") {
        return top + 0.34f;
    }
    if (prop == "wand") {
        // Over the point of the conjuror's hat.
        return head.at.y + head.size * 0.4f + 0.45f + 0.14f;
    }
    if (prop == "lute") {
        return top + 0.36f;
    }
    return top + 0.22f;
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
    } else if (shape == "armoured") {
        // Plate: a square breastplate, broad pauldrons, a skirt of faulds
        // and a crest along the helm.
        SetTrunk(body, MeshShape::Box, Vec3{0.5f, 0.56f, 0.38f} * g, Vec3{0.0f, 0.62f, 0.0f} * g);
        Part(rt, body, "Faulds", MeshShape::Cylinder, Vec3{0.54f, 0.16f, 0.44f} * g,
             Vec3{0.0f, -0.34f, 0.0f} * g, cloth);
        Part(rt, body, "Gorget", MeshShape::Cylinder, Vec3{0.32f, 0.1f, 0.3f} * g,
             Vec3{0.0f, 0.3f, 0.0f} * g, cloth);
        for (const float side : {-1.0f, 1.0f}) {
            Part(rt, body, "Pauldron", MeshShape::Sphere, Vec3{0.3f, 0.24f, 0.34f} * g,
                 Vec3{side * 0.3f, 0.22f, 0.0f} * g, cloth);
            Part(rt, body, "Pauldron Lame", MeshShape::Box, Vec3{0.26f, 0.06f, 0.34f} * g,
                 Vec3{side * 0.34f, 0.11f, 0.0f} * g, cloth, {0.0f, 0.0f, side * 25.0f});
            Part(rt, body, "Greave", MeshShape::Box, Vec3{0.17f, 0.32f, 0.2f} * g,
                 Vec3{side * 0.13f, -0.46f, 0.0f} * g, cloth);
        }
        Part(rt, body, "Crest", MeshShape::Box, Vec3{0.05f, 0.14f, 0.36f} * g,
             Vec3{0.0f, 0.58f, 0.0f} * g, cloth);
    } else if (shape == "small") {
        // Knee-high, with a big head and long ears standing out sideways.
        SetTrunk(body, MeshShape::Capsule, Vec3{0.32f, 0.46f, 0.3f} * g,
                 Vec3{0.0f, 0.32f, 0.0f} * g);
        for (const float side : {-1.0f, 1.0f}) {
            Part(rt, body, "Foot", MeshShape::Cylinder, Vec3{0.11f, 0.14f, 0.12f} * g,
                 Vec3{side * 0.08f, -0.24f, 0.02f} * g, cloth);
            Part(rt, body, "Ear", MeshShape::Cone, Vec3{0.12f, 0.32f, 0.06f} * g,
                 Vec3{side * 0.27f, 0.38f, 0.0f} * g, cloth, {0.0f, 0.0f, -side * 70.0f});
        }
    } else if (shape == "winged") {
        // A slim figure with two wings spread wide from the shoulders.
        SetTrunk(body, MeshShape::Capsule, Vec3{0.34f, 0.78f, 0.3f} * g,
                 Vec3{0.0f, 0.48f, 0.0f} * g);
        Part(rt, body, "Mantle", MeshShape::Sphere, Vec3{0.42f, 0.22f, 0.36f} * g,
             Vec3{0.0f, 0.24f, -0.02f} * g, cloth);
        for (const float side : {-1.0f, 1.0f}) {
            // Swept back as well as out, so they show past whatever the
            // hands hold, from in front and from the side.
            Part(rt, body, "Wing", MeshShape::Cone, Vec3{0.42f, 1.0f, 0.05f} * g,
                 Vec3{side * 0.28f, 0.52f, -0.28f} * g, cloth,
                 {-12.0f, side * 35.0f, -side * 36.0f});
            Part(rt, body, "Pinion", MeshShape::Cone, Vec3{0.3f, 0.72f, 0.04f} * g,
                 Vec3{side * 0.3f, 0.26f, -0.32f} * g, cloth,
                 {-12.0f, side * 35.0f, -side * 72.0f});
        }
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
    const HandPlace hand = HandOf(shape);
    const HeadPlace head = HeadOf(shape);
    if (prop == "bow") {
        BuildBow(rt, animated, color);
    } else if (prop == "spear") {
        BuildSpear(rt, animated, color);
    } else if (prop == "axe") {
        BuildAxe(rt, animated, color);
    } else if (prop == "staff") {
        BuildStaff(rt, animated, head, color);
    } else if (prop == "censer") {
        BuildCenser(rt, animated, head, color);
    } else if (prop == "bomb_bag") {
        BuildBombBag(rt, animated, color);
    } else if (prop == "antlers") {
        BuildAntlers(rt, animated, shape, color);
    } else if (prop == "shield") {
        BuildShield(rt, animated, hand, color);
    } else if (prop == "hammer") {
        BuildHammer(rt, animated, hand, color);
    } else if (prop == "dagger") {
        BuildDagger(rt, animated, hand, color);
    } else if (prop == "sling") {
        BuildSling(rt, animated, hand, color);
    } else if (prop == "lute") {
        BuildLute(rt, animated, hand, color);
        BuildCap(rt, animated, head, color);
    } else if (prop == "lantern") {
        BuildLantern(rt, animated, hand, color);
    } else if (prop == "scythe") {
        BuildScythe(rt, animated, hand, color);
    } else if (prop == "wand") {
        BuildWand(rt, animated, hand, head, color);
    } else if (prop == "club") {
        BuildClub(rt, animated, hand, color);
    } else if (prop == "horn") {
        BuildHorn(rt, animated, hand, head, color);
    } else if (prop == "banner") {
        BuildBanner(rt, animated, hand, color);
    } else if (prop == "crown") {
        BuildCrown(rt, animated, hand, head, color);
    } else if (prop == "flail") {
        BuildFlail(rt, animated, hand, color);
    } else if (prop == "trident") {
        BuildTrident(rt, animated, hand, color);
    }
}

namespace {
void RaiseTop(const engine::SceneObject& object, const engine::Transform& frame, float& top) {
    if (!object.ActiveSelf()) {
        return;
    }
    for (const engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
        if (!mesh->Enabled()) {
            continue;
        }
        // The corners of the shape's box: a little above a round top, never below.
        const Vec3 size = mesh->Size();
        for (const float x : {-0.5f, 0.5f}) {
            for (const float y : {-0.5f, 0.5f}) {
                for (const float z : {-0.5f, 0.5f}) {
                    const Vec3 world =
                        object.GetTransform().TransformPoint({x * size.x, y * size.y, z * size.z});
                    top = std::max(top, frame.InverseTransformPoint(world).y);
                }
            }
        }
    }
    for (const engine::SceneObject* child : object.Children()) {
        RaiseTop(*child, frame, top);
    }
}
}  // namespace

float FigureTop(const engine::SceneObject& figure, const engine::SceneObject& frame) {
    float top = 0.0f;
    RaiseTop(figure, frame.GetTransform(), top);
    return top;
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
