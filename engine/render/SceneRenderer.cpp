#include "engine/render/SceneRenderer.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"

namespace engine::render {

namespace {

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormal;
out vec3 vNormal;
void main() {
    vNormal = uNormal * aNormal;
    gl_Position = uViewProj * uModel * vec4(aPos, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
uniform vec4 uColor;
uniform float uSaturation;
uniform int uLit;
uniform vec3 uLightDir;
out vec4 fragColor;
void main() {
    vec3 base = uColor.rgb;
    float grey = dot(base, vec3(0.299, 0.587, 0.114));
    base = clamp(mix(vec3(grey), base, uSaturation), 0.0, 1.0);
    if (uLit != 0) {
        // Both sides lit: the generated meshes are drawn without culling.
        float diffuse = abs(dot(normalize(vNormal), -uLightDir));
        base *= 0.45 + 0.55 * diffuse;
    }
    fragColor = vec4(base, uColor.a);
}
)";

// Drawn this way when the scene has no object named "Directional Light".
constexpr Vec3 kDefaultLightForward{0.3f, -0.8f, 0.5f};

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

constexpr int kSegments = 24;

// Unit shapes fill the box from -0.5 to 0.5 on every axis; the renderer's
// size scales them.
MeshData MakeShape(MeshShape shape) {
    switch (shape) {
        case MeshShape::Box:
            return MakeBox();
        case MeshShape::Sphere: {
            std::vector<Ring> rings;
            AddCap(rings, 0.5f, 0.0f, false, 8);
            rings.pop_back();
            AddCap(rings, 0.5f, 0.0f, true, 8);
            return Revolve(rings, kSegments);
        }
        case MeshShape::Cylinder: {
            MeshData m = Revolve({{0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 0}}, kSegments);
            AddDisc(m, 0.5f, 1.0f, kSegments);
            AddDisc(m, -0.5f, -1.0f, kSegments);
            return m;
        }
        case MeshShape::Capsule: {
            // Radius a quarter of the height, as a capsule twice as tall as wide.
            std::vector<Ring> rings;
            AddCap(rings, 0.5f, -0.25f, false, 6);
            AddCap(rings, 0.5f, 0.25f, true, 6);
            MeshData m = Revolve(rings, kSegments);
            for (Vertex& v : m.vertices) {
                v.py *= 1.0f / 1.5f;
            }
            return m;
        }
        case MeshShape::Cone: {
            const float slope = 1.0f / std::sqrt(1.25f);
            MeshData m = Revolve(
                {{0.5f, -0.5f, slope, 0.5f * slope}, {0.0f, 0.5f, slope, 0.5f * slope}}, kSegments);
            AddDisc(m, -0.5f, -1.0f, kSegments);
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

std::uint32_t Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("shader does not compile: ") + log);
    }
    return shader;
}

// The world matrix from where the transform sends the origin and unit axes.
Mat4 WorldMatrix(const Transform& t, Vec3 size) {
    const Vec3 o = t.TransformPoint(Vec3::Zero());
    const Vec3 x = (t.TransformPoint(Vec3::Right()) - o) * size.x;
    const Vec3 y = (t.TransformPoint(Vec3::Up()) - o) * size.y;
    const Vec3 z = (t.TransformPoint(Vec3::Forward()) - o) * size.z;
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, o.x, o.y, o.z, 1};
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

}  // namespace

SceneRenderer::SceneRenderer() {
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        throw std::runtime_error("shader program does not link");
    }
    uViewProj_ = glGetUniformLocation(program_, "uViewProj");
    uModel_ = glGetUniformLocation(program_, "uModel");
    uNormal_ = glGetUniformLocation(program_, "uNormal");
    uColor_ = glGetUniformLocation(program_, "uColor");
    uSaturation_ = glGetUniformLocation(program_, "uSaturation");
    uLit_ = glGetUniformLocation(program_, "uLit");
    uLightDir_ = glGetUniformLocation(program_, "uLightDir");

