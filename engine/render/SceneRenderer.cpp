#include "engine/render/SceneRenderer.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Ray.h"
#include "engine/render/GlProgram.h"

namespace engine::render {

namespace {

// Lit shapes, built six ways: with BLOCK, boxes get rounded, darkened
// edges and an inset groove, so cells and stones read as solid blocks
// without textures; with PATTERN, other shapes get their main texture; with
// GROUND, for the ground drawn before the shadows, the depth below the
// ground is packed away. The software renderer works out both sides of a
// branch on a varying for every pixel, so what only some meshes need is a
// variant of its own rather than a branch. The edge terms are linear over a face, so the vertices
// work them out and the pixels only shape them: the software renderer pays for every instruction of
// every pixel.
constexpr const char* kMeshVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
// Per instance: every mesh of one shape goes in one draw.
layout(location = 2) in mat4 iModel;
layout(location = 6) in mat3 iNormal;
layout(location = 9) in vec4 iBase;
// Size along the local axes, and the steady brightness offset.
layout(location = 10) in vec4 iSize;
// Two-sided, main texture pattern, bevel.
layout(location = 11) in vec4 iLook;
// Main texture tiling and offset.
layout(location = 12) in vec4 iTexture;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform float uGround;
flat out vec4 vBase;
#ifdef BLOCK
// Bevel and brightness offset.
flat out vec2 vBlock;
// The face's own light and height; then per edge (-u, -v, +u, +v) the
// world distance to it, and how a normal leaning over it faces the light
// and the sky. A triangle lies on one face, so the face's values are flat.
flat out vec2 vFace;
out vec4 vEdges;
flat out vec4 vRimLight;
flat out vec4 vRimUp;
#else
flat out ivec2 vLook;
flat out vec4 vTexture;
out vec3 vNormal;
// Across a flat shape, 0 to 1; what a main texture is laid out by.
out vec2 vUv;
#endif
void main() {
    vec4 world = iModel * vec4(aPos, 1.0);
    vec3 normal = iNormal * aNormal;
    vBase = iBase;
#ifdef BLOCK
    vBlock = vec2(iLook.z, iSize.w);
    normal = normalize(normal);
    // Per local axis: how much its world direction faces the light, and its
    // world height.
    vec3 ax = normalize(iNormal[0]);
    vec3 ay = normalize(iNormal[1]);
    vec3 az = normalize(iNormal[2]);
    vec3 axisLight = -vec3(dot(ax, uLightDir), dot(ay, uLightDir), dot(az, uLightDir));
    vec3 axisUp = vec3(ax.y, ay.y, az.y);
    vec3 f = abs(aNormal);
    vec2 uv;
    vec2 size;
    vec2 light;
    vec2 up;
    if (f.x > 0.5) {
        uv = aPos.yz; size = iSize.yz; light = axisLight.yz; up = axisUp.yz;
    } else if (f.y > 0.5) {
        uv = aPos.xz; size = iSize.xz; light = axisLight.xz; up = axisUp.xz;
    } else {
        uv = aPos.xy; size = iSize.xy; light = axisLight.xy; up = axisUp.xy;
    }
    vFace = vec2(dot(normal, -uLightDir), normal.y);
    vEdges = vec4((uv + 0.5) * size, (0.5 - uv) * size);
    vRimLight = vec4(-light, light);
    vRimUp = vec4(-up, up);
#else
    vLook = ivec2(iLook.xy + 0.5);
    vTexture = iTexture;
    vNormal = normal;
    vUv = (abs(aNormal.y) > 0.5 ? aPos.xz : aPos.xy) + 0.5;
#endif
    gl_Position = uViewProj * world;
#ifdef GROUND
    // Seen from above, the ground's hidden parts (below it, and the sides
    // of its blocks) are packed behind all that stands above it, in their
    // own order. Shadows, which only pass in front of the pack, then stay
    // on the ground's top faces.
    if (world.y < uGround - 0.002 ||
        (normal.y < 0.5 * length(normal) && world.y < uGround + 0.002)) {
        gl_Position.z = 0.75 + 0.25 * gl_Position.z;
    }
#endif
}
)";

// The surface colour comes saturated and tinted; this adds a hemisphere
// ambient and the directional light.
constexpr const char* kMeshFragmentShader = R"(
uniform vec3 uLightDir;
uniform vec3 uLightColor;
flat in vec4 vBase;
#ifdef BLOCK
flat in vec2 vBlock;
flat in vec2 vFace;
in vec4 vEdges;
flat in vec4 vRimLight;
flat in vec4 vRimUp;
#else
uniform vec3 uViewDir;
// Two-sided, and the main texture: 0 none, 1 water, 2 clouds; drawn here
// rather than sampled, with integer frequencies so that it repeats every
// unit of uv, as a wrapped image would.
flat in ivec2 vLook;
in vec3 vNormal;
#ifdef PATTERN
// Tiling and offset.
flat in vec4 vTexture;
in vec2 vUv;
#endif
#endif
out vec4 fragColor;

#ifdef PATTERN
const float TAU = 6.2831853;
vec3 Pattern(vec3 base) {
    int pattern = vLook.y;
    vec2 p = vUv * vTexture.xy + vTexture.zw;
    if (pattern == 1) {
        // Ripples that lean with a slow swell, with light crests.
        float swell = 0.12 * sin(TAU * (p.y + 2.0 * p.x));
        float wave = 0.5 + 0.5 * sin(TAU * (3.0 * p.x + swell));
        float crest = smoothstep(0.78, 0.97, wave * (0.75 + 0.25 * sin(TAU * (2.0 * p.y - p.x))));
        return mix(base * (0.82 + 0.18 * wave), vec3(0.85, 0.95, 1.0), 0.55 * crest);
    }
    if (pattern == 2) {
        float puff = 0.5 + 0.25 * sin(TAU * (2.0 * p.x + 0.3 * sin(TAU * p.y))) +
                     0.25 * sin(TAU * (p.x - 3.0 * p.y));
        return mix(base, vec3(1.0), smoothstep(0.55, 0.9, puff) * 0.7);
    }
    return base;
}
#endif

void main() {
#ifdef BLOCK
    float bevel = vBlock.x;
    float variation = vBlock.y;
    // The normal leans out over the edges, like a rounded rim.
    vec4 rim = clamp(1.0 - vEdges * (1.0 / bevel), 0.0, 1.0);
    rim *= rim;
    vec4 lean = 0.9 * rim;
    float unit = inversesqrt(1.0 + dot(lean, lean));
    float diffuse = max((vFace.x + dot(lean, vRimLight)) * unit, 0.0);
    float up = (vFace.y + dot(lean, vRimUp)) * unit;
    float edge = min(min(vEdges.x, vEdges.y), min(vEdges.z, vEdges.w));
    float groove = clamp(1.0 - abs(edge - 2.2 * bevel) * 80.0, 0.0, 1.0);
    float shade = (1.0 - 0.22 * max(max(rim.x, rim.y), max(rim.z, rim.w)) - 0.07 * groove) *
                  (1.0 + variation);
#else
    vec3 n = normalize(vNormal);
    // Flat shapes are seen from both sides.
    if (vLook.x != 0 && dot(n, uViewDir) > 0.0) {
        n = -n;
    }
    float diffuse = max(dot(n, -uLightDir), 0.0);
    float up = n.y;
    float shade = 1.0;
#endif
    // Nearly neutral, so team colours keep the ratios of their channels.
    vec3 ambient = mix(vec3(0.30, 0.29, 0.28), vec3(0.50, 0.51, 0.53), up * 0.5 + 0.5);
#ifdef PATTERN
    vec3 surface = Pattern(vBase.rgb);
#else
    vec3 surface = vBase.rgb;
#endif
    fragColor = vec4(surface * (ambient + uLightColor * (0.5 * diffuse)) * shade, vBase.a);
}
)";

