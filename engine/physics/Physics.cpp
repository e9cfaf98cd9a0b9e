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
    if (collider.IsDestroyed() || collider.world_ == this) {
        return;
    }
    colliders_.push_back(&collider);
    collider.world_ = this;
    if (!byLayerStale_) {
        byLayer_[static_cast<std::size_t>(collider.Object().Layer())].push_back(&collider);
    }
}

void PhysicsWorld::Unregister(Collider& collider) {
    if (collider.world_ != this) {
        return;
    }
    std::erase(colliders_, &collider);
    collider.world_ = nullptr;
    byLayerStale_ = true;
}

const std::array<std::vector<Collider*>, 32>& PhysicsWorld::ByLayer() const {
    const std::uint64_t changes = runtime_.LayerChanges();
    if (byLayerStale_ || changes != byLayerChanges_) {
        for (auto& list : byLayer_) {
            list.clear();
        }
        for (Collider* c : colliders_) {
            byLayer_[static_cast<std::size_t>(c->Object().Layer())].push_back(c);
        }
        byLayerStale_ = false;
        byLayerChanges_ = changes;
    }
    return byLayer_;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius,
                                                   std::uint32_t layerMask) const {
    std::vector<Collider*> out;
    OverlapSphere(center, radius, layerMask, out);
    return out;
}

void PhysicsWorld::OverlapSphere(Vec3 center, float radius, std::uint32_t layerMask,
                                 std::vector<Collider*>& out) const {
    out.clear();
    if (!IsFinite(center) || !std::isfinite(radius) || radius < 0.0f) {
        return;
    }
    found_.clear();
    const auto& byLayer = ByLayer();
    for (std::size_t layer = 0; layer < byLayer.size(); ++layer) {
        if ((layerMask & (1u << layer)) == 0) {
            continue;
        }
        for (Collider* c : byLayer[layer]) {
            if (!c->IsActiveAndEnabled()) {
                continue;
            }
            const float distance = Vec3::Distance(center, c->WorldCenter());
            // Touching is not overlapping, so a sphere exactly at the bound is out too.
            if (distance >= c->BoundingRadius() + radius &&
                !(radius == 0.0f && c->ContainsPoint(center))) {
                continue;
            }
            if (c->OverlapsSphere(center, radius)) {
                found_.emplace_back(distance, c);
            }
        }
    }
    // Distance, then creation: the same order whichever layers were walked first.
    std::sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return a.second->Serial() < b.second->Serial();
    });
    out.reserve(found_.size());
    for (const auto& [distance, c] : found_) {
        out.push_back(c);
    }
}

void PhysicsWorld::CollectHits(Vec3 origin, Vec3 direction, float maxDistance,
                               std::uint32_t layerMask, std::vector<RaycastHit>& hits) const {
    hits.clear();
    // Written so that a NaN maxDistance fails too.
    if (!(maxDistance > 0.0f) || !IsFinite(origin) || !IsFinite(direction)) {
        return;
    }
    const Ray ray{origin, direction.Normalized()};
    if (ray.direction == Vec3::Zero()) {
        return;
    }
    const float reach = std::isinf(maxDistance) ? std::numeric_limits<float>::max() : maxDistance;
    const auto& byLayer = ByLayer();
    for (std::size_t layer = 0; layer < byLayer.size(); ++layer) {
        if ((layerMask & (1u << layer)) == 0) {
            continue;
        }
        for (Collider* c : byLayer[layer]) {
            if (!c->IsActiveAndEnabled()) {
                continue;
            }
            // Far from the segment: neither hit nor containing the origin.
            const Vec3 toCenter = c->WorldCenter() - origin;
            const float along = std::clamp(Vec3::Dot(toCenter, ray.direction), 0.0f, reach);
            if ((toCenter - ray.direction * along).Magnitude() >
                c->BoundingRadius() * 1.0001f + 1e-5f) {
                continue;
            }
            if (c->ContainsPoint(origin)) {
                continue;
            }
            Vec3 normal;
            if (auto distance = c->IntersectRay(ray, maxDistance, &normal)) {
                hits.push_back(RaycastHit{c, ray.GetPoint(*distance), normal, *distance});
            }
        }
    }
}

void PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                              std::uint32_t layerMask, std::vector<RaycastHit>& out) const {
    CollectHits(origin, direction, maxDistance, layerMask, out);
    std::sort(out.begin(), out.end(), HitBefore);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 std::uint32_t layerMask) const {
    std::vector<RaycastHit> hits;
    RaycastAll(origin, direction, maxDistance, layerMask, hits);
    return hits;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Ray& ray, float maxDistance,
                                                 std::uint32_t layerMask) const {
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                std::uint32_t layerMask) const {
    std::vector<RaycastHit> hits;
    CollectHits(origin, direction, maxDistance, layerMask, hits);
    if (hits.empty()) {
        return std::nullopt;
    }
    return *std::min_element(hits.begin(), hits.end(), HitBefore);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance,
                                                std::uint32_t layerMask) const {
    return Raycast(ray.origin, ray.direction, maxDistance, layerMask);
}

}  // namespace engine
