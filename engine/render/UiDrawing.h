#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace engine::render {

// Draws ImGui's draw lists over the current framebuffer, as ImGui's own
// OpenGL back end would and with the same pixels, but the plain shapes (all
// that is not a glyph) go through a shader that does not read the font
// texture: on the software renderer the texture read is most of what a UI
// pixel costs. Leaves the GL state as it found it. Needs the GL context
// current for its whole life.
class UiDrawing {
  public:
    // A run of plain triangles smaller than this many pixels stays in the
    // textured draw around it: a change of shader costs more than it saves.
    static constexpr float kMinPlainPixels = 1500.0f;

    UiDrawing();
    UiDrawing(const UiDrawing&) = delete;
    UiDrawing& operator=(const UiDrawing&) = delete;
    ~UiDrawing();

    // whiteUv is where the font atlas keeps its white texel, which every
    // plain shape samples.
    void Draw(const ImDrawData& data, ImVec2 whiteUv);
    // Draws issued by the last Draw, and how many of them were plain.
    int DrawCalls() const { return drawCalls_; }
    int PlainDrawCalls() const { return plainDrawCalls_; }

  private:
    struct Program {
        std::uint32_t id = 0;
        int projection = -1;
    };
    // A stretch of one command's indices drawn with one shader.
    struct Run {
        unsigned int first;
        unsigned int count;
        bool plain;
        float pixels;
    };
    void SplitIntoRuns(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 whiteUv);

    Program textured_;
    Program plain_;
    int textureUnit_ = -1;
    std::uint32_t vao_ = 0;
    std::uint32_t vbo_ = 0;
    std::uint32_t ibo_ = 0;
    std::vector<Run> runs_;
    int drawCalls_ = 0;
    int plainDrawCalls_ = 0;
};

}  // namespace engine::render