    const auto upload = [](const MeshData& data) {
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
        glBindVertexArray(0);
        mesh.indexCount = static_cast<int>(data.indices.size());
        return mesh;
    };
    for (int s = 0; s < static_cast<int>(meshes_.size()); ++s) {
        meshes_[static_cast<std::size_t>(s)] = upload(MakeShape(static_cast<MeshShape>(s)));
    }
    sprite_ = upload(MakeShape(MeshShape::Plane));
}

SceneRenderer::~SceneRenderer() {
    const auto release = [](Mesh& mesh) {
        glDeleteVertexArrays(1, &mesh.vao);
        glDeleteBuffers(1, &mesh.vbo);
        glDeleteBuffers(1, &mesh.ibo);
    };
    for (Mesh& mesh : meshes_) {
        release(mesh);
    }
    release(sprite_);
    glDeleteProgram(program_);
}

void SceneRenderer::Collect(const Runtime& runtime, Vec3 cameraPos, Vec3 cameraForward) {
    opaque_.clear();
    transparent_.clear();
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
            if (!mesh->Enabled() || mesh->GetMaterial().color.a <= 0.0f) {
                continue;
            }
            Draw draw{&meshes_[static_cast<std::size_t>(mesh->Shape())],
                      WorldMatrix(t, mesh->Size()),
                      {},
                      mesh->GetMaterial().color,
                      mesh->GetMaterial().saturationPower,
                      true,
                      depth};
            draw.normal = NormalMatrix(draw.model);
            (draw.color.a < 1.0f ? transparent_ : opaque_).push_back(draw);
        }
        for (const SpriteRenderer* sprite : object->GetComponents<SpriteRenderer>()) {
            if (!sprite->Enabled() || sprite->GetColor().a <= 0.0f) {
                continue;
            }
            Draw draw{&sprite_, WorldMatrix(t, {kSpriteSize, 1.0f, kSpriteSize}),
                      {},       sprite->GetColor(),
                      1.0f,     false,
                      depth};
            draw.normal = NormalMatrix(draw.model);
            (draw.color.a < 1.0f ? transparent_ : opaque_).push_back(draw);
        }
    }
    // Far to near, so overlapping see-through surfaces blend in order.
    std::stable_sort(transparent_.begin(), transparent_.end(),
                     [](const Draw& a, const Draw& b) { return a.depth > b.depth; });
}

void SceneRenderer::Issue(const Draw& draw) {
    glUniformMatrix4fv(uModel_, 1, GL_FALSE, draw.model.data());
    glUniformMatrix3fv(uNormal_, 1, GL_FALSE, draw.normal.data());
    glUniform4f(uColor_, draw.color.r, draw.color.g, draw.color.b, draw.color.a);
    glUniform1f(uSaturation_, draw.saturation);
    glUniform1i(uLit_, draw.lit ? 1 : 0);
    glBindVertexArray(draw.mesh->vao);
    glDrawElements(GL_TRIANGLES, draw.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
    ++drawCount_;
}

void SceneRenderer::Render(const Runtime& runtime, int width, int height) {
    drawCount_ = 0;
    glViewport(0, 0, width, height);
    glClearColor(kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
    const Mat4 viewProj = {right.x / hw,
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

    Vec3 light = kDefaultLightForward.Normalized();
    if (const SceneObject* lightObject = runtime.Find("Directional Light");
        lightObject != nullptr && lightObject->ActiveInHierarchy()) {
        light = lightObject->GetTransform().Forward();
    }

    Collect(runtime, pos, forward);

    glUseProgram(program_);
    glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, viewProj.data());
    glUniform3f(uLightDir_, light.x, light.y, light.z);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    for (const Draw& draw : opaque_) {
        Issue(draw);
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Draw& draw : transparent_) {
        Issue(draw);
    }
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace engine::render