constexpr const char* kSpriteVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
uniform mat4 uModel;
out vec2 vUv;
void main() {
    vUv = aPos.xz * 2.0;
    gl_Position = uViewProj * uModel * vec4(aPos, 1.0);
}
)";

// Sprites are cut out of their quad by shape, with uv from -1 to 1.
constexpr const char* kSpriteFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform vec4 uColor;
uniform int uShape;
uniform float uTime;
uniform float uEmphasis;
out vec4 fragColor;

// Coverage of a signed distance (negative inside), smoothed over a pixel.
float Cover(float d) {
    return clamp(0.5 - d / max(fwidth(d), 1e-4), 0.0, 1.0);
}

void main() {
    vec3 rgb = uColor.rgb;
    float a = 1.0;
    vec2 p = vUv;
    if (uShape == 1 || uShape == 5) {
        // Rounded square glowing along its inside edge; the cell under the
        // pointer glows brighter.
        vec2 q = abs(p) - vec2(0.74);
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - 0.22;
        float glow = exp(d * 7.0);
        float line = 1.0 - smoothstep(0.02 + 0.03 * uEmphasis, 0.06 + 0.04 * uEmphasis,
                                      abs(d + 0.09));
        a = Cover(d) * (0.85 + 0.15 * glow);
        rgb = mix(rgb, vec3(1.0), 0.25 * glow * glow + (0.3 + 0.35 * uEmphasis) * line);
        if (uShape == 5) {
            // A marked unit's cell: bright brackets in the corners, which
            // the unit standing in the middle leaves in view.
            vec2 c = abs(p);
            float bracket = max(Cover(max(abs(c.x - 0.8) - 0.06, 0.5 - c.y)),
                                Cover(max(abs(c.y - 0.8) - 0.06, 0.5 - c.x)));
            bracket *= Cover(max(c.x, c.y) - 0.86);
            rgb = mix(rgb, vec3(1.0), 0.65 * bracket);
            a = max(a, bracket);
        }
    } else if (uShape == 2) {
        // The reach preview: a thin line along the cell's own edges over a
        // faint fill, lighter than a highlight so the reach stays readable
        // under it; the cell under the pointer draws it bolder.
        float e = max(abs(p.x), abs(p.y));
        float width = 0.045 + 0.04 * uEmphasis;
        float line = Cover(abs(e - 0.92) - width);
        float fill = (0.14 + 0.3 * uEmphasis) * Cover(e - 0.92);
        a = max(line * (0.7 + 0.3 * uEmphasis), fill);
        rgb = mix(rgb, vec3(1.0), 0.35 * uEmphasis * line);
    } else if (uShape == 3) {
        // Ring and cross, pulsing.
        float pulse = 0.5 + 0.5 * sin(uTime * 9.4);
        float r = length(p);
        float cross = max(min(abs(p.x - p.y), abs(p.x + p.y)) * 0.7071 - 0.08, r - 0.55);
        a = max(Cover(abs(r - 0.78) - 0.08), Cover(cross)) * (0.55 + 0.45 * pulse);
        rgb = mix(rgb, vec3(1.0), 0.25 * pulse);
    } else if (uShape == 4) {
        a = 1.0 - smoothstep(0.35, 1.0, length(p));
    }
    a *= uColor.a;
    if (a < 0.003) {
        discard;
    }
    fragColor = vec4(rgb, a);
}
)";

// Casters arrive flattened onto the ground along the light. Every shadow
// fragment gets the same depth, behind all that stands above the ground: it
// passes (depth test GREATER) over the ground drawn before it, and writes a
// depth that the next shadow on the same pixel cannot pass, so overlaps
// darken once.
constexpr const char* kShadowVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aStrength;
uniform mat4 uViewProj;
uniform float uFixedDepth;
out float vStrength;
void main() {
    vStrength = aStrength;
    gl_Position = uViewProj * vec4(aPos, 1.0);
    gl_Position.z = uFixedDepth * gl_Position.w;
}
)";

constexpr const char* kShadowFragmentShader = R"(#version 330 core
in float vStrength;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
    fragColor = vec4(uColor.rgb, uColor.a * vStrength);
}
)";

// Particles arrive as camera-facing (or flat) quads built on the CPU.
constexpr const char* kParticleVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aShape;
uniform mat4 uViewProj;
uniform float uFixedDepth;
out vec2 vUv;
out vec4 vColor;
flat out int vShape;
void main() {
    vUv = aUv;
    vColor = aColor;
    vShape = int(aShape + 0.5);
    gl_Position = uViewProj * vec4(aPos, 1.0);
    if (uFixedDepth >= -1.0) {
        gl_Position.z = uFixedDepth * gl_Position.w;
    }
}
)";

// Shapes in step with ParticleShape; blob shadows come this way too.
constexpr const char* kParticleFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
flat in int vShape;
out vec4 fragColor;
void main() {
    float r2 = dot(vUv, vUv);
    float r = sqrt(r2);
    vec3 rgb = vColor.rgb;
    float a;
    if (vShape == 1) {
        // Four-point sparkle with a hot core.
        float arms = max(exp(-abs(vUv.x) * 12.0) * (1.0 - abs(vUv.y)),
                         exp(-abs(vUv.y) * 12.0) * (1.0 - abs(vUv.x)));
        float core = max(0.0, 1.0 - r2 * 4.0);
        a = max(arms, core);
        rgb = mix(rgb, vec3(1.0), core * 0.5);
    } else if (vShape == 2) {
        // A thin two-faceted splinter.
        a = 1.0 - smoothstep(0.8, 1.0, abs(vUv.x) * 1.8 + abs(vUv.y));
        rgb *= vUv.x > 0.0 ? 1.0 : 0.7;
    } else if (vShape == 3) {
        a = max(1.0 - smoothstep(0.0, 0.13, abs(r - 0.84)),
                0.12 * (1.0 - smoothstep(0.7, 0.84, r)));
    } else if (vShape == 4) {
        a = (1.0 - smoothstep(0.15, 1.0, r)) * 0.85;
    } else if (vShape == 5) {
        a = 1.0 - smoothstep(0.35, 1.0, r);
    } else {
        float f = max(0.0, 1.0 - r2);
        a = f * f;
        rgb = mix(rgb, vec3(1.0), max(0.0, 1.0 - r2 * 6.0) * 0.5);
    }
    a *= vColor.a;
    if (a < 0.003) {
        discard;
    }
    fragColor = vec4(rgb, a);
}
)";

// Drawn this way when the scene has no object named "Directional Light".
constexpr Vec3 kDefaultLightForward{0.3f, -0.8f, 0.5f};
// Depth (in clip space, 0.7 in the window) of every shadow fragment: behind
// everything above the ground and in front of the pack of what lies below
// it (the mesh shader's split, from 0.75). Holds while the scene stays
// within 40% of the far clip in front of the camera.
constexpr float kShadowDepth = 0.4f;
// The split needs a view from above: below this tilt the planar shadows
// are skipped and blobs are drawn like other sprites.
constexpr float kSplitMinDownward = 0.3f;
// The sprite shader's soft round blob, and how far over the ground it lies
// when drawn like other sprites (from a low camera).
constexpr int kBlobShape = 4;
constexpr float kBlobLift = 0.004f;
// Tells the particle shader to keep a particle's own depth.
constexpr float kOwnDepth = -2.0f;
constexpr Color kShadowColor{0.02f, 0.03f, 0.08f, 0.45f};
// How fast a shadow fades with the height of what casts it.
constexpr float kShadowFade = 1.4f;
// Lights this close to the horizon would cast shadows across the board;
// planar shadows fade out between the two.
constexpr float kShadowFadeStart = 0.45f;
constexpr float kShadowFadeEnd = 0.25f;
// A mesh whose top lies this close to the ground is part of it.
constexpr float kGroundTolerance = 0.01f;
// Floats per particle vertex: position, uv, colour, shape.
constexpr int kParticleFloats = 10;
// Per mesh instance: model matrix, normal matrix, colour, size and
// brightness offset, look (two-sided, pattern, bevel), texture placement.
constexpr int kInstanceFloats = 16 + 9 + 4 + 4 + 4 + 4;
constexpr GLuint kFirstInstanceAttribute = 2;
constexpr GLuint kLastInstanceAttribute = 12;

