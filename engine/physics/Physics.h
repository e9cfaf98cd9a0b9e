#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/math/Vec3.h"
#include "engine/physics/Ray.h"

namespace engine {

class Collider;
class Runtime;

// Geometric queries over the colliders of one Runtime. There is no
// simulation: every query reads the transforms as they are now, by brute
// force over the registered colliders. Only colliders that are active and
// enabled and whose object's layer bit is in the mask are considered.
class PhysicsWorld {
  public:
    static constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;

    explicit PhysicsWorld(Runtime& runtime) : runtime_(runtime) {}
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld();

    Runtime& GetRuntime() const { return runtime_; }

    // Colliders do this themselves from OnCreate and OnDestroy. Registering
    // twice or unregistering an unknown collider does nothing; a destroyed
    // collider is not registered. Throws std::invalid_argument for a collider
    // of another Runtime.
    void Register(Collider& collider);
    void Unregister(Collider& collider);
    // Registered colliders, disabled and inactive ones included.
    std::size_t ColliderCount() const { return colliders_.size(); }

    // Colliders overlapping the sphere (see Collider::OverlapsSphere), nearest
    // world centre first, ties in creation order. A negative or non-finite
    // radius or centre finds nothing; radius 0 is a point test.
    std::vector<Collider*> OverlapSphere(Vec3 center, float radius,
                                         std::uint32_t layerMask = kAllLayers) const;
    // The same into a list the caller keeps, which is cleared first: a query
    // that reuses its list allocates nothing once the list has grown.
    void OverlapSphere(Vec3 center, float radius, std::uint32_t layerMask,
                       std::vector<Collider*>& out) const;

    // The first collider OverlapSphere would report, or null; builds no list.
    Collider* FirstOverlap(Vec3 center, float radius, std::uint32_t layerMask = kAllLayers) const;

    // Every collider the ray enters within maxDistance (inclusive), nearest
    // first, ties in creation order. The direction is normalised here. A
    // collider containing the origin (surface included) is never reported. A
    // zero or non-finite direction, or a maxDistance that is not positive,
    // finds nothing.
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                       std::uint32_t layerMask = kAllLayers) const;
    std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance,
                                       std::uint32_t layerMask = kAllLayers) const;
    // Into a list the caller keeps, cleared first.
    void RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, std::uint32_t layerMask,
                    std::vector<RaycastHit>& out) const;
    // The first hit of RaycastAll.
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                      std::uint32_t layerMask = kAllLayers) const;
    std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance,
                                      std::uint32_t layerMask = kAllLayers) const;

    // Appends what the queries on the mask's layers read: each collider there,
    // whether it takes part, and its bounds. Equal appends mean equal answers
    // to the same queries, so a caller can keep answers while they match.
    void AppendState(std::uint32_t layerMask, std::vector<std::uint64_t>& out) const;

    // Colliders call this when their shape changes.
    void ShapeChanged() { ++shapeChanges_; }

  private:
    // A collider with its world centre and bounding radius as they were when
    // its layer's list was last built.
    struct Bound {
        Collider* collider;
        Vec3 center;
        float radius;
    };
    // A layer with many colliders also keeps them in square bins over x and
    // z by their bounds, so a sphere query looks only at its own bins.
    struct Bins {
        bool built = false;
        float x0 = 0.0f;
        float z0 = 0.0f;
        float inverseSize = 1.0f;
        int columns = 0;
        int rows = 0;
        std::vector<std::uint32_t> start;     // per bin, into items; one more at the end
        std::vector<std::uint32_t> items;     // indices into the layer's list
        std::vector<std::uint32_t> anywhere;  // bounds that are not finite
        std::vector<std::uint32_t> seen;      // per entry, the last query that met it
        std::uint32_t query = 0;
    };
    struct LayerList {
        std::vector<Bound> items;  // registration order
        std::uint64_t transformChanges = 0;
        std::uint64_t shapeChanges = 0;
        bool stale = true;
        Bins bins;
    };
    static void BuildBins(LayerList& list);
    static constexpr std::size_t kBinnedLayerSize = 24;
    // The registered colliders on one layer. The bounds are read again when
    // anything moved or changed shape since; while the board stands still,
    // as it does while a side plans, queries only do arithmetic on them.
    const std::vector<Bound>& OnLayer(std::size_t layer) const;
    LayerList& Layer(std::size_t layer) const;
    // Calls found(distance, collider) for each collider overlapping the sphere.
    template <class Found>
    void Overlapping(Vec3 center, float radius, std::uint32_t layerMask, Found&& found) const;
    void CollectHits(Vec3 origin, Vec3 direction, float maxDistance, std::uint32_t layerMask,
                     std::vector<RaycastHit>& hits) const;

    Runtime& runtime_;
    std::vector<Collider*> colliders_;  // registration order
    mutable std::array<LayerList, 32> layers_;
    // Membership: registrations, removals and layer changes rebuild every list.
    mutable std::uint64_t membershipChanges_ = 0;
    mutable std::uint64_t seenMembershipChanges_ = ~std::uint64_t{0};
    mutable std::uint64_t seenLayerChanges_ = 0;
    std::uint64_t shapeChanges_ = 0;
    // Scratch for the sort of OverlapSphere; queries do not nest.
    mutable std::vector<std::pair<float, Collider*>> found_;
    // Scratch for Raycast, which keeps only the first hit.
    mutable std::vector<RaycastHit> rayScratch_;
};

}  // namespace engine
