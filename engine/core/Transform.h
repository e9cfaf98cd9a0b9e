#pragma once

#include <cstddef>
#include <string_view>

#include "engine/math/Quat.h"
#include "engine/math/Vec3.h"

namespace engine {

class SceneObject;

// Position, rotation and scale of a scene object relative to its parent.
// World values are computed through the parent chain on every query.
class Transform {
  public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& Object() const { return owner_; }
    Transform* Parent() const;
    // keepWorld keeps the world position, rotation and scale; otherwise the
    // local values are kept. A null parent moves the object to the root.
    void SetParent(Transform* parent, bool keepWorld = true);
    std::size_t ChildCount() const;
    Transform* GetChild(std::size_t index) const;
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& ancestor) const;
    std::size_t SiblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();

    Vec3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p) {
        localPosition_ = p;
        MarkDirty();
    }
    Quat LocalRotation() const { return localRotation_; }
    void SetLocalRotation(Quat q) {
        localRotation_ = q.Normalized();
        MarkDirty();
    }
    Vec3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vec3 s) {
        localScale_ = s;
        MarkDirty();
    }
    Vec3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(Quat::Euler(degrees)); }

    Vec3 Position() const;
    void SetPosition(Vec3 world);
    Quat Rotation() const;
    void SetRotation(Quat world);
    Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
    Vec3 LossyScale() const;

    Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
    Vec3 Right() const { return Rotation() * Vec3::Right(); }
    Vec3 Up() const { return Rotation() * Vec3::Up(); }
    void SetForward(Vec3 forward) { SetRotation(Quat::LookRotation(forward)); }

    // Local point of this transform to world space and back.
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    // Directions ignore scale; vectors include it.
    Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return Quat::Inverse(Rotation()) * world; }
    Vec3 TransformVector(Vec3 local) const;
    Vec3 InverseTransformVector(Vec3 world) const;

    void Translate(Vec3 delta, bool worldSpace = false);
    void Rotate(Vec3 eulerDegrees, bool worldSpace = false);
    void LookAt(Vec3 worldTarget, Vec3 worldUp = Vec3::Up());

    // World values are cached and recomputed after this transform or one of
    // its ancestors changed. Called by the object tree when it reparents.
    void MarkDirty();

  private:
    // A 3 × 4 affine map: columns are the images of the axes, then the origin.
    struct Affine {
        Vec3 x{1.0f, 0.0f, 0.0f};
        Vec3 y{0.0f, 1.0f, 0.0f};
        Vec3 z{0.0f, 0.0f, 1.0f};
        Vec3 t{};
        Vec3 Apply(Vec3 p) const { return x * p.x + y * p.y + z * p.z + t; }
        Vec3 ApplyLinear(Vec3 v) const { return x * v.x + y * v.y + z * v.z; }
    };
    void Refresh() const;
    void RefreshInverse() const;

    SceneObject& owner_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_{1.0f, 1.0f, 1.0f};

    mutable bool dirty_ = true;
    mutable bool inverseDirty_ = true;
    mutable Affine toWorld_;
    mutable Affine toLocal_;
    mutable Quat worldRotation_{};
    mutable Vec3 worldScale_{1.0f, 1.0f, 1.0f};
};

}  // namespace engine
