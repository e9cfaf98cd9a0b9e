/*
 * Keeps the list of registered colliders and answers sphere overlaps and ray casts by scanning it.
 * Each query refuses unusable input, filters by layer and enabled state, drops far colliders with
 * a bounding-sphere check, and only then asks the collider for its exact geometry. Both kinds of
 * ray cast share one unsorted collection step and differ in how they order its result. The list
 * holds plain pointers, so registration and the collider's world_ must change together.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"

namespace engine {

namespace {

bool IsFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Falling back to the serial makes the order independent of the collider list, and lets Raycast
// agree with the first entry of RaycastAll.
bool HitBefore(const RaycastHit& a, const RaycastHit& b) {
    if (a.distance != b.distance) {
        return a.distance < b.distance;
    }
    return a.collider->Serial() < b.collider->Serial();
}

}  // namespace

PhysicsWorld::~PhysicsWorld() {
    // Colliders outliving the world must not call back into it.
    for (Collider* c : colliders_) {
        c->world_ = nullptr;
    }
}

void PhysicsWorld::Register(Collider& collider) {
    if (&collider.GetRuntime() != &runtime_) {
        throw std::invalid_argument("collider '" + collider.Name() +
                                    "' belongs to another runtime");
    }
    // A second entry for the same collider would make queries report it twice and leave
    // ColliderCount too high.
    if (collider.IsDestroyed() || collider.world_ == this) {
        return;
    }
    colliders_.push_back(&collider);
    collider.world_ = this;
}

void PhysicsWorld::Unregister(Collider& collider) {
    // Covers a repeated call as well as a collider that was never registered, since world_ is
    // cleared below.
    if (collider.world_ != this) {
        return;
    }
    std::erase(colliders_, &collider);
    collider.world_ = nullptr;
}

bool PhysicsWorld::Considered(const Collider& collider, std::uint32_t layerMask) const {
    return (collider.Object().LayerMask() & layerMask) != 0 && collider.IsActiveAndEnabled();
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius,
                                                   std::uint32_t layerMask) const {
    if (!IsFinite(center) || !std::isfinite(radius) || radius < 0.0f) {
        return {};
    }
    // Keeps each centre distance beside its collider so the sort need not compute it again.
    std::vector<std::pair<float, Collider*>> found;
    for (Collider* c : colliders_) {
        if (!Considered(*c, layerMask)) {
            continue;
        }
        // Touching is not overlapping, so a sphere exactly at the bound is out too.
        if (Vec3::Distance(center, c->WorldCenter()) >= c->BoundingRadius() + radius &&
            !(radius == 0.0f && c->ContainsPoint(center))) {
            // Radius 0 needs the ContainsPoint exception: a point 0.5 from the centre of a sphere
            // of radius 0.5 is on its surface, yet 0.5 >= 0.5 alone would drop it.
            continue;
        }
        if (c->OverlapsSphere(center, radius)) {
            // Sorted by distance to the centre, not to the surface, so a large collider whose side
            // is close can come after a small one.
            found.emplace_back(Vec3::Distance(center, c->WorldCenter()), c);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return a.second->Serial() < b.second->Serial();
    });
    std::vector<Collider*> out;
    out.reserve(found.size());
    for (const auto& [distance, c] : found) {
        out.push_back(c);
    }
    return out;
}

std::vector<RaycastHit> PhysicsWorld::CollectHits(Vec3 origin, Vec3 direction, float maxDistance,
                                                  std::uint32_t layerMask) const {
    // Written so that a NaN maxDistance fails too.
    if (!(maxDistance > 0.0f) || !IsFinite(origin) || !IsFinite(direction)) {
        return {};
    }
    const Ray ray{origin, direction.Normalized()};
    if (ray.direction == Vec3::Zero()) {
        return {};
    }
    std::vector<RaycastHit> hits;
    for (Collider* c : colliders_) {
        if (!Considered(*c, layerMask)) {
            continue;
        }
        // Far from the segment: neither hit nor containing the origin.
        const Vec3 toCenter = c->WorldCenter() - origin;
        // Distance along the ray to the point nearest the centre, held to the segment. From the
        // origin along +x with maxDistance 4, a centre at (5, 3, 0) gives 4, which leaves an
        // offset of (1, 3, 0), about 3.16 long. The finite upper limit keeps infinity out of the
        // multiplication below.
        const float along =
            std::clamp(Vec3::Dot(toCenter, ray.direction), 0.0f,
                       std::isinf(maxDistance) ? std::numeric_limits<float>::max() : maxDistance);
        // The slack, part relative and part absolute, keeps rounding from discarding a grazing hit
        // before the exact test sees it.
        if ((toCenter - ray.direction * along).Magnitude() >
            c->BoundingRadius() * 1.0001f + 1e-5f) {
            continue;
        }
        // Needed besides IntersectRay's own check, which can answer distance 0 for an origin
        // exactly on the surface.
        if (c->ContainsPoint(origin)) {
            continue;
        }
        Vec3 normal;
        if (auto distance = c->IntersectRay(ray, maxDistance, &normal)) {
            hits.push_back(RaycastHit{c, ray.GetPoint(*distance), normal, *distance});
        }
    }
    return hits;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 std::uint32_t layerMask) const {
    auto hits = CollectHits(origin, direction, maxDistance, layerMask);
    std::sort(hits.begin(), hits.end(), HitBefore);
    return hits;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Ray& ray, float maxDistance,
                                                 std::uint32_t layerMask) const {
    // Goes through the overload that normalises, so a Ray whose direction is not unit length still
    // yields world distances.
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                std::uint32_t layerMask) const {
    const auto hits = CollectHits(origin, direction, maxDistance, layerMask);
    if (hits.empty()) {
        return std::nullopt;
    }
    // One pass finds the nearest hit without sorting the rest.
    return *std::min_element(hits.begin(), hits.end(), HitBefore);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance,
                                                std::uint32_t layerMask) const {
    return Raycast(ray.origin, ray.direction, maxDistance, layerMask);
}

}  // namespace engine
