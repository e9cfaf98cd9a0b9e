#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace engine {

// What a surface looks like. The renderer draws the colour, desaturated by
// the saturation power (1 keeps the colour, 0 is grey, above 1 is vivid),
// then mixed towards the tint by the tint's alpha (clear leaves it alone).
//
// A material may also carry a main texture: one of the renderer's drawn
// patterns (see kMainTextures), repeated tiling times across a flat shape
// and shifted by its offset, in repeats. A texture the renderer does not know
// draws as the plain colour.
struct Material {
    static constexpr std::string_view kMainTex = "_MainTex";
    static constexpr std::array<std::string_view, 2> kMainTextures{"water", "clouds"};

    Color color = Color::White();
    float saturationPower = 1.0f;
    Color colorTint = Color::Clear();
    std::string mainTexture;
    std::array<float, 2> mainTextureTiling{1.0f, 1.0f};
    std::array<float, 2> mainTextureOffset{0.0f, 0.0f};

    // By shader property name; only the main texture has one. False, and
    // nothing changed, for another name or a value that is not finite.
    bool SetTextureOffset(std::string_view property, float u, float v) {
        if (property != kMainTex || !std::isfinite(u) || !std::isfinite(v)) {
            return false;
        }
        mainTextureOffset = {u, v};
        return true;
    }
};

enum class MeshShape { Box, Sphere, Cylinder, Capsule, Cone, Plane, Quad };

// A solid shape for the renderer to draw at the object's transform.
class MeshRenderer : public Component {
  public:
    MeshRenderer() = default;
    MeshRenderer(MeshShape shape, Vec3 size, Color color) : shape_(shape), size_(size) {
        material_.color = color;
    }

    MeshShape Shape() const { return shape_; }
    void SetShape(MeshShape shape) { shape_ = shape; }
    Vec3 Size() const { return size_; }
    void SetSize(Vec3 size) { size_ = size; }
    Material& GetMaterial() { return material_; }
    const Material& GetMaterial() const { return material_; }
    bool CastsShadows() const { return castShadows_; }
    void SetCastsShadows(bool cast) { castShadows_ = cast; }

  private:
    MeshShape shape_ = MeshShape::Box;
    Vec3 size_ = Vec3::One();
    Material material_;
    bool castShadows_ = true;
};

// A flat tinted image lying in the object's plane (cell highlights, markers).
class SpriteRenderer : public Component {
  public:
    SpriteRenderer() = default;
    explicit SpriteRenderer(std::string sprite, Color color = Color::White())
        : sprite_(std::move(sprite)), color_(color) {}

    const std::string& Sprite() const { return sprite_; }
    void SetSprite(std::string sprite) { sprite_ = std::move(sprite); }
    Color GetColor() const { return color_; }
    void SetColor(Color color) { color_ = color; }

  private:
    std::string sprite_;
    Color color_ = Color::White();
};

// A particle effect as state: the renderer draws it while it plays. Time runs
// on scaled ticks so effects slow down with the game.
class ParticleSystem : public Component {
  public:
    explicit ParticleSystem(std::string effect = {}, Color startColor = Color::White())
        : effect_(std::move(effect)), startColor_(startColor) {}

    const std::string& Effect() const { return effect_; }
    Color StartColor() const { return startColor_; }
    void SetStartColor(Color color) { startColor_ = color; }

    static constexpr double kStillEmitting = std::numeric_limits<double>::infinity();

    // Restarts the simulation from time zero.
    void Restart() {
        time_ = 0.0;
        if (!emitting_) {
            emissionStoppedAt_ = 0.0;
        }
    }
    void Play() {
        playing_ = true;
        emitting_ = true;
    }
    // Stops emitting; particles already out fade on.
    void StopEmitting() {
        if (emitting_) {
            emissionStoppedAt_ = time_;
        }
        emitting_ = false;
    }
    void Stop() {
        StopEmitting();
        playing_ = false;
    }
    bool IsPlaying() const { return playing_; }
    bool IsEmitting() const { return emitting_; }
    double SimulationTime() const { return time_; }
    // Simulation time at which emission last stopped, so a stateless drawing
    // can let the particles already out finish their life; kStillEmitting
    // while emitting.
    double EmissionStoppedAt() const { return emitting_ ? kStillEmitting : emissionStoppedAt_; }

  protected:
    void Update() override {
        if (playing_) {
            time_ += GetRuntime().Time().DeltaTime();
        }
    }

  private:
    std::string effect_;
    Color startColor_;
    double time_ = 0.0;
    double emissionStoppedAt_ = 0.0;
    bool playing_ = false;
    bool emitting_ = false;
};

// The colour of the scene's directional light, on the object that aims it
// (the renderer looks for "Directional Light"). Without one the light is white.
class Light : public Component {
  public:
    explicit Light(Color color = Color::White()) : color_(color) {}

    Color GetColor() const { return color_; }
    void SetColor(Color color) { color_ = color; }

  private:
    Color color_;
};

}  // namespace engine