// Points the bound vertex array's instance attributes at the instance
// buffer (bound as the array buffer) from the given instance on.
void PointInstances(std::size_t slot) {
    constexpr GLsizei stride = kInstanceFloats * sizeof(float);
    const std::size_t base = slot * stride;
    const auto at = [base](GLuint index, GLint size, std::size_t offset) {
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + offset * sizeof(float)));
    };
    for (GLuint column = 0; column < 4; ++column) {
        at(2 + column, 4, column * 4);
    }
    for (GLuint column = 0; column < 3; ++column) {
        at(6 + column, 3, 16 + column * 3);
    }
    at(9, 4, 25);
    at(10, 4, 29);
    at(11, 4, 33);
    at(12, 4, 37);
}

struct Vertex {
    float px, py, pz, nx, ny, nz;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;

    void Add(Vec3 p, Vec3 n) { vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z}); }
    std::uint32_t Next() const { return static_cast<std::uint32_t>(vertices.size()); }
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

MeshData MakeBox() {
    MeshData m;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3 n : normals) {
        // Two axes across the face.
        const Vec3 u = std::abs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 v = Vec3::Cross(n, u);
        const std::uint32_t base = m.Next();
        const Vec3 c = n * 0.5f;
        m.Add(c - u * 0.5f - v * 0.5f, n);
        m.Add(c + u * 0.5f - v * 0.5f, n);
        m.Add(c + u * 0.5f + v * 0.5f, n);
        m.Add(c - u * 0.5f + v * 0.5f, n);
        m.Quad(base, base + 1, base + 2, base + 3);
    }
    return m;
}

// Rings of a surface of revolution about y; profile gives (radius, y, normal
// radius, normal y) for each ring.
struct Ring {
    float radius, y, nr, ny;
};

MeshData Revolve(const std::vector<Ring>& rings, int segments) {
    MeshData m;
    for (const Ring& ring : rings) {
        for (int s = 0; s <= segments; ++s) {
            const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) /
                            static_cast<float>(segments);
            const float c = std::cos(a);
            const float sn = std::sin(a);
            m.Add({ring.radius * c, ring.y, ring.radius * sn},
                  {ring.nr * c, ring.ny, ring.nr * sn});
        }
    }
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t r = 0; r + 1 < rings.size(); ++r) {
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            const std::uint32_t a = r * stride + s;
            const std::uint32_t b = (r + 1) * stride + s;
            m.Quad(a, a + 1, b + 1, b);
        }
    }
    return m;
}

void AddDisc(MeshData& m, float y, float ny, int segments) {
    const std::uint32_t centre = m.Next();
    m.Add({0, y, 0}, {0, ny, 0});
    for (int s = 0; s <= segments; ++s) {
        const float a =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(segments);
        m.Add({0.5f * std::cos(a), y, 0.5f * std::sin(a)}, {0, ny, 0});
    }
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
        m.indices.insert(m.indices.end(), {centre, centre + 1 + s, centre + 2 + s});
    }
}

// Half a sphere of radius r centred at yc, upper or lower.
void AddCap(std::vector<Ring>& rings, float r, float yc, bool upper, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float phi = upper ? t * std::numbers::pi_v<float> / 2.0f
                                : -std::numbers::pi_v<float> / 2.0f * (1.0f - t);
        rings.push_back({r * std::cos(phi), yc + r * std::sin(phi), std::cos(phi), std::sin(phi)});
    }
}

// Segments around and steps per half sphere: full detail for drawing, and a
// coarse copy for casting shadows, whose outline is all that shows.
struct Detail {
    int segments;
    int capSteps;
};
constexpr Detail kFullDetail{24, 8};
constexpr Detail kShadowDetail{8, 2};
// Round shapes small on screen are drawn with fewer segments, as the full
// count there only adds vertices: each level serves radii (window pixels)
// up to where its outline strays half a pixel from a true circle.
struct Level {
    Detail detail;
    float maxRadius;
};
constexpr std::array<Level, SceneRenderer::kDetailLevels> kLevels{
    {{{6, 2}, 4.0f},
     {{12, 4}, 16.0f},
     {{16, 6}, 26.0f},
     {kFullDetail, std::numeric_limits<float>::infinity()}}};

bool IsClosed(MeshShape shape) {
    return shape != MeshShape::Plane && shape != MeshShape::Quad;
}

// Turns every triangle of a closed shape to wind counter-clockwise seen
// from outside (where its normals point), so that the faces turned away
// can be culled. A solid hides its own back, so culling changes no pixel.
void WindOutwards(MeshData& m) {
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vertex& a = m.vertices[m.indices[i]];
        const Vertex& b = m.vertices[m.indices[i + 1]];
        const Vertex& c = m.vertices[m.indices[i + 2]];
        const Vec3 pa{a.px, a.py, a.pz};
        const Vec3 face = Vec3::Cross(Vec3{b.px, b.py, b.pz} - pa, Vec3{c.px, c.py, c.pz} - pa);
        const Vec3 out{a.nx + b.nx + c.nx, a.ny + b.ny + c.ny, a.nz + b.nz + c.nz};
        if (Vec3::Dot(face, out) < 0.0f) {
            std::swap(m.indices[i + 1], m.indices[i + 2]);
        }
    }
}

MeshData MakeShape(MeshShape shape, Detail detail = kFullDetail) {
    const int segments = detail.segments;
    switch (shape) {
        case MeshShape::Box:
            return MakeBox();
        case MeshShape::Sphere: {
            std::vector<Ring> rings;
            AddCap(rings, 0.5f, 0.0f, false, detail.capSteps);
            rings.pop_back();
            AddCap(rings, 0.5f, 0.0f, true, detail.capSteps);
            return Revolve(rings, segments);
        }
        case MeshShape::Cylinder: {
            MeshData m = Revolve({{0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 0}}, segments);
            AddDisc(m, 0.5f, 1.0f, segments);
            AddDisc(m, -0.5f, -1.0f, segments);
            return m;
        }
        case MeshShape::Capsule: {
            // Radius a quarter of the height, as a capsule twice as tall as wide.
            std::vector<Ring> rings;
            const int steps = std::max(2, detail.capSteps * 3 / 4);
            AddCap(rings, 0.5f, -0.25f, false, steps);
            AddCap(rings, 0.5f, 0.25f, true, steps);
            MeshData m = Revolve(rings, segments);
            for (Vertex& v : m.vertices) {
                v.py *= 1.0f / 1.5f;
            }
            return m;
        }
        case MeshShape::Cone: {
            const float slope = 1.0f / std::sqrt(1.25f);
            MeshData m = Revolve(
                {{0.5f, -0.5f, slope, 0.5f * slope}, {0.0f, 0.5f, slope, 0.5f * slope}}, segments);
            AddDisc(m, -0.5f, -1.0f, segments);
            return m;
        }
        case MeshShape::Plane: {
            MeshData m;
            m.Add({-0.5f, 0, -0.5f}, {0, 1, 0});
            m.Add({0.5f, 0, -0.5f}, {0, 1, 0});
            m.Add({0.5f, 0, 0.5f}, {0, 1, 0});
            m.Add({-0.5f, 0, 0.5f}, {0, 1, 0});
            m.Quad(0, 1, 2, 3);
            return m;
        }
        case MeshShape::Quad: {
            MeshData m;
            m.Add({-0.5f, -0.5f, 0}, {0, 0, -1});
            m.Add({0.5f, -0.5f, 0}, {0, 0, -1});
            m.Add({0.5f, 0.5f, 0}, {0, 0, -1});
            m.Add({-0.5f, 0.5f, 0}, {0, 0, -1});
            m.Quad(0, 1, 2, 3);
            return m;
        }
    }
    return MakeBox();
}

