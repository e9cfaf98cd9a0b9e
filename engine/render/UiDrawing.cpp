/*
 * Draws Dear ImGui's draw data with OpenGL, skipping the texture fetch for large areas of plain
 * colour. The constructor links two variants of one shader and records a vertex layout that both
 * use. For each draw command, Draw has SplitIntoRuns sort the triangles into plain and textured
 * runs in runs_, then issues one GL call per run in the original order, as blending depends on it.
 * SavedState brackets that work, reading the caller's GL state before it and writing it back when
 * Draw returns. The GL context must be current for construction, drawing and destruction.
 */
#include "engine/render/UiDrawing.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/render/GlProgram.h"

namespace engine::render {

namespace {

// The attribute locations are fixed here and shared by both variants, so one vertex array serves
// either program. Without TEXTURED, aUv is simply not read.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
#ifdef TEXTURED
out vec2 vUv;
#endif
out vec4 vColor;
void main() {
#ifdef TEXTURED
    vUv = aUv;
#endif
    vColor = aColor;
    gl_Position = uProjection * vec4(aPos, 0.0, 1.0);
}
)";

// The white texel comes back as exactly 1 in every channel, so a plain shape
// gets its vertex colour either way.
constexpr const char* kFragmentShader = R"(#version 330 core
#ifdef TEXTURED
uniform sampler2D uTexture;
in vec2 vUv;
#endif
in vec4 vColor;
out vec4 fragColor;
void main() {
#ifdef TEXTURED
    fragColor = vColor * texture(uTexture, vUv);
#else
    fragColor = vColor;
#endif
}
)";

GLuint UiProgram(bool textured) {
    // The variant's define goes right after the version line.
    const auto withDefine = [textured](std::string source) {
        if (textured) {
            // GLSL wants the version directive ahead of any other directive, so the define can't
            // go at the very front.
            source.insert(source.find('\n') + 1, "#define TEXTURED\n");
        }
        return source;
    };
    // The temporary strings live until the end of this full expression, so both c_str() pointers
    // stay valid throughout the LinkProgram call.
    return LinkProgram(withDefine(kVertexShader).c_str(), withDefine(kFragmentShader).c_str(),
                       "UI shader");
}

// ImDrawIdx can be configured as 16 or 32 bits wide; the type given to GL has to match or the
// index buffer would be read at the wrong stride.
constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;

// What Draw changes, as it was before, to be put back after.
struct SavedState {
    GLint program = 0;
    // The 2D texture bound to unit 0, whichever unit was active before.
    GLint texture = 0;
    GLint activeTexture = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint viewport[4] = {};
    GLint scissorBox[4] = {};
    GLint blendSrcRgb = 0;
    GLint blendDstRgb = 0;
    GLint blendSrcAlpha = 0;
    GLint blendDstAlpha = 0;
    GLint blendEquationRgb = 0;
    GLint blendEquationAlpha = 0;
    GLboolean blend = GL_FALSE;
    GLboolean cullFace = GL_FALSE;
    GLboolean depthTest = GL_FALSE;
    GLboolean stencilTest = GL_FALSE;
    GLboolean scissorTest = GL_FALSE;

    SavedState() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // The active unit is read before this switch, and the texture binding after it, because
        // the binding query answers for the active unit. Unit 0 stays active afterwards, and
        // Draw's glBindTexture calls count on that.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
        blend = glIsEnabled(GL_BLEND);
        cullFace = glIsEnabled(GL_CULL_FACE);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        stencilTest = glIsEnabled(GL_STENCIL_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

    ~SavedState() {
        glUseProgram(static_cast<GLuint>(program));
        // Unit 0 is still active here, so the texture returns to the unit it was read from; only
        // then may the active unit change.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        // The element buffer binding belongs to the vertex array, so this brings it back too.
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glBlendEquationSeparate(static_cast<GLenum>(blendEquationRgb),
                                static_cast<GLenum>(blendEquationAlpha));
        glBlendFuncSeparate(static_cast<GLenum>(blendSrcRgb), static_cast<GLenum>(blendDstRgb),
                            static_cast<GLenum>(blendSrcAlpha), static_cast<GLenum>(blendDstAlpha));
        const auto set = [](GLenum cap, GLboolean on) {
            if (on == GL_TRUE) {
                glEnable(cap);
            } else {
                glDisable(cap);
            }
        };
        set(GL_BLEND, blend);
        set(GL_CULL_FACE, cullFace);
        set(GL_DEPTH_TEST, depthTest);
        set(GL_STENCIL_TEST, stencilTest);
        set(GL_SCISSOR_TEST, scissorTest);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    }
};

}  // namespace

