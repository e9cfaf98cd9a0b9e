/*
 * Converts points between pixels, viewport fractions and world space for an orthographic view, and
 * turns a pixel or viewport point into a pick ray. Viewport space is the meeting point: the screen
 * functions only scale by the screen size and leave the camera's pose to the viewport and world
 * pair. Screen size and pose are read afresh on each call, so results follow a resize or a moved
 * camera, and the screen must have a non-zero width and height.
 */
#include "engine/core/Camera.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/math/Quat.h"

namespace engine {

Camera::Camera(float orthographicSize, float nearClip, float farClip) {
    SetOrthographicSize(orthographicSize);
    SetClipPlanes(nearClip, farClip);
}

void Camera::SetOrthographicSize(float size) {
    // WorldToViewportPoint divides by extents derived from this size, so zero must never be
    // stored.
    if (!std::isfinite(size) || !(size > 0.0f)) {
        throw std::invalid_argument("Camera orthographicSize must be finite and positive");
    }
    orthographicSize_ = size;
}

void Camera::SetClipPlanes(float nearClip, float farClip) {
    if (!std::isfinite(nearClip)) {
        throw std::invalid_argument("Camera nearClip must be finite");
    }
    // Zero and negative near planes are accepted; only the order matters. Both checks come before
    // either assignment, so a throw keeps the old pair.
    if (!std::isfinite(farClip) || !(farClip > nearClip)) {
        throw std::invalid_argument("Camera farClip must be finite and beyond nearClip");
    }
    nearClip_ = nearClip;
    farClip_ = farClip;
}

float Camera::Aspect() const {
    const Runtime& rt = GetRuntime();
    return static_cast<float>(rt.ScreenWidth()) / static_cast<float>(rt.ScreenHeight());
}

Vec3 Camera::ScreenToViewportPoint(Vec3 screen) const {
    const Runtime& rt = GetRuntime();
    return {screen.x / static_cast<float>(rt.ScreenWidth()),
            screen.y / static_cast<float>(rt.ScreenHeight()), screen.z};
}

Vec3 Camera::ViewportToScreenPoint(Vec3 viewport) const {
    const Runtime& rt = GetRuntime();
    return {viewport.x * static_cast<float>(rt.ScreenWidth()),
            viewport.y * static_cast<float>(rt.ScreenHeight()), viewport.z};
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewport) const {
    // In the camera's own frame the view is a box centred on its axis.
    const Vec3 local{(viewport.x * 2.0f - 1.0f) * HalfWidth(),
                     (viewport.y * 2.0f - 1.0f) * HalfHeight(), viewport.z};
    const Transform& t = GetTransform();
    return t.Position() + t.Rotation() * local;
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
    const Transform& t = GetTransform();
    // Undoes ViewportToWorldPoint in reverse order: translation first, then rotation.
    const Vec3 local = Quat::Inverse(t.Rotation()) * (world - t.Position());
    // With a half height of 5, a local y of 2.5 gives (0.5 + 1) * 0.5 = 0.75.
    return {(local.x / HalfWidth() + 1.0f) * 0.5f, (local.y / HalfHeight() + 1.0f) * 0.5f, local.z};
}

Ray Camera::ViewportPointToRay(Vec3 viewport) const {
    // Lines of sight are parallel in an orthographic view, so only the origin depends on the
    // point.
    return Ray{ViewportToWorldPoint({viewport.x, viewport.y, nearClip_}), GetTransform().Forward()};
}

Ray Camera::ScreenPointToRay(Vec3 screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Camera* FindMainCamera(const Runtime& runtime) {
    return runtime.FindComponentIf<Camera>(
        [](const Camera& camera) { return camera.IsActiveAndEnabled(); });
}

}  // namespace engine