// The world matrix from where the transform sends the origin and unit axes.
Mat4 WorldMatrix(const Transform& t, Vec3 size) {
    const Vec3 o = t.TransformPoint(Vec3::Zero());
    const Vec3 x = (t.TransformPoint(Vec3::Right()) - o) * size.x;
    const Vec3 y = (t.TransformPoint(Vec3::Up()) - o) * size.y;
    const Vec3 z = (t.TransformPoint(Vec3::Forward()) - o) * size.z;
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, o.x, o.y, o.z, 1};
}

float Determinant(const Mat4& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Inverse transpose of the upper 3 × 3, column-major; identity when singular.
std::array<float, 9> NormalMatrix(const Mat4& m) {
    const float a = m[0], b = m[4], c = m[8];
    const float d = m[1], e = m[5], f = m[9];
    const float g = m[2], h = m[6], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (std::abs(det) < 1e-12f) {
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    const float k = 1.0f / det;
    // Cofactor matrix over det is the inverse transpose; stored column-major.
    return {(e * i - f * h) * k,  -(b * i - c * h) * k, (b * f - c * e) * k,
            -(d * i - f * g) * k, (a * i - c * g) * k,  -(a * f - c * d) * k,
            (d * h - e * g) * k,  -(a * h - b * g) * k, (a * e - b * d) * k};
}

float ColumnLength(const Mat4& m, int column) {
    const auto c = static_cast<std::size_t>(column * 4);
    return std::sqrt(m[c] * m[c] + m[c + 1] * m[c + 1] + m[c + 2] * m[c + 2]);
}

// Highest world y of the unit cube under the matrix.
float TopOf(const Mat4& m) {
    return m[13] + 0.5f * (std::abs(m[1]) + std::abs(m[5]) + std::abs(m[9]));
}

// The material's colour saturated by its power (0 grey, 1 as is, above 1
// more vivid), then mixed towards its tint by the tint's alpha.
Color SurfaceColor(const Material& m) {
    const Color c = m.color;
    const float grey = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    const float s = m.saturationPower;
    const float t = std::clamp(m.colorTint.a, 0.0f, 1.0f);
    const auto channel = [grey, s, t](float value, float tint) {
        const float saturated = std::clamp(grey + (value - grey) * s, 0.0f, 1.0f);
        return saturated + (tint - saturated) * t;
    };
    return {channel(c.r, m.colorTint.r), channel(c.g, m.colorTint.g), channel(c.b, m.colorTint.b),
            c.a};
}

// Main textures the mesh shader draws, by their place in kMainTextures plus
// one; 0 for none or an unknown name.
int MainTexturePattern(std::string_view name) {
    for (std::size_t i = 0; i < Material::kMainTextures.size(); ++i) {
        if (name == Material::kMainTextures[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Sprite names the fragment shader shapes; anything else is a plain quad.
int SpriteShape(std::string_view name) {
    if (name == "cell-highlight") {
        return 1;
    }
    if (name == "cell-marked") {
        return 5;
    }
    if (name == "area-marker") {
        return 2;
    }
    if (name == "stone-warning") {
        return 3;
    }
    return 0;
}

// The detail level for a shape of the given size in window pixels: by the
// radius of its curves, round its axis and, for spheres and capsules, along it.
std::size_t LevelFor(MeshShape shape, Vec3 pixels) {
    float curve = 0.5f * std::max(pixels.x, pixels.z);
    if (shape == MeshShape::Sphere) {
        curve = std::max(curve, 0.5f * pixels.y);
    } else if (shape == MeshShape::Capsule) {
        // Its caps are a third of its height.
        curve = std::max(curve, pixels.y / 3.0f);
    } else if (shape != MeshShape::Cylinder && shape != MeshShape::Cone) {
        return kLevels.size() - 1;
    }
    for (std::size_t level = 0; level < kLevels.size(); ++level) {
        // Not-a-number (a degenerate camera) falls through to full detail.
        if (curve <= kLevels[level].maxRadius) {
            return level;
        }
    }
    return kLevels.size() - 1;
}

// The shapes that mark cells: highlights, marked highlights, the preview.
bool IsCellMarker(int shape) {
    return shape == 1 || shape == 2 || shape == 5;
}

// A small steady brightness offset per object, so a row of equal blocks
// does not look stamped.
float Variation(std::uint64_t serial) {
    std::uint64_t z = serial * 0x9E3779B97F4A7C15ull;
    z ^= z >> 29;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 32;
    return (static_cast<float>(z & 0xFFFFu) / 65535.0f - 0.5f) * 0.06f;
}

float SmoothStep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

SceneRenderer::SceneRenderer() {
    const auto program = [](const char* vs, const char* fs) {
        Program p;
        p.id = LinkProgram(vs, fs, "shader");
        p.viewProj = glGetUniformLocation(p.id, "uViewProj");
        p.model = glGetUniformLocation(p.id, "uModel");
        return p;
    };
    const auto meshProgram = [&program](const char* variant) {
        const std::string head = std::string("#version 330 core\n") + variant;
        const std::string vertex = head + kMeshVertexShader;
        const std::string fragment = head + kMeshFragmentShader;
        MeshProgram m;
        m.program = program(vertex.c_str(), fragment.c_str());
        const auto at = [&m](const char* name) { return glGetUniformLocation(m.program.id, name); };
        m.lightDir = at("uLightDir");
        m.lightColor = at("uLightColor");
        m.viewDir = at("uViewDir");
        m.ground = at("uGround");
        return m;
    };
    plain_ = meshProgram("");
    block_ = meshProgram("#define BLOCK\n");
    patterned_ = meshProgram("#define PATTERN\n");
    groundPlain_ = meshProgram("#define GROUND\n");
    groundBlock_ = meshProgram("#define GROUND\n#define BLOCK\n");
    groundPatterned_ = meshProgram("#define GROUND\n#define PATTERN\n");

    sprite_ = program(kSpriteVertexShader, kSpriteFragmentShader);
    uSpriteColor_ = glGetUniformLocation(sprite_.id, "uColor");
    uSpriteShape_ = glGetUniformLocation(sprite_.id, "uShape");
    uSpriteTime_ = glGetUniformLocation(sprite_.id, "uTime");
    uSpriteEmphasis_ = glGetUniformLocation(sprite_.id, "uEmphasis");

    shadow_ = program(kShadowVertexShader, kShadowFragmentShader);
    uShadowColor_ = glGetUniformLocation(shadow_.id, "uColor");
    uShadowDepth_ = glGetUniformLocation(shadow_.id, "uFixedDepth");

    particle_ = program(kParticleVertexShader, kParticleFragmentShader);
    uParticleDepth_ = glGetUniformLocation(particle_.id, "uFixedDepth");

    glGenBuffers(1, &instanceVbo_);
    const auto upload = [this](const MeshData& data) {
        Mesh mesh;
        glGenVertexArrays(1, &mesh.vao);
        glGenBuffers(1, &mesh.vbo);
        glGenBuffers(1, &mesh.ibo);
        glBindVertexArray(mesh.vao);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        for (GLuint a = kFirstInstanceAttribute; a <= kLastInstanceAttribute; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        PointInstances(0);
        glBindVertexArray(0);
        mesh.indexCount = static_cast<int>(data.indices.size());
        return mesh;
    };
    for (int s = 0; s < kShapeCount; ++s) {
        for (std::size_t level = 0; level < kLevels.size(); ++level) {
            MeshData data = MakeShape(static_cast<MeshShape>(s), kLevels[level].detail);
            if (IsClosed(static_cast<MeshShape>(s))) {
                WindOutwards(data);
            }
            meshes_[level][static_cast<std::size_t>(s)] = upload(data);
        }
        MeshData coarse = MakeShape(static_cast<MeshShape>(s), kShadowDetail);
        if (IsClosed(static_cast<MeshShape>(s))) {
            WindOutwards(coarse);
        }
        Outline& outline = outlines_[static_cast<std::size_t>(s)];
        for (const Vertex& v : coarse.vertices) {
            outline.points.push_back({v.px, v.py, v.pz});
        }
        outline.indices = std::move(coarse.indices);
    }
    quad_ = upload(MakeShape(MeshShape::Plane));

    glGenVertexArrays(1, &particleVao_);
    glGenBuffers(1, &particleVbo_);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    constexpr GLsizei stride = kParticleFloats * sizeof(float);
    const auto attribute = [](GLuint index, GLint size, int offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
    };
    attribute(0, 3, 0);
    attribute(1, 2, 3);
    attribute(2, 4, 5);
    attribute(3, 1, 9);

    glGenVertexArrays(1, &shadowVao_);
    glGenBuffers(1, &shadowVbo_);
    glGenBuffers(1, &shadowIbo_);
    glBindVertexArray(shadowVao_);
    glBindBuffer(GL_ARRAY_BUFFER, shadowVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shadowIbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    WarmUp();
}

SceneRenderer::~SceneRenderer() {
    const auto release = [](Mesh& mesh) {
        glDeleteVertexArrays(1, &mesh.vao);
        glDeleteBuffers(1, &mesh.vbo);
        glDeleteBuffers(1, &mesh.ibo);
    };
    for (auto& level : meshes_) {
        for (Mesh& mesh : level) {
            release(mesh);
        }
    }
    glDeleteBuffers(1, &instanceVbo_);
    release(quad_);
    glDeleteVertexArrays(1, &particleVao_);
    glDeleteBuffers(1, &particleVbo_);
    glDeleteVertexArrays(1, &shadowVao_);
    glDeleteBuffers(1, &shadowVbo_);
    glDeleteBuffers(1, &shadowIbo_);
    for (const Program& p :
         {plain_.program, block_.program, patterned_.program, groundPlain_.program,
          groundBlock_.program, groundPatterned_.program, sprite_, shadow_, particle_}) {
        glDeleteProgram(p.id);
    }
}

bool SceneRenderer::UnderPointer(const Mat4& model) const {
    if (!pointerRayValid_) {
        return false;
    }
    const Vec3 centre{model[12], model[13], model[14]};
    const Vec3 across{model[0], model[1], model[2]};
    const Vec3 normal{model[4], model[5], model[6]};
    const Vec3 along{model[8], model[9], model[10]};
    const float facing = Vec3::Dot(pointerDirection_, normal);
    if (std::abs(facing) < 1e-6f) {
        return false;
    }
    const float distance = Vec3::Dot(centre - pointerOrigin_, normal) / facing;
    const Vec3 offset = pointerOrigin_ + pointerDirection_ * distance - centre;
    // The quad spans half a unit either way of its centre in local x and z.
    const float u = Vec3::Dot(offset, across) / std::max(Vec3::Dot(across, across), 1e-12f);
    const float v = Vec3::Dot(offset, along) / std::max(Vec3::Dot(along, along), 1e-12f);
    return std::abs(u) <= 0.5f && std::abs(v) <= 0.5f;
}

void SceneRenderer::Collect(const Runtime& runtime, Vec3 cameraPos, Vec3 cameraForward) {
    meshDraws_.clear();
    ground_.clear();
    raised_.clear();
    casters_.clear();
    spriteDraws_.clear();
    blobs_.clear();
    layered_.clear();
    particles_.clear();
    systems_.clear();
    std::vector<const SceneObject*> stack;
    for (const SceneObject* root : runtime.RootObjects()) {
        stack.push_back(root);
    }
    while (!stack.empty()) {
        const SceneObject* object = stack.back();
        stack.pop_back();
        if (object->IsDestroyed() || !object->ActiveSelf()) {
            continue;
        }
        for (const SceneObject* child : object->Children()) {
            stack.push_back(child);
        }
        const Transform& t = object->GetTransform();
        const float depth = Vec3::Dot(t.Position() - cameraPos, cameraForward);
        for (const MeshRenderer* mesh : object->GetComponents<MeshRenderer>()) {
            const Material& material = mesh->GetMaterial();
            if (!mesh->Enabled() || material.color.a <= 0.0f) {
                continue;
            }
            const MeshShape shape = mesh->Shape();
            MeshDraw draw{nullptr,
                          shape,
                          WorldMatrix(t, mesh->Size()),
                          {},
                          material,
                          {},
                          shape == MeshShape::Box,
                          shape == MeshShape::Plane || shape == MeshShape::Quad,
                          Variation(object->Serial()),
                          depth};
            draw.normal = NormalMatrix(draw.model);
            draw.mirrored = Determinant(draw.model) < 0.0f;
            draw.patterned = !draw.box && MainTexturePattern(material.mainTexture) != 0;
            draw.size = {ColumnLength(draw.model, 0), ColumnLength(draw.model, 1),
                         ColumnLength(draw.model, 2)};
            draw.level = LevelFor(shape, draw.size * frame_.pixelsPerUnit);
            draw.mesh = &meshes_[draw.level][static_cast<std::size_t>(shape)];
            const bool onGround = TopOf(draw.model) <= groundHeight_ + kGroundTolerance;
            const bool opaque = material.color.a >= 1.0f;
            const std::size_t index = meshDraws_.size();
            meshDraws_.push_back(draw);
            if (opaque) {
                (onGround ? ground_ : raised_).push_back(index);
                if (!onGround && mesh->CastsShadows()) {
                    casters_.push_back(index);
                }
            } else if (onGround) {
                // Drawn before the shadows, which may not cover what lies
                // below the ground.
                ground_.push_back(index);
            } else {
                layered_.push_back({depth, false, index});
            }
        }
        for (const SpriteRenderer* sprite : object->GetComponents<SpriteRenderer>()) {
            if (!sprite->Enabled() || sprite->GetColor().a <= 0.0f) {
                continue;
            }
            if (sprite->Sprite() == kShadowSprite) {
                if (LowQuality()) {
                    continue;
                }
                // Lies on the ground under its object, fainter and smaller
                // the higher the object is lifted off it.
                const float lift = std::max(0.0f, t.Position().y - groundHeight_);
                const float spread = 1.0f / (1.0f + 0.15f * lift);
                SpriteDraw draw{WorldMatrix(t, {kSpriteSize * spread, 1.0f, kSpriteSize * spread}),
                                sprite->GetColor(), kBlobShape, depth};
                draw.model[1] = 0.0f;
                draw.model[9] = 0.0f;
                draw.model[13] = groundHeight_ + kBlobLift;
                draw.color.a /= 1.0f + 0.6f * lift;
                if (frame_.splitDepth) {
                    Particle blob;
                    blob.position = {draw.model[12], groundHeight_, draw.model[14]};
                    blob.size = 0.25f * (ColumnLength(draw.model, 0) + ColumnLength(draw.model, 2));
                    blob.color = draw.color;
                    blob.shape = ParticleShape::Blob;
                    blob.flat = true;
                    blobs_.push_back(blob);
                } else {
                    layered_.push_back({depth, true, spriteDraws_.size()});
                    spriteDraws_.push_back(draw);
                }
                continue;
            }
            const int shape = SpriteShape(sprite->Sprite());
            SpriteDraw draw{WorldMatrix(t, {kSpriteSize, 1.0f, kSpriteSize}), sprite->GetColor(),
                            shape, depth};
            if (IsCellMarker(shape) && UnderPointer(draw.model)) {
                draw.emphasis = 1.0f;
            }
            layered_.push_back({depth, true, spriteDraws_.size()});
            spriteDraws_.push_back(draw);
        }
        for (const ParticleSystem* system : object->GetComponents<ParticleSystem>()) {
            if (system->Enabled() && system->IsPlaying()) {
                CollectParticles(*system, cameraPos, cameraForward);
            }
        }
    }
    // Blocks together, so the mesh programs switch once per pass, and each
    // shape's meshes together, so they go as one draw; on the ground the
    // see-through ones go last, over what they show, in the order found.
    const auto key = [](const MeshDraw& draw) {
        const auto shape = static_cast<std::size_t>(draw.shape);
        // Blocks first; patterned meshes apart, as they take another
        // program, and mirrored ones, as they wind the other way.
        const std::size_t kind =
            draw.box ? 0 : 1 + (shape * kLevels.size() + draw.level) * 2 + (draw.patterned ? 1 : 0);
        return kind * 2 + (draw.mirrored ? 1 : 0);
    };
    const auto order = [this, &key](std::size_t a, std::size_t b) {
        const MeshDraw& x = meshDraws_[a];
        const MeshDraw& y = meshDraws_[b];
        const bool xClear = x.material.color.a < 1.0f;
        const bool yClear = y.material.color.a < 1.0f;
        if (xClear != yClear) {
            return yClear;
        }
        return !xClear && key(x) < key(y);
    };
    std::stable_sort(ground_.begin(), ground_.end(), order);
    std::stable_sort(raised_.begin(), raised_.end(), order);
    // Far to near, so overlapping see-through surfaces blend in order.
    std::stable_sort(layered_.begin(), layered_.end(),
                     [](const Layered& a, const Layered& b) { return a.depth > b.depth; });
    std::stable_sort(systems_.begin(), systems_.end(),
                     [](const SystemDraw& a, const SystemDraw& b) { return a.depth > b.depth; });
}

void SceneRenderer::CollectParticles(const ParticleSystem& system, Vec3 cameraPos,
                                     Vec3 cameraForward) {
    const Transform& t = system.GetTransform();
    const ParticleStyle& style = FindParticleStyle(system.Effect());
    const Vec3 scale = t.LossyScale();
    ParticleEmitter emitter;
    emitter.seed = system.Serial();
    emitter.time = system.SimulationTime();
    emitter.emissionStoppedAt = system.EmissionStoppedAt();
    emitter.origin = t.Position();
    emitter.scale = (std::abs(scale.x) + std::abs(scale.y) + std::abs(scale.z)) / 3.0f;
    emitter.groundHeight = groundHeight_;
    emitter.startColor = system.StartColor();
    emitter.every = LowQuality() ? 2u : 1u;
    const std::size_t first = particles_.size();
    SimulateParticles(style, emitter, particles_);
    // The board hides what falls through it.
    const auto sunk =
        std::remove_if(particles_.begin() + static_cast<std::ptrdiff_t>(first), particles_.end(),
                       [this](const Particle& p) { return p.position.y < groundHeight_; });
    particles_.erase(sunk, particles_.end());
    if (particles_.size() > first) {
        systems_.push_back({first, particles_.size() - first, style.blend,
                            Vec3::Dot(emitter.origin - cameraPos, cameraForward)});
    }
}

void SceneRenderer::BuildParticleVertices(Vec3 cameraRight, Vec3 cameraUp) {
    particleVertices_.clear();
    particleVertices_.reserve((blobs_.size() + particles_.size()) * 6 * kParticleFloats);
    // Blob shadows go first, as one run drawn with the shadows.
    const auto quads = [&](const std::vector<Particle>& list) {
        for (const Particle& p : list) {
            const Vec3 across = p.flat ? Vec3::Right() : cameraRight;
            const Vec3 along = p.flat ? Vec3::Forward() : cameraUp;
            const float c = std::cos(p.rotation) * p.size;
            const float s = std::sin(p.rotation) * p.size;
            const Vec3 u = across * c + along * s;
            const Vec3 v = along * c - across * s;
            const float shape = static_cast<float>(static_cast<int>(p.shape));
            const auto corner = [&](float cu, float cv) {
                const Vec3 at = p.position + u * cu + v * cv;
                particleVertices_.insert(
                    particleVertices_.end(),
                    {at.x, at.y, at.z, cu, cv, p.color.r, p.color.g, p.color.b, p.color.a, shape});
            };
            corner(-1, -1);
            corner(1, -1);
            corner(1, 1);
            corner(-1, -1);
            corner(1, 1);
            corner(-1, 1);
        }
    };
    quads(blobs_);
    quads(particles_);
}

void SceneRenderer::BuildShadowGeometry() {
    shadowVertices_.clear();
    shadowIndices_.clear();
    const Vec3 light = frame_.light;
    const float reach = 1.0f / -light.y;
    for (const std::size_t index : casters_) {
        const MeshDraw& draw = meshDraws_[index];
        const Outline& outline = outlines_[static_cast<std::size_t>(draw.shape)];
        const Mat4& m = draw.model;
        const auto base = static_cast<std::uint32_t>(shadowVertices_.size() / 4);
        world_.clear();
        for (const Vec3 p : outline.points) {
            const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
            const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
            const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
            world_.push_back({x, y, z});
            // Along the light down to the ground; what is below it stays put.
            // Higher points throw fainter shadow, so a shadow is darkest
            // where its caster stands and the tip of a tall one falling on
            // the next cell does not look cut off.
            const float height = std::max(y - groundHeight_, 0.0f);
            const float along = height * reach;
            shadowVertices_.insert(shadowVertices_.end(),
                                   {x + light.x * along, groundHeight_, z + light.z * along,
                                    1.0f / (1.0f + kShadowFade * height)});
        }
        // Every closed shape is convex, so the faces turned to the light
        // cover its whole shadow, each spot once; the faces turned away would
        // only be drawn over it again. Flat shapes keep both sides. Wound
        // outwards, a face's cross product points out of the shape, unless
        // its axes are mirrored.
        const std::vector<std::uint32_t>& indices = outline.indices;
        const float outwards = draw.mirrored ? -1.0f : 1.0f;
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            const Vec3 a = world_[indices[i]];
            const Vec3 face = Vec3::Cross(world_[indices[i + 1]] - a, world_[indices[i + 2]] - a);
            if (draw.twoSided || outwards * Vec3::Dot(face, light) < 0.0f) {
                shadowIndices_.insert(
                    shadowIndices_.end(),
                    {base + indices[i], base + indices[i + 1], base + indices[i + 2]});
            }
        }
    }
}

void SceneRenderer::WriteInstances(const std::vector<std::size_t>& list) {
    for (const std::size_t index : list) {
        MeshDraw& draw = meshDraws_[index];
        draw.slot = instances_.size() / kInstanceFloats;
        const Color base = SurfaceColor(draw.material);
        float pattern = 0.0f;
        std::array<float, 4> texture{1.0f, 1.0f, 0.0f, 0.0f};
        if (!draw.box) {
            pattern = static_cast<float>(MainTexturePattern(draw.material.mainTexture));
            if (pattern != 0.0f) {
                const auto& tiling = draw.material.mainTextureTiling;
                const auto& offset = draw.material.mainTextureOffset;
                // The pattern repeats every unit, so only the fraction
                // matters; keeping just that holds the precision of a
                // long-running scroll.
                texture = {tiling[0], tiling[1],
                           static_cast<float>(offset[0] - std::floor(offset[0])),
                           static_cast<float>(offset[1] - std::floor(offset[1]))};
            }
        }
        const float thinnest = std::min({draw.size.x, draw.size.y, draw.size.z});
        instances_.insert(instances_.end(), draw.model.begin(), draw.model.end());
        instances_.insert(instances_.end(), draw.normal.begin(), draw.normal.end());
        instances_.insert(
            instances_.end(),
            {base.r, base.g, base.b, base.a, draw.size.x, draw.size.y, draw.size.z, draw.variation,
             draw.twoSided ? 1.0f : 0.0f, pattern, std::clamp(0.3f * thinnest, 1e-4f, 0.06f), 0.0f,
             texture[0], texture[1], texture[2], texture[3]});
    }
}

void SceneRenderer::IssueMeshes(const MeshDraw& first, int count) {
    const MeshProgram& p = first.box         ? (packGround_ ? groundBlock_ : block_)
                           : first.patterned ? (packGround_ ? groundPatterned_ : patterned_)
                                             : (packGround_ ? groundPlain_ : plain_);
    if (bound_ != p.program.id) {
        UseMeshProgram(p);
    }
    glBindVertexArray(first.mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    PointInstances(first.slot);
    glDrawElementsInstanced(GL_TRIANGLES, first.mesh->indexCount, GL_UNSIGNED_INT, nullptr, count);
    drawCount_ += count;
}

void SceneRenderer::IssueMeshList(const std::vector<std::size_t>& list) {
    // Only opaque meshes come in lists: a solid's back faces are hidden.
    // Seen through a view that keeps handedness, the faces wound outwards
    // run clockwise on screen (towards the viewer is towards -z).
    const auto cull = [this](bool on, bool mirrored) {
        if (on) {
            glEnable(GL_CULL_FACE);
            glFrontFace(frame_.viewMirrored == mirrored ? GL_CW : GL_CCW);
        } else {
            glDisable(GL_CULL_FACE);
        }
    };
    for (std::size_t i = 0; i < list.size();) {
        const MeshDraw& first = meshDraws_[list[i]];
        std::size_t end = i + 1;
        while (end < list.size() && meshDraws_[list[end]].mesh == first.mesh &&
               meshDraws_[list[end]].mirrored == first.mirrored &&
               meshDraws_[list[end]].patterned == first.patterned) {
            ++end;
        }
        cull(IsClosed(first.shape), first.mirrored);
        IssueMeshes(first, static_cast<int>(end - i));
        i = end;
    }
    cull(false, false);
}

void SceneRenderer::UseMeshProgram(const MeshProgram& p) {
    glUseProgram(p.program.id);
    bound_ = p.program.id;
    glUniformMatrix4fv(p.program.viewProj, 1, GL_FALSE, frame_.viewProj.data());
    glUniform3f(p.lightDir, frame_.light.x, frame_.light.y, frame_.light.z);
    glUniform3f(p.lightColor, frame_.lightColor.r, frame_.lightColor.g, frame_.lightColor.b);
    glUniform3f(p.viewDir, frame_.viewDir.x, frame_.viewDir.y, frame_.viewDir.z);
    glUniform1f(p.ground, groundHeight_);
}

void SceneRenderer::UseSpriteProgram() {
    glUseProgram(sprite_.id);
    bound_ = sprite_.id;
    glUniformMatrix4fv(sprite_.viewProj, 1, GL_FALSE, frame_.viewProj.data());
    glUniform1f(uSpriteTime_, frame_.time);
}

void SceneRenderer::IssueSprite(const SpriteDraw& draw) {
    if (bound_ != sprite_.id) {
        UseSpriteProgram();
    }
    glUniformMatrix4fv(sprite_.model, 1, GL_FALSE, draw.model.data());
    glUniform4f(uSpriteColor_, draw.color.r, draw.color.g, draw.color.b, draw.color.a);
    glUniform1i(uSpriteShape_, draw.shape);
    glUniform1f(uSpriteEmphasis_, draw.emphasis);
    glBindVertexArray(quad_.vao);
    glDrawElements(GL_TRIANGLES, quad_.indexCount, GL_UNSIGNED_INT, nullptr);
    ++drawCount_;
}

void SceneRenderer::DrawShadows(float strength) {
    const bool planar = !shadowIndices_.empty() && strength > 0.0f;
    if (!planar && blobs_.empty()) {
        return;
    }
    glEnable(GL_BLEND);
    // Darkens the colour and leaves the destination alpha alone.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDepthFunc(GL_GREATER);
    if (planar) {
        glUseProgram(shadow_.id);
        bound_ = shadow_.id;
        glUniformMatrix4fv(shadow_.viewProj, 1, GL_FALSE, frame_.viewProj.data());
        glUniform4f(uShadowColor_, kShadowColor.r, kShadowColor.g, kShadowColor.b,
                    kShadowColor.a * strength);
        glUniform1f(uShadowDepth_, kShadowDepth);
        glBindVertexArray(shadowVao_);
        glBindBuffer(GL_ARRAY_BUFFER, shadowVbo_);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(shadowVertices_.size() * sizeof(float)),
                     shadowVertices_.data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(shadowIndices_.size() * sizeof(std::uint32_t)),
                     shadowIndices_.data(), GL_STREAM_DRAW);
        glDepthMask(GL_TRUE);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(shadowIndices_.size()), GL_UNSIGNED_INT,
                       nullptr);
    }
    if (!blobs_.empty()) {
        glUseProgram(particle_.id);
        bound_ = particle_.id;
        glUniformMatrix4fv(particle_.viewProj, 1, GL_FALSE, frame_.viewProj.data());
        glUniform1f(uParticleDepth_, kShadowDepth);
        // Blobs may overlap one another softly, so they leave the depth be.
        glDepthMask(GL_FALSE);
        glBindVertexArray(particleVao_);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(blobs_.size() * 6));
        drawCount_ += static_cast<int>(blobs_.size());
    }
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void SceneRenderer::Render(const Runtime& runtime, int width, int height) {
    drawCount_ = 0;
    bound_ = 0;
    glViewport(0, 0, width, height);
    glClearColor(kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Cleared while the scene is collected.
    glFlush();
    const Camera* camera = FindMainCamera(runtime);
    if (camera == nullptr) {
        return;
    }
    const Transform& ct = camera->GetTransform();
    const Vec3 pos = ct.Position();
    const Vec3 right = ct.Right();
    const Vec3 up = ct.Up();
    const Vec3 forward = ct.Forward();
    // Same mapping as Camera::WorldToViewportPoint: view axes scaled to the
    // orthographic half extents.
    const float hw =
        camera->OrthographicSize() * static_cast<float>(width) / static_cast<float>(height);
    const float hh = camera->OrthographicSize();
    // Nothing is clipped at the near plane: the match's zoom shot parks the
    // camera at board height, and an orthographic view still shows what lies
    // behind it. Depth runs from -far to far instead.
    const float f = std::max(std::abs(camera->FarClip()), std::abs(camera->NearClip()));
    const float n = -f;
    const float dz = 2.0f / (f - n);
    frame_.viewProj = {right.x / hw,
                       up.x / hh,
                       forward.x * dz,
                       0,
                       right.y / hw,
                       up.y / hh,
                       forward.y * dz,
                       0,
                       right.z / hw,
                       up.z / hh,
                       forward.z * dz,
                       0,
                       -Vec3::Dot(right, pos) / hw,
                       -Vec3::Dot(up, pos) / hh,
                       -Vec3::Dot(forward, pos) * dz - n * dz - 1.0f,
                       1};
    frame_.viewDir = forward;
    frame_.viewMirrored = Determinant(frame_.viewProj) < 0.0f;
    frame_.pixelsPerUnit = static_cast<float>(height) / (2.0f * hh);
    frame_.splitDepth = -forward.y >= kSplitMinDownward;
    frame_.time = static_cast<float>(runtime.Time().UnscaledTime());
    frame_.light = kDefaultLightForward.Normalized();
    frame_.lightColor = Color::White();
    if (const SceneObject* lightObject = runtime.Find("Directional Light");
        lightObject != nullptr && lightObject->ActiveInHierarchy()) {
        frame_.light = lightObject->GetTransform().Forward();
        if (const Light* source = lightObject->GetComponent<Light>();
            source != nullptr && source->Enabled()) {
            frame_.lightColor = source->GetColor();
        }
    }

    pointerRayValid_ = false;
    if (pointer_) {
        const Ray ray = camera->ScreenPointToRay(*pointer_);
        pointerOrigin_ = ray.origin;
        pointerDirection_ = ray.direction;
        pointerRayValid_ = true;
    }
    Collect(runtime, pos, forward);
    BuildParticleVertices(right, up);
    const float shadowStrength = planarShadows_ && !LowQuality() && frame_.splitDepth
                                     ? SmoothStep(kShadowFadeEnd, kShadowFadeStart, -frame_.light.y)
                                     : 0.0f;
    if (shadowStrength > 0.0f) {
        BuildShadowGeometry();
    } else {
        shadowIndices_.clear();
    }
    DrawFrame(shadowStrength);
}

void SceneRenderer::DrawFrame(float shadowStrength) {
    groundOpaque_.clear();
    groundClear_.clear();
    layeredMeshes_.clear();
    for (const std::size_t index : ground_) {
        (meshDraws_[index].material.color.a < 1.0f ? groundClear_ : groundOpaque_).push_back(index);
    }
    for (const Layered& item : layered_) {
        if (!item.sprite) {
            layeredMeshes_.push_back(item.index);
        }
    }
    instances_.clear();
    WriteInstances(groundOpaque_);
    WriteInstances(groundClear_);
    WriteInstances(raised_);
    WriteInstances(layeredMeshes_);
    if (!instances_.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(float)),
                     instances_.data(), GL_STREAM_DRAW);
    }
    if (!particleVertices_.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(particleVertices_.size() * sizeof(float)),
                     particleVertices_.data(), GL_STREAM_DRAW);
    }

    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // The ground first, then the shadows on it, then what stands on it.
    packGround_ = frame_.splitDepth;
    IssueMeshList(groundOpaque_);
    // A software rasteriser starts on what was sent only once it is
    // flushed: the ground is drawn while the shadows are worked out.
    glFlush();
    if (!groundClear_.empty()) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        // One by one: what lies under a see-through mesh may be another.
        for (const std::size_t index : groundClear_) {
            IssueMeshes(meshDraws_[index], 1);
        }
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    packGround_ = false;
    DrawShadows(shadowStrength);
    glFlush();
    IssueMeshList(raised_);

    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Layered& item : layered_) {
        if (item.sprite) {
            IssueSprite(spriteDraws_[item.index]);
        } else {
            IssueMeshes(meshDraws_[item.index], 1);
        }
    }

    if (!systems_.empty()) {
        glUseProgram(particle_.id);
        glUniformMatrix4fv(particle_.viewProj, 1, GL_FALSE, frame_.viewProj.data());
        glUniform1f(uParticleDepth_, kOwnDepth);
        glBindVertexArray(particleVao_);
        const std::size_t skip = blobs_.size();
        for (const SystemDraw& system : systems_) {
            if (system.blend == ParticleBlend::Additive) {
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            } else {
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            }
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>((skip + system.first) * 6),
                         static_cast<GLsizei>(system.count * 6));
            ++drawCount_;
        }
    }
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
}

void SceneRenderer::WarmUp() {
    // Drivers build a shader's machine code for each mix of blend and depth
    // state on its first use, the software renderer taking a good part of a
    // second for all of them: a frame that first shows shadows, see-through
    // meshes or particles would stall. So frames with each kind of draw in
    // each state go first, from above and from the side, into a few pixels
    // cleared after. The software renderer builds some of them again for the
    // frames that follow a first one (with its shader cache cold, the first
    // views of a match took two frames of 30 ms, and far more on a slower
    // machine), so the pair is drawn twice: the second time is what every
    // later frame looks like to it.
    frame_ = Frame{};
    bound_ = 0;
    frame_.viewProj = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    frame_.viewDir = Vec3::Forward();
    frame_.light = kDefaultLightForward.Normalized();
    frame_.lightColor = Color::White();
    const auto mesh = [this](MeshShape shape, float alpha, bool patterned = false) {
        Material material;
        material.color = Color{0.5f, 0.5f, 0.5f, alpha};
        if (patterned) {
            material.mainTexture = Material::kMainTextures[0];
        }
        const Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
        MeshDraw draw{&meshes_[kLevels.size() - 1][static_cast<std::size_t>(shape)],
                      shape,
                      model,
                      NormalMatrix(model),
                      material,
                      {1, 1, 1},
                      shape == MeshShape::Box,
                      !IsClosed(shape),
                      0.0f,
                      0.0f};
        draw.patterned = patterned;
        meshDraws_.push_back(draw);
        return meshDraws_.size() - 1;
    };
    for (const bool fromAbove : {true, false, true, false}) {
        meshDraws_.clear();
        ground_ = {mesh(MeshShape::Box, 1.0f),         mesh(MeshShape::Plane, 1.0f),
                   mesh(MeshShape::Plane, 1.0f, true), mesh(MeshShape::Box, 0.5f),
                   mesh(MeshShape::Plane, 0.5f),       mesh(MeshShape::Plane, 0.5f, true)};
        raised_ = {mesh(MeshShape::Box, 1.0f), mesh(MeshShape::Sphere, 1.0f),
                   mesh(MeshShape::Plane, 1.0f), mesh(MeshShape::Sphere, 1.0f, true)};
        casters_ = {raised_[1]};
        spriteDraws_ = {SpriteDraw{meshDraws_[0].model, Color::White(), 1, 0.0f}};
        layered_ = {{0.0f, false, mesh(MeshShape::Box, 0.5f)},
                    {0.0f, false, mesh(MeshShape::Sphere, 0.5f)},
                    {0.0f, false, mesh(MeshShape::Sphere, 0.5f, true)},
                    {0.0f, true, 0}};
        Particle particle;
        particle.size = 1.0f;
        particle.color = Color::White();
        blobs_ = {particle};
        particles_ = {particle, particle};
        systems_ = {{0, 1, ParticleBlend::Additive, 0.0f}, {1, 1, ParticleBlend::Alpha, 0.0f}};
        frame_.splitDepth = fromAbove;
        BuildParticleVertices(Vec3::Right(), Vec3::Up());
        BuildShadowGeometry();
        DrawFrame(fromAbove ? 1.0f : 0.0f);
    }
    glClearColor(kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
}

}  // namespace engine::render