UiDrawing::UiDrawing() {
    const auto program = [](bool textured) {
        Program p;
        p.id = UiProgram(textured);
        p.projection = glGetUniformLocation(p.id, "uProjection");
        return p;
    };
    plain_ = program(false);
    try {
        textured_ = program(true);
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the first program
        // has to be deleted here.
        glDeleteProgram(plain_.id);
        throw;
    }
    textureUnit_ = glGetUniformLocation(textured_.id, "uTexture");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    GLint lastVertexArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);
    GLint lastArrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The bound vertex array remembers this binding, so Draw gets ibo_ back just by binding vao_.
    // It doesn't remember the GL_ARRAY_BUFFER binding as such, which is why Draw binds vbo_ itself
    // before uploading.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    constexpr GLsizei stride = sizeof(ImDrawVert);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    glEnableVertexAttribArray(2);
    // Four bytes per colour, normalised: 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(static_cast<GLuint>(lastVertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastArrayBuffer));
}

UiDrawing::~UiDrawing() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteProgram(plain_.id);
    glDeleteProgram(textured_.id);
}

// Works in two passes. The first groups neighbouring triangles of one kind and adds up their
// areas; the second turns plain runs that are too small into textured ones and merges the
// neighbours. The result replaces runs_, so it must be drawn before the next call.
void UiDrawing::SplitIntoRuns(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 whiteUv) {
    runs_.clear();
    const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
    // Indices count from the command's VtxOffset: with 1000 vertices and an offset of 600, only
    // indices below 400 are in range.
    const auto vertexCount = static_cast<unsigned int>(list.VtxBuffer.Size) - cmd.VtxOffset;
    for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
        bool plain = true;
        for (unsigned int k = 0; k < 3; ++k) {
            const unsigned int v = indices[i + k];
            // The range test comes first, so an index out of range makes the triangle textured
            // without reading a vertex. All three corners must sit exactly on the white texel;
            // only then is the whole triangle free of texture detail.
            plain = plain && v < vertexCount && vertices[v].uv.x == whiteUv.x &&
                    vertices[v].uv.y == whiteUv.y;
        }
        float pixels = 0.0f;
        if (plain) {
            const ImVec2 a = vertices[indices[i]].pos;
            const ImVec2 b = vertices[indices[i + 1]].pos;
            const ImVec2 c = vertices[indices[i + 2]].pos;
            // Half the cross product of two edges, made positive for either winding: corners
            // (0,0), (10,0) and (0,4) give 20. Positions are in ImGui's units, before
            // FramebufferScale, and clipping isn't taken into account.
            pixels = 0.5f * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        }
        if (!runs_.empty() && runs_.back().plain == plain) {
            runs_.back().count += 3;
            runs_.back().pixels += pixels;
        } else {
            // The start counts from the beginning of the list's index buffer, so Draw uses it
            // without adding IdxOffset again.
            runs_.push_back({cmd.IdxOffset + i, 3, plain, pixels});
        }
    }
    // Small plain runs join the textured ones around them.
    std::size_t kept = 0;
    // Compacts in place: kept never passes the run being read, so nothing unread is overwritten.
    // Textured 30, small plain 6 and textured 12 indices become one textured run of 48. Adding
    // counts is enough because runs follow each other without gaps; the areas of merged runs are
    // not kept up.
    for (Run& run : runs_) {
        if (run.plain && run.pixels < kMinPlainPixels) {
            run.plain = false;
        }
        if (kept > 0 && runs_[kept - 1].plain == run.plain) {
            runs_[kept - 1].count += run.count;
        } else {
            runs_[kept++] = run;
        }
    }
    runs_.resize(kept);
}

