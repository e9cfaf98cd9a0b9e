#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Renderers.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace engine {
class Runtime;
class Transform;
}  // namespace engine

namespace engine::render {

// Column-major 4 × 4, as OpenGL takes it.
using Mat4 = std::array<float, 16>;

// Draws the scene's meshes and sprites from the main camera with one
// directional light. Needs the window's GL context to be current for its
// whole life. Reads the scene only.
class SceneRenderer {
  public:
    static constexpr Color kClearColor{0.10f, 0.11f, 0.14f, 1.0f};
    // Size of a sprite's quad in its local xz plane.
    static constexpr float kSpriteSize = 0.9f;

    SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;
    ~SceneRenderer();

    // Clears and draws into the current framebuffer of the given size.
    void Render(const Runtime& runtime, int width, int height);
    // Objects drawn by the last Render.
    int DrawCount() const { return drawCount_; }

  private:
    struct Mesh {
        std::uint32_t vao = 0;
        std::uint32_t vbo = 0;
        std::uint32_t ibo = 0;
        int indexCount = 0;
    };
    struct Draw {
        const Mesh* mesh;
        Mat4 model;
        std::array<float, 9> normal;
        Color color;
        float saturation;
        bool lit;
        float depth;
    };

    void Collect(const Runtime& runtime, Vec3 cameraPos, Vec3 cameraForward);
    void Issue(const Draw& draw);

    std::uint32_t program_ = 0;
    int uViewProj_ = -1;
    int uModel_ = -1;
    int uNormal_ = -1;
    int uColor_ = -1;
    int uSaturation_ = -1;
    int uLit_ = -1;
    int uLightDir_ = -1;
    std::array<Mesh, 7> meshes_{};
    Mesh sprite_{};
    std::vector<Draw> opaque_;
    std::vector<Draw> transparent_;
    int drawCount_ = 0;
};

}  // namespace engine::render
