#pragma once

#include "engine/core/Component.h"
#include "engine/math/Vec3.h"
#include "engine/physics/Ray.h"

namespace engine {

class Runtime;

// An orthographic camera looking along its object's forward. Screen points
// are pixels with (0, 0) at the bottom-left corner and (ScreenWidth,
// ScreenHeight) at the top-right; viewport points run from (0, 0) to (1, 1).
// The z of a screen, viewport or world-to-screen point is the distance in
// front of the camera along forward. Only the object's world position and
// rotation are used, never its scale.
class Camera : public Component {
  public:
    static constexpr float kDefaultOrthographicSize = 5.0f;
    static constexpr float kDefaultNearClip = 0.3f;
    static constexpr float kDefaultFarClip = 1000.0f;

    Camera() = default;
    // Throws std::invalid_argument like the setters.
    explicit Camera(float orthographicSize, float nearClip = kDefaultNearClip,
                    float farClip = kDefaultFarClip);

    // Half the view height in world units.
    float OrthographicSize() const { return orthographicSize_; }
    // Finite and positive; throws std::invalid_argument naming "orthographicSize".
    void SetOrthographicSize(float size);
    float NearClip() const { return nearClip_; }
    float FarClip() const { return farClip_; }
    // Finite with near below far; throws std::invalid_argument naming
    // "nearClip" or "farClip".
    void SetClipPlanes(float nearClip, float farClip);

    // Screen width over height.
    float Aspect() const;
    float HalfWidth() const { return orthographicSize_ * Aspect(); }
    float HalfHeight() const { return orthographicSize_; }

    // Starts on the near plane at the point seen at that pixel and points
    // along forward; screen.z is ignored.
    Ray ScreenPointToRay(Vec3 screen) const;
    Ray ViewportPointToRay(Vec3 viewport) const;

    Vec3 WorldToScreenPoint(Vec3 world) const;
    Vec3 WorldToViewportPoint(Vec3 world) const;
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    Vec3 ViewportToWorldPoint(Vec3 viewport) const;

    Vec3 ScreenToViewportPoint(Vec3 screen) const;
    Vec3 ViewportToScreenPoint(Vec3 viewport) const;

  private:
    float orthographicSize_ = kDefaultOrthographicSize;
    float nearClip_ = kDefaultNearClip;
    float farClip_ = kDefaultFarClip;
};

// The first camera, in creation order, that is active and enabled; null when
// there is none.
Camera* FindMainCamera(const Runtime& runtime);

}  // namespace engine