void UiDrawing::Draw(const ImDrawData& data, ImVec2 whiteUv) {
    drawCalls_ = 0;
    plainDrawCalls_ = 0;
    const int width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const int height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    // The counters are already zero here, so an empty frame reports no draws. Leaving now also
    // keeps a zero size out of the projection's divisions.
    if (width <= 0 || height <= 0 || data.CmdListsCount == 0) {
        return;
    }
    // Must come before the first state change below; its destructor restores the state on leaving
    // the function.
    const SavedState saved;
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colours carry straight alpha, while the alpha channel accumulates coverage: 0.5 over 0.5
    // gives 0.5 + 0.5 × 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, width, height);
    const float l = data.DisplayPos.x;
    const float r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y;
    const float b = data.DisplayPos.y + data.DisplaySize.y;
    // Column-major orthographic projection with y pointing down: the left edge maps to -1 and the
    // top edge to +1. On an 800 × 600 display at the origin, (200, 150) lands at (-0.5, 0.5).
    const float projection[16] = {
        2.0f / (r - l), 0.0f, 0.0f, 0.0f,  0.0f, 2.0f / (t - b),    0.0f,
        0.0f,           0.0f, 0.0f, -1.0f, 0.0f, (r + l) / (l - r), (t + b) / (b - t),
        0.0f,           1.0f};
    // textured_ must stay last: it is left in use for the sampler uniform set next, and bound
    // starts out from it.
    for (const Program& p : {plain_, textured_}) {
        glUseProgram(p.id);
        glUniformMatrix4fv(p.projection, 1, GL_FALSE, projection);
    }
    glUniform1i(textureUnit_, 0);
    GLuint bound = textured_.id;
    // A sampler object left on unit 0 would override the texture's own filtering.
    glBindSampler(0, 0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);

    const ImVec2 clipOff = data.DisplayPos;
    const ImVec2 clipScale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list.VtxBuffer.Size) *
                         static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                     list.VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list.IdxBuffer.Size) *
                         static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                     list.IdxBuffer.Data, GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            // Nothing of ours adds callbacks to a draw list.
            if (cmd.UserCallback != nullptr) {
                continue;
            }
            // From ImGui's coordinates to framebuffer pixels: a clip edge at 110 with the display
            // at 10 and a scale of 2 becomes 200.
            const ImVec2 clipMin((cmd.ClipRect.x - clipOff.x) * clipScale.x,
                                 (cmd.ClipRect.y - clipOff.y) * clipScale.y);
            const ImVec2 clipMax((cmd.ClipRect.z - clipOff.x) * clipScale.x,
                                 (cmd.ClipRect.w - clipOff.y) * clipScale.y);
            // Nothing would show, and glScissor rejects a negative size.
            if (clipMax.x <= clipMin.x || clipMax.y <= clipMin.y) {
                continue;
            }
            // GL counts rows from the bottom.
            glScissor(static_cast<int>(clipMin.x), static_cast<int>(height - clipMax.y),
                      static_cast<int>(clipMax.x - clipMin.x),
                      static_cast<int>(clipMax.y - clipMin.y));
            glBindTexture(GL_TEXTURE_2D,
                          static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.GetTexID())));
            SplitIntoRuns(list, cmd, whiteUv);
            for (const Run& run : runs_) {
                const GLuint want = run.plain ? plain_.id : textured_.id;
                // bound carries over between commands and lists, so the program changes only when
                // the kind of run does.
                if (want != bound) {
                    glUseProgram(want);
                    bound = want;
                }
                // The offset is in bytes: index 300 at 2 bytes each starts at 600. GL adds
                // VtxOffset to every index, which lets 16-bit indices reach beyond the first 65536
                // vertices of a list.
                glDrawElementsBaseVertex(
                    GL_TRIANGLES, static_cast<GLsizei>(run.count), kIndexType,
                    reinterpret_cast<const void*>(static_cast<std::uintptr_t>(run.first) *
                                                  sizeof(ImDrawIdx)),
                    static_cast<GLint>(cmd.VtxOffset));
                ++drawCalls_;
                plainDrawCalls_ += run.plain ? 1 : 0;
            }
        }
    }
}

}  // namespace engine::render
