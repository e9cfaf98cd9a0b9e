#include "game/scene/Doodads.h"

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateDoodad.h"
#include "game/presentation/ScrollTexture.h"

namespace game {

namespace {

using engine::Color;
using engine::MeshShape;
using engine::Vec3;

// The outer cells' far edge, from the board's centre.
constexpr float kBoardEdge = 3.0f * GameBoard::CellPitch + 0.5f;
// Colours in the board's own look: its stone and its moss.
constexpr Color kStone{0.45f, 0.43f, 0.40f, 1.0f};
constexpr Color kMoss{0.30f, 0.38f, 0.26f, 1.0f};
constexpr Color kWood{0.36f, 0.26f, 0.18f, 1.0f};
constexpr Color kIron{0.24f, 0.22f, 0.21f, 1.0f};
constexpr Color kLampGlow{1.0f, 0.80f, 0.38f, 1.0f};
constexpr Color kLeaves{0.22f, 0.48f, 0.26f, 1.0f};
constexpr Color kLeavesLight{0.30f, 0.58f, 0.30f, 1.0f};
constexpr Color kWater{0.16f, 0.38f, 0.58f, 1.0f};

constexpr const char* kDoodadsName = DoodadsName;

engine::MeshRenderer& AddPart(engine::Runtime& rt, engine::SceneObject& parent, const char* name,
                              MeshShape shape, Vec3 size, Vec3 at, Color color) {
    auto& part = rt.CreateObject(name, &parent);
    part.GetTransform().SetLocalPosition(at);
    return part.AddComponent<engine::MeshRenderer>(shape, size, color);
}

// The root with its collider and reaction, a plinth level with the board's
// top, and the swaying model standing on it.
struct Piece {
    engine::SceneObject* root;
    engine::SceneObject* model;
    AnimateDoodad* doodad;
};

Piece StartPiece(engine::Runtime& rt, engine::SceneObject& parent, GameBoard& board,
                 const char* name, Vec3 at, Vec3 bounds, Color plinth) {
    auto& root = rt.CreateObject(name, &parent);
    root.SetLayer(AnimateDoodad::kDoodadLayer);
    root.GetTransform().SetPosition(at);
    root.AddComponent<engine::BoxCollider>(Vec3{0.0f, bounds.y * 0.5f, 0.0f}, bounds);
    AddPart(rt, root, "Plinth", MeshShape::Box, {bounds.x, 0.2f, bounds.z}, {0.0f, 0.1f, 0.0f},
            plinth);
    auto& model = rt.CreateObject("Model", &root);
    model.GetTransform().SetLocalPosition({0.0f, 0.2f, 0.0f});
    auto& sway = root.AddComponent<DoodadSway>();
    sway.model = model.SelfRef();
    auto& doodad = root.AddComponent<AnimateDoodad>();
    doodad.gameBoard = board.SelfRef<GameBoard>();
    return {&root, &model, &doodad};
}

void AddEffect(engine::Runtime& rt, Piece& piece, const char* effect, Color color, Vec3 at) {
    auto& object = rt.CreateObject("Effect", piece.root);
    object.GetTransform().SetLocalPosition(at);
    auto& particles = object.AddComponent<engine::ParticleSystem>(effect, color);
    piece.doodad->effect = particles.SelfRef<engine::ParticleSystem>();
}

void BuildLantern(engine::Runtime& rt, engine::SceneObject& parent, GameBoard& board, Vec3 at) {
    Piece piece = StartPiece(rt, parent, board, "Lantern", at, {0.8f, 1.5f, 0.8f}, kStone);
    engine::SceneObject& m = *piece.model;
    AddPart(rt, m, "Post", MeshShape::Cylinder, {0.14f, 0.8f, 0.14f}, {0.0f, 0.4f, 0.0f}, kWood);
    AddPart(rt, m, "Lamp", MeshShape::Sphere, {0.34f, 0.34f, 0.34f}, {0.0f, 0.92f, 0.0f},
            kLampGlow);
    AddPart(rt, m, "Cap", MeshShape::Cone, {0.44f, 0.24f, 0.44f}, {0.0f, 1.16f, 0.0f}, kIron);
    AddEffect(rt, piece, "embers", Color::Clear(), {0.0f, 1.1f, 0.0f});
    piece.root->GetComponent<DoodadSway>()->axis = Vec3::Right();
}

void BuildTree(engine::Runtime& rt, engine::SceneObject& parent, GameBoard& board, Vec3 at) {
    Piece piece = StartPiece(rt, parent, board, "Tree", at, {1.0f, 1.7f, 1.0f}, kMoss);
    engine::SceneObject& m = *piece.model;
    AddPart(rt, m, "Trunk", MeshShape::Cylinder, {0.2f, 0.5f, 0.2f}, {0.0f, 0.25f, 0.0f}, kWood);
    AddPart(rt, m, "Foliage", MeshShape::Cone, {0.9f, 0.7f, 0.9f}, {0.0f, 0.8f, 0.0f}, kLeaves);
    AddPart(rt, m, "Crown", MeshShape::Cone, {0.64f, 0.56f, 0.64f}, {0.0f, 1.2f, 0.0f},
            kLeavesLight);
    AddEffect(rt, piece, "splinters", kLeavesLight, {0.0f, 1.0f, 0.0f});
}

}  // namespace

void BuildDoodads(engine::Runtime& rt, GameBoard& board) {
    auto& doodads = rt.CreateObject(kDoodadsName);
    // The lantern beyond the last column, the tree beyond Purple's back row
    // near its first column: both clear of the outer cells by half a cell or
    // more, in the open parts of the match camera's view.
    BuildLantern(rt, doodads, board, {-1.8f, 0.0f, kBoardEdge + 0.75f});
    BuildTree(rt, doodads, board, {kBoardEdge + 1.3f, 0.0f, -3.3f});
}

engine::SceneObject& BuildWaterStrip(engine::Runtime& rt) {
    constexpr float kLength = 2.0f * kBoardEdge;
    constexpr float kWidth = 1.1f;
    // Ripples about a cell and a half apart.
    constexpr float kRepeat = 1.5f;
    auto& water = rt.CreateObject("Water Strip");
    // Beyond the first column, a little below the board's top, like a moat.
    water.GetTransform().SetPosition({0.0f, 0.02f, -(kBoardEdge + 0.25f + kWidth * 0.5f)});
    auto& mesh = water.AddComponent<engine::MeshRenderer>(MeshShape::Plane,
                                                          Vec3{kLength, 1.0f, kWidth}, kWater);
    mesh.SetCastsShadows(false);
    mesh.GetMaterial().mainTexture = "water";
    mesh.GetMaterial().mainTextureTiling = {kLength / kRepeat, 1.0f};
    auto& scroll = water.AddComponent<ScrollTexture>();
    scroll.rend = mesh.SelfRef<engine::MeshRenderer>();
    return water;
}

}  // namespace game
