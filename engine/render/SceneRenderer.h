#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Renderers.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "engine/render/ParticleStyles.h"

namespace engine {
class Runtime;
class Transform;
}  // namespace engine

namespace engine::render {

// Column-major 4 × 4, as OpenGL takes it.
using Mat4 = std::array<float, 16>;

// Draws the scene's meshes, sprites and particles from the main camera with
// one directional light, and the shadows they cast on the ground. Needs the
// window's GL context to be current for its whole life. Reads the scene
// only: particles are worked out afresh each frame from their system's
// simulation time.
class SceneRenderer {
  public:
    static constexpr Color kClearColor{0.10f, 0.11f, 0.14f, 1.0f};
    // Size of a sprite's quad in its local xz plane.
    static constexpr float kSpriteSize = 0.9f;
    // The board's top faces: the board cells are 0.2 high and centred at 0.1.
    static constexpr float kDefaultGroundHeight = 0.2f;
    // The sprite drawn as a soft blob shadow on the ground under its object.
    static constexpr const char* kShadowSprite = "shadow";

    // Round shapes come in this many levels of detail, by their size on screen.
    static constexpr std::size_t kDetailLevels = 4;

    SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;
    ~SceneRenderer();

    // Clears and draws into the current framebuffer of the given size.
    void Render(const Runtime& runtime, int width, int height);
    // Meshes, sprites and particle systems drawn by the last Render.
    int DrawCount() const { return drawCount_; }

    // The height of the ground: shadows land on the top faces lying at it
    // (the board's cells), flat particles lie just over it, and particles
    // below it are left out, as the board hides them.
    float GroundHeight() const { return groundHeight_; }
    void SetGroundHeight(float height) { groundHeight_ = height; }
    // Whether meshes that cast shadows project them onto the ground along
    // the light; blob shadows are drawn either way.
    bool PlanarShadows() const { return planarShadows_; }
    void SetPlanarShadows(bool on) { planarShadows_ = on; }
    // 0 draws everything; 1 (low) draws no shadows of either kind and every
    // other particle of each system, always the same ones.
    int QualityLevel() const { return qualityLevel_; }
    void SetQualityLevel(int level) { qualityLevel_ = level >= 1 ? 1 : 0; }
    bool LowQuality() const { return qualityLevel_ >= 1; }

    // Where the pointer is, in engine screen points (none when it is away):
    // the cell marker under it is drawn emphasised.
    void SetPointer(std::optional<Vec3> screenPoint) { pointer_ = screenPoint; }
    std::optional<Vec3> Pointer() const { return pointer_; }

  private:
    struct Mesh {
        std::uint32_t vao = 0;
        std::uint32_t vbo = 0;
        std::uint32_t ibo = 0;
        int indexCount = 0;
    };
    struct MeshDraw {
        const Mesh* mesh;
        MeshShape shape;
        Mat4 model;
        std::array<float, 9> normal;
        Material material;
        Vec3 size;
        bool box;
        bool twoSided;
        float variation;
        float depth;
        // Its axes turned inside out: its triangles wind clockwise on screen.
        bool mirrored = false;
        // Not a box, and with a main texture the shader draws.
        bool patterned = false;
        // Its detail level, and its place in the frame's instance data.
        std::size_t level = 0;
        std::size_t slot = 0;
    };
    struct SpriteDraw {
        Mat4 model;
        Color color;
        int shape;
        float depth;
        // 1 for the cell marker under the pointer.
        float emphasis = 0.0f;
    };
    // One transparent surface, in the order they are drawn.
    struct Layered {
        float depth;
        bool sprite;
        std::size_t index;
    };
    struct SystemDraw {
        std::size_t first;
        std::size_t count;
        ParticleBlend blend;
        float depth;
    };
    struct Program {
        std::uint32_t id = 0;
        int viewProj = -1;
        int model = -1;
    };
    // What differs from mesh to mesh comes per instance; these are the
    // frame's.
    struct MeshProgram {
        Program program;
        int lightDir = -1;
        int lightColor = -1;
        int viewDir = -1;
        int ground = -1;
    };
    // What every draw of one frame shares.
    struct Frame {
        Mat4 viewProj{};
        Vec3 viewDir;
        Vec3 light;
        Color lightColor;
        float time = 0.0f;
        // Whether the depth below the ground is packed away (a view from
        // above), which the shadows rely on.
        bool splitDepth = false;
        // Whether the view turns space inside out.
        bool viewMirrored = false;
        // Window pixels per world unit: the view is orthographic.
        float pixelsPerUnit = 1.0f;
    };

