#pragma once

#include <optional>

#include "engine/core/Component.h"
#include "engine/math/Quat.h"
#include "engine/math/Vec3.h"
#include "engine/physics/Ray.h"

namespace engine {

class PhysicsWorld;

// A shape the physics queries can find. It is registered with its Runtime's
// PhysicsWorld from OnCreate to OnDestroy and takes part in queries only while
// IsActiveAndEnabled(). Geometry is read from the transform on every call.
// Surfaces count as inside: a point on the surface is contained.
class Collider : public Component {
  public:
    ~Collider() override;

    virtual Vec3 WorldCenter() const = 0;
    // Radius of a sphere about WorldCenter that holds the whole shape; lets
    // queries pass over far colliders cheaply.
    virtual float BoundingRadius() const = 0;
    virtual bool ContainsPoint(Vec3 world) const = 0;
    // Distance at which the ray enters the shape, within [0, maxDistance];
    // nothing when it misses or starts inside. normal may be null.
    virtual std::optional<float> IntersectRay(const Ray& ray, float maxDistance,
                                              Vec3* normal) const = 0;
    // The point itself when it is inside.
    virtual Vec3 ClosestPoint(Vec3 world) const = 0;
    float DistanceToPoint(Vec3 world) const;
    // True when the centre is inside or the shape comes closer than radius;
    // merely touching from outside does not count, so a probe of radius 0.5
    // on a one-unit grid does not pick up the neighbours.
    virtual bool OverlapsSphere(Vec3 center, float radius) const;

  protected:
    // Final so that a subclass cannot forget the registration.
    void OnCreate() final;
    void OnDestroy() final;
    // Tells the world that bounds it keeps for this collider are out of date.
    void ShapeChanged();

  private:
    friend class PhysicsWorld;
    PhysicsWorld* world_ = nullptr;  // set while registered
};

// An oriented box: local center and size, turned by the world rotation and
// stretched by the absolute lossy scale.
class BoxCollider : public Collider {
  public:
    BoxCollider() = default;
    // Throws std::invalid_argument naming "center" or "size".
    explicit BoxCollider(Vec3 center, Vec3 size = Vec3::One());

    Vec3 Center() const { return center_; }
    // Finite; throws std::invalid_argument naming "center".
    void SetCenter(Vec3 center);
    Vec3 Size() const { return size_; }
    // Finite and not negative; throws std::invalid_argument naming "size".
    void SetSize(Vec3 size);

    // Half the world size along each of the box's own axes.
    Vec3 WorldHalfExtents() const;
    float BoundingRadius() const override { return WorldHalfExtents().Magnitude(); }

    Vec3 WorldCenter() const override;
    bool ContainsPoint(Vec3 world) const override;
    std::optional<float> IntersectRay(const Ray& ray, float maxDistance,
                                      Vec3* normal) const override;
    Vec3 ClosestPoint(Vec3 world) const override;

  private:
    Vec3 center_{};
    Vec3 size_{1.0f, 1.0f, 1.0f};
};

// A sphere whose world radius is radius times the largest absolute lossy
// scale component.
class SphereCollider : public Collider {
  public:
    SphereCollider() = default;
    // Throws std::invalid_argument naming "center" or "radius".
    explicit SphereCollider(Vec3 center, float radius = 0.5f);

    Vec3 Center() const { return center_; }
    // Finite; throws std::invalid_argument naming "center".
    void SetCenter(Vec3 center);
    float Radius() const { return radius_; }
    // Finite and not negative; throws std::invalid_argument naming "radius".
    void SetRadius(float radius);

    float WorldRadius() const;
    float BoundingRadius() const override { return WorldRadius(); }

    Vec3 WorldCenter() const override;
    bool ContainsPoint(Vec3 world) const override;
    std::optional<float> IntersectRay(const Ray& ray, float maxDistance,
                                      Vec3* normal) const override;
    Vec3 ClosestPoint(Vec3 world) const override;
    bool OverlapsSphere(Vec3 center, float radius) const override;

  private:
    Vec3 center_{};
    float radius_ = 0.5f;
};

}  // namespace engine
