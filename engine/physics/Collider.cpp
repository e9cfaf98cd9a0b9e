/*
 * Works out containment, ray entry and nearest points for boxes and spheres in world space, and
 * keeps each collider's link to the physics world. Creation registers the collider, and either
 * destruction or the destructor removes it, whichever finds the link still set. The setters check
 * a value, store it and then report the change, so the world knows its stored bounds are out of
 * date. Box tests first move the point or ray into the box's own frame, while sphere tests need
 * only the world centre and radius.
 */
#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"

namespace engine {

namespace {

bool IsFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Axis(Vec3 v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

Vec3 AxisVector(int i, float value) {
    return i == 0 ? Vec3{value, 0.0f, 0.0f}
                  : (i == 1 ? Vec3{0.0f, value, 0.0f} : Vec3{0.0f, 0.0f, value});
}

Vec3 Abs(Vec3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// The box in world space: its centre, its axes as a rotation, and unscaled
// half extents along those axes.
struct BoxFrame {
    Vec3 center;
    Quat rotation;
    // Already carries the transform's scale, so nothing that uses this frame may scale again.
    Vec3 half;

    // Undoes translation and rotation only, so a length measured in this frame is still a world
    // length.
    Vec3 ToLocal(Vec3 world) const { return Quat::Inverse(rotation) * (world - center); }
};

}  // namespace

// ---- Collider ----

Collider::~Collider() {
    // A collider freed without its OnDestroy must not stay in the world.
    if (world_ != nullptr) {
        world_->Unregister(*this);
    }
}

void Collider::OnCreate() {
    GetRuntime().Physics().Register(*this);
}

void Collider::OnDestroy() {
    // The link is null if the world went first. Unregister clears it too, so the destructor that
    // runs later finds nothing left to do.
    if (world_ != nullptr) {
        world_->Unregister(*this);
    }
}

void Collider::ShapeChanged() {
    // Before registration there is no world to tell, which is why the constructors can go through
    // the setters.
    if (world_ != nullptr) {
        world_->ShapeChanged();
    }
}

float Collider::DistanceToPoint(Vec3 world) const {
    // Exactly zero for a point inside, since ClosestPoint hands such a point back unchanged.
    return Vec3::Distance(world, ClosestPoint(world));
}

bool Collider::OverlapsSphere(Vec3 center, float radius) const {
    // ClosestPoint answers the point itself when it lies inside.
    const Vec3 closest = ClosestPoint(center);
    // The equality keeps a centre inside the shape even at radius 0, where the strict comparison
    // would fail. With a unit box at the origin and radius 0.5, a centre at x = 1 has its closest
    // point at 0.5, and 0.5 < 0.5 is false, so it is left out.
    return closest == center || Vec3::Distance(center, closest) < radius;
}

// ---- BoxCollider ----

BoxCollider::BoxCollider(Vec3 center, Vec3 size) {
    SetCenter(center);
    SetSize(size);
}

void BoxCollider::SetCenter(Vec3 center) {
    // Checked before the store, so a throw leaves the old centre in place.
    if (!IsFinite(center)) {
        throw std::invalid_argument("BoxCollider center must be finite");
    }
    center_ = center;
    ShapeChanged();
}

void BoxCollider::SetSize(Vec3 size) {
    // The finite check has to be there for NaN, which would pass all three comparisons with zero.
    // A size of zero is allowed and gives a flat box.
    if (!IsFinite(size) || size.x < 0.0f || size.y < 0.0f || size.z < 0.0f) {
        throw std::invalid_argument("BoxCollider size must be finite and not negative");
    }
    size_ = size;
    ShapeChanged();
}

Vec3 BoxCollider::WorldHalfExtents() const {
    // A mirrored transform has negative scale; the absolute value keeps the extents at zero or
    // more, as the comparisons and clamps below need. Size 2 under scale -3 gives a half extent of
    // 3.
    return Abs(Vec3::Scale(size_, GetTransform().LossyScale())) * 0.5f;
}

Vec3 BoxCollider::WorldCenter() const {
    return GetTransform().TransformPoint(center_);
}

namespace {
BoxFrame FrameOf(const BoxCollider& box) {
    return {box.WorldCenter(), box.GetTransform().Rotation(), box.WorldHalfExtents()};
}
}  // namespace

bool BoxCollider::ContainsPoint(Vec3 world) const {
    const BoxFrame f = FrameOf(*this);
    const Vec3 p = f.ToLocal(world);
    return std::fabs(p.x) <= f.half.x && std::fabs(p.y) <= f.half.y && std::fabs(p.z) <= f.half.z;
}

std::optional<float> BoxCollider::IntersectRay(const Ray& ray, float maxDistance,
                                               Vec3* normal) const {
    const BoxFrame f = FrameOf(*this);
    const Vec3 o = f.ToLocal(ray.origin);
    // The direction is turned but not moved or scaled, so a distance found along it holds for the
    // world ray as well.
    const Vec3 d = Quat::Inverse(f.rotation) * ray.direction;

    // Slab test: the ray is inside the box between the latest entry and the
    // earliest exit over the three pairs of faces.
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSide = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float oi = Axis(o, i);
        const float di = Axis(d, i);
        const float hi = Axis(f.half, i);
        // A ray parallel to these faces never crosses them, and dividing by zero could give NaN.
        // It misses if it starts outside the slab; otherwise this axis sets no limit.
        if (di == 0.0f) {
            if (std::fabs(oi) > hi) {
                return std::nullopt;
            }
            continue;
        }
        // With half extent 0.5, origin -2 and direction +1, the crossings are at 1.5 and 2.5. A
        // negative direction swaps them, hence the min and max.
        const float t1 = (-hi - oi) / di;
        const float t2 = (hi - oi) / di;
        const float tNear = std::min(t1, t2);
        const float tFar = std::max(t1, t2);
        // Strictly later, so a ray meeting an edge or corner takes its normal from the first tied
        // axis in x, y, z order.
        if (tNear > enter) {
            enter = tNear;
            enterAxis = i;
            // Moving towards positive values enters through the negative face, whose outward
            // normal points back at the ray.
            enterSide = di > 0.0f ? -1.0f : 1.0f;
        }
        exit = std::min(exit, tFar);
        if (enter > exit) {
            return std::nullopt;
        }
    }
    // The axis stays -1 if no slab set an entry, as with a zero direction. A negative entry means
    // the origin is inside or the box lies behind; an entry of exactly 0 or maxDistance still
    // counts.
    if (enterAxis < 0 || enter < 0.0f || enter > maxDistance) {
        return std::nullopt;
    }
    if (normal != nullptr) {
        *normal = f.rotation * AxisVector(enterAxis, enterSide);
    }
    return enter;
}

Vec3 BoxCollider::ClosestPoint(Vec3 world) const {
    const BoxFrame f = FrameOf(*this);
    const Vec3 p = f.ToLocal(world);
    const Vec3 clamped{std::clamp(p.x, -f.half.x, f.half.x), std::clamp(p.y, -f.half.y, f.half.y),
                       std::clamp(p.z, -f.half.z, f.half.z)};
    if (clamped == p) {
        // Inside: return the input exactly rather than a rounded round trip.
        return world;
    }
    return f.center + f.rotation * clamped;
}

// ---- SphereCollider ----

SphereCollider::SphereCollider(Vec3 center, float radius) {
    SetCenter(center);
    SetRadius(radius);
}

void SphereCollider::SetCenter(Vec3 center) {
    if (!IsFinite(center)) {
        throw std::invalid_argument("SphereCollider center must be finite");
    }
    center_ = center;
    ShapeChanged();
}

void SphereCollider::SetRadius(float radius) {
    if (!std::isfinite(radius) || radius < 0.0f) {
        throw std::invalid_argument("SphereCollider radius must be finite and not negative");
    }
    radius_ = radius;
    ShapeChanged();
}

float SphereCollider::WorldRadius() const {
    const Vec3 s = Abs(GetTransform().LossyScale());
    return radius_ * std::max({s.x, s.y, s.z});
}

Vec3 SphereCollider::WorldCenter() const {
    return GetTransform().TransformPoint(center_);
}

bool SphereCollider::ContainsPoint(Vec3 world) const {
    const float r = WorldRadius();
    // Comparing squares saves a root and keeps the order, as neither side is negative.
    return (world - WorldCenter()).SqrMagnitude() <= r * r;
}

std::optional<float> SphereCollider::IntersectRay(const Ray& ray, float maxDistance,
                                                  Vec3* normal) const {
    const Vec3 c = WorldCenter();
    const float r = WorldRadius();
    // |m + t d|^2 = r^2 with |d| = 1: t^2 + 2 b t + k = 0.
    const Vec3 m = ray.origin - c;
    const float b = Vec3::Dot(m, ray.direction);
    // Positive when the origin is outside, zero on the surface, negative inside.
    const float k = m.SqrMagnitude() - r * r;
    if (k < 0.0f || b > 0.0f) {
        // Starting inside, or heading away from the centre.
        return std::nullopt;
    }
    const float disc = b * b - k;
    if (disc < 0.0f) {
        return std::nullopt;
    }
    // The smaller root is the entry. A centre 5 ahead with radius 1 gives b = -5, k = 24, disc = 1
    // and t = 4. The max removes a slightly negative result from rounding.
    const float t = std::max(0.0f, -b - std::sqrt(disc));
    if (t > maxDistance) {
        return std::nullopt;
    }
    if (normal != nullptr) {
        // A sphere of radius 0 can be hit at its very centre, where no outward direction exists;
        // the normal then faces back along the ray.
        const Vec3 n = (ray.GetPoint(t) - c).Normalized();
        *normal = n == Vec3::Zero() ? -ray.direction : n;
    }
    return t;
}

Vec3 SphereCollider::ClosestPoint(Vec3 world) const {
    const Vec3 c = WorldCenter();
    const float r = WorldRadius();
    const Vec3 m = world - c;
    if (m.SqrMagnitude() <= r * r) {
        return world;
    }
    // The magnitude cannot be zero here, because the point is farther from the centre than a
    // radius that is at least zero.
    return c + m * (r / m.Magnitude());
}

bool SphereCollider::OverlapsSphere(Vec3 center, float radius) const {
    // Straight from the centre distance, without a closest-point round trip.
    const float d = Vec3::Distance(center, WorldCenter());
    const float r = WorldRadius();
    return d <= r || d < r + radius;
}

}  // namespace engine