    void Collect(const Runtime& runtime, Vec3 cameraPos, Vec3 cameraForward);
    // Whether the pointer's ray passes through a sprite's quad.
    bool UnderPointer(const Mat4& model) const;
    void CollectParticles(const ParticleSystem& system, Vec3 cameraPos, Vec3 cameraForward);
    void BuildParticleVertices(Vec3 cameraRight, Vec3 cameraUp);
    void UseMeshProgram(const MeshProgram& program);
    void UseSpriteProgram();
    // Writes the instance data of the draws in the list, in its order.
    void WriteInstances(const std::vector<std::size_t>& list);
    // Draws count meshes of one shape whose instances follow one another
    // from first's slot on.
    void IssueMeshes(const MeshDraw& first, int count);
    // Draws a list whose runs of one shape go as one draw each.
    void IssueMeshList(const std::vector<std::size_t>& list);
    void IssueSprite(const SpriteDraw& draw);
    void BuildShadowGeometry();
    // Issues the frame's lists, collected or made up.
    void DrawFrame(float shadowStrength);
    void WarmUp();
    void DrawShadows(float strength);

    // Lit shapes, boxes with their rounded edges, and shapes with a main
    // texture; for the ground seen from above, the same packing what lies
    // below it away.
    MeshProgram plain_;
    MeshProgram block_;
    MeshProgram patterned_;
    MeshProgram groundPlain_;
    MeshProgram groundBlock_;
    MeshProgram groundPatterned_;

    Program sprite_;
    int uSpriteColor_ = -1;
    int uSpriteShape_ = -1;
    int uSpriteTime_ = -1;
    int uSpriteEmphasis_ = -1;
    std::optional<Vec3> pointer_;
    // The pointer's ray into the scene this frame, when there is a pointer.
    bool pointerRayValid_ = false;
    Vec3 pointerOrigin_;
    Vec3 pointerDirection_;

    Program shadow_;
    int uShadowColor_ = -1;
    int uShadowDepth_ = -1;

    Program particle_;
    int uParticleDepth_ = -1;

    static constexpr int kShapeCount = 7;
    // By detail level, coarsest first; then by shape.
    std::array<std::array<Mesh, kShapeCount>, kDetailLevels> meshes_{};
    std::uint32_t instanceVbo_ = 0;
    std::vector<float> instances_;
    // Coarse copies of the shapes, kept here: every caster is flattened onto
    // the ground on the CPU, and all of them go to the GPU as one draw.
    struct Outline {
        std::vector<Vec3> points;
        std::vector<std::uint32_t> indices;
    };
    std::array<Outline, kShapeCount> outlines_{};
    std::uint32_t shadowVao_ = 0;
    std::uint32_t shadowVbo_ = 0;
    std::uint32_t shadowIbo_ = 0;
    Mesh quad_{};
    std::uint32_t particleVao_ = 0;
    std::uint32_t particleVbo_ = 0;

    Frame frame_;
    std::uint32_t bound_ = 0;
    // Set while the ground is drawn from above: its hidden parts get packed
    // depths.
    bool packGround_ = false;
    float groundHeight_ = kDefaultGroundHeight;
    bool planarShadows_ = true;
    int qualityLevel_ = 0;

    // Per-frame lists, kept to reuse their storage.
    std::vector<MeshDraw> meshDraws_;
    std::vector<std::size_t> ground_;
    std::vector<std::size_t> groundOpaque_;
    std::vector<std::size_t> groundClear_;
    std::vector<std::size_t> layeredMeshes_;
    std::vector<std::size_t> raised_;
    std::vector<std::size_t> casters_;
    std::vector<SpriteDraw> spriteDraws_;
    std::vector<Particle> blobs_;
    std::vector<Layered> layered_;
    std::vector<Particle> particles_;
    std::vector<SystemDraw> systems_;
    std::vector<float> particleVertices_;
    std::vector<float> shadowVertices_;
    std::vector<std::uint32_t> shadowIndices_;
    // The points of the caster in hand, in the world.
    std::vector<Vec3> world_;
    int drawCount_ = 0;
};

}  // namespace engine::render
