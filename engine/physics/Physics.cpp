/*
 * Keeps the list of registered colliders and answers sphere overlaps and raycasts over chosen
 * layers. Every query gets its candidates through Layer, which compares change counters and
 * refreshes grouping and bounds only when something moved on. Candidates are first rejected by
 * bounding sphere, then by whether they are enabled, and the collider's own geometry decides last.
 * Large layers are also sorted into a grid for overlaps, while rays walk the whole layer. The
 * const queries rewrite shared caches and scratch buffers, so they must not run on two threads at
 * once.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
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
    // Breaks ties by serial, so equal distances come out in the same order however the colliders
    // were listed.
    return a.collider->Serial() < b.collider->Serial();
}

}  // namespace

PhysicsWorld::~PhysicsWorld() {
    // Colliders outliving the world must not call back into it.
    for (Collider* c : colliders_) {
        // With the link cleared, a collider's later OnDestroy and destructor skip Unregister.
        c->world_ = nullptr;
    }
}

void PhysicsWorld::Register(Collider& collider) {
    // Layer watches the counters of this runtime alone, so a collider of another one could move
    // without its bounds being refreshed.
    if (&collider.GetRuntime() != &runtime_) {
        throw std::invalid_argument("collider '" + collider.Name() +
                                    "' belongs to another runtime");
    }
    // A second entry for the same collider would make queries report it twice.
    if (collider.IsDestroyed() || collider.world_ == this) {
        return;
    }
    colliders_.push_back(&collider);
    collider.world_ = this;
    // Registration only bumps the counter; the next query does the regrouping, so adding many
    // colliders in a row costs one rebuild.
    ++membershipChanges_;
}

void PhysicsWorld::Unregister(Collider& collider) {
    // Makes a repeated call harmless, such as the destructor after OnDestroy.
    if (collider.world_ != this) {
        return;
    }
    std::erase(colliders_, &collider);
    collider.world_ = nullptr;
    // The layer lists still hold the removed pointer at this point. The changed counter makes
    // Layer rebuild them before anything reads them again.
    ++membershipChanges_;
}

// Freshness is checked in two steps. A change of membership or layer regroups all the lists, as a
// collider may have left one for another; a change of transform or shape refreshes only the list
// asked for, leaving the others until they are queried.
PhysicsWorld::LayerList& PhysicsWorld::Layer(std::size_t layer) const {
    if (membershipChanges_ != seenMembershipChanges_ ||
        runtime_.LayerChanges() != seenLayerChanges_) {
        for (LayerList& list : layers_) {
            list.items.clear();
            // New entries start with a zero bound, so they must be measured even if no transform
            // has changed since the list's last refresh.
            list.stale = true;
        }
        for (Collider* c : colliders_) {
            layers_[static_cast<std::size_t>(c->Object().Layer())].items.push_back({c, {}, 0.0f});
        }
        seenMembershipChanges_ = membershipChanges_;
        seenLayerChanges_ = runtime_.LayerChanges();
    }
    LayerList& list = layers_[layer];
    const std::uint64_t moved = runtime_.TransformChanges();
    // Each list remembers the counters it was measured at, so refreshing one layer does not make
    // another look up to date.
    if (list.stale || list.transformChanges != moved || list.shapeChanges != shapeChanges_) {
        for (Bound& b : list.items) {
            b.center = b.collider->WorldCenter();
            b.radius = b.collider->BoundingRadius();
        }
        // Reading the bounds settles the transforms without moving anything.
        list.transformChanges = runtime_.TransformChanges();
        list.shapeChanges = shapeChanges_;
        list.stale = false;
        // The grid was laid out from the old bounds and stores positions in this list. It is
        // rebuilt only when an overlap query needs it.
        list.bins.built = false;
    }
    return list;
}

const std::vector<PhysicsWorld::Bound>& PhysicsWorld::OnLayer(std::size_t layer) const {
    return Layer(layer).items;
}

namespace {

// Bounds are binned grown by this much more than any test reads them with.
float BinPad(float radius) {
    // Must stay wider than the axis test in Overlapping, or a collider could pass that test and
    // yet share no bin with the query. For two radii of 0.5 the test reaches 1.0011, while the two
    // padded ranges reach 0.5025 each, 1.005 together.
    return radius * 1.001f + 2e-3f;
}

int BinOf(float v, float origin, float inverseSize, int count) {
    const float f = std::floor((v - origin) * inverseSize);
    // Written so that NaN lands in bin 0 as well as anything left of the grid.
    if (!(f > 0.0f)) {
        return 0;
    }
    // Compared as floats before the cast, since converting a float too large for int is undefined.
    // With origin 0, bin size 1 and 4 bins, 2.7 goes to bin 2 and 9 to bin 3.
    return f >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(f);
}

}  // namespace

// Lays a grid over x and z and leaves height to the later tests. The entries of all bins sit in
// one array, and bin k owns the positions from start[k] up to start[k + 1].
void PhysicsWorld::BuildBins(LayerList& list) {
    Bins& bins = list.bins;
    bins.built = true;
    bins.items.clear();
    bins.anywhere.clear();
    // Zero marks an entry as not visited; query stamps begin at 1, so a fresh mark matches none of
    // them.
    bins.seen.assign(list.items.size(), 0);
    bins.query = 0;
    float x0 = std::numeric_limits<float>::max();
    float z0 = x0;
    float x1 = std::numeric_limits<float>::lowest();
    float z1 = x1;
    for (std::uint32_t i = 0; i < list.items.size(); ++i) {
        const Bound& b = list.items[i];
        // Such a bound has no place on a grid and would spoil its extent, so it is kept apart and
        // tried by every query.
        if (!IsFinite(b.center) || !std::isfinite(b.radius)) {
            bins.anywhere.push_back(i);
            continue;
        }
        const float pad = BinPad(b.radius);
        x0 = std::min(x0, b.center.x - pad);
        z0 = std::min(z0, b.center.z - pad);
        x1 = std::max(x1, b.center.x + pad);
        z1 = std::max(z1, b.center.z + pad);
    }
    // The limits are still the wrong way round if no bound was finite. Zero columns tells the
    // query to stop after the entries kept apart.
    if (!(x1 >= x0) || !(z1 >= z0)) {
        bins.columns = 0;
        bins.rows = 0;
        bins.start.assign(1, 0);
        return;
    }
    // About one collider per bin on a board of cells; never more than 64 a side.
    float size = 1.0f;
    // Doubling keeps the bin size a power of two. An area of 100 by 30 gets size 2, which makes 51
    // columns and 16 rows.
    while ((x1 - x0) / size > 64.0f || (z1 - z0) / size > 64.0f) {
        size *= 2.0f;
    }
    bins.x0 = x0;
    bins.z0 = z0;
    bins.inverseSize = 1.0f / size;
    bins.columns = static_cast<int>((x1 - x0) / size) + 1;
    bins.rows = static_cast<int>((z1 - z0) / size) + 1;
    const auto binCount = static_cast<std::size_t>(bins.columns * bins.rows);
    bins.start.assign(binCount + 1, 0);
    // Count, then place: each entry goes into every bin its grown bounds touch.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::uint32_t> fill;
        if (pass == 1) {
            // Turns counts into starting positions. Bins holding 2, 0 and 3 entries have left 0,
            // 2, 0, 3 in the array, which becomes 0, 2, 2, 5.
            for (std::size_t k = 0; k < binCount; ++k) {
                bins.start[k + 1] += bins.start[k];
            }
            bins.items.assign(bins.start[binCount], 0);
            // A separate write position for each bin, so that the starts themselves stay intact
            // for the queries.
            fill.assign(bins.start.begin(), bins.start.end() - 1);
        }
        for (std::uint32_t i = 0; i < list.items.size(); ++i) {
            const Bound& b = list.items[i];
            // Both passes must skip the same entries, or the second would write past the room the
            // first one counted.
            if (!IsFinite(b.center) || !std::isfinite(b.radius)) {
                continue;
            }
            const float pad = BinPad(b.radius);
            const int cx0 = BinOf(b.center.x - pad, x0, bins.inverseSize, bins.columns);
            const int cx1 = BinOf(b.center.x + pad, x0, bins.inverseSize, bins.columns);
            const int cz0 = BinOf(b.center.z - pad, z0, bins.inverseSize, bins.rows);
            const int cz1 = BinOf(b.center.z + pad, z0, bins.inverseSize, bins.rows);
            for (int z = cz0; z <= cz1; ++z) {
                for (int x = cx0; x <= cx1; ++x) {
                    const auto k = static_cast<std::size_t>(z * bins.columns + x);
                    if (pass == 0) {
                        // Counted one slot ahead, so that the running sum leaves the start of bin
                        // k in slot k.
                        ++bins.start[k + 1];
                    } else {
                        bins.items[fill[k]++] = i;
                    }
                }
            }
        }
    }
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(Vec3 center, float radius,
                                                   std::uint32_t layerMask) const {
    std::vector<Collider*> out;
    OverlapSphere(center, radius, layerMask, out);
    return out;
}

// Passes each overlapping collider to found, in no useful order, with the distance between
// centres; the callers choose or sort. The callback must not start another overlap query, as that
// would change the visit stamps and the scratch list in use here.
template <class Found>
void PhysicsWorld::Overlapping(Vec3 center, float radius, std::uint32_t layerMask,
                               Found&& found) const {
    if (!IsFinite(center) || !std::isfinite(radius) || radius < 0.0f) {
        return;
    }
    const auto test = [&](const Bound& b) {
        Collider* c = b.collider;
        // Clearly apart along one axis: the distance below could only be
        // larger, so this skips nothing the exact test would keep.
        const float reach = (b.radius + radius) * 1.001f + 1e-4f;
        if (std::fabs(center.x - b.center.x) > reach || std::fabs(center.y - b.center.y) > reach ||
            std::fabs(center.z - b.center.z) > reach) {
            return;
        }
        // Measured to the centre of the bound, not to the surface. The exception below is for a
        // point query lying exactly on the bound: at distance 1 from a sphere of radius 1 the
        // point is contained, though 1 >= 1 would reject it.
        const float distance = Vec3::Distance(center, b.center);
        // Touching is not overlapping, so a sphere exactly at the bound is out too.
        if (distance >= b.radius + radius && !(radius == 0.0f && c->ContainsPoint(center))) {
            return;
        }
        // Asked on each query because the lists hold disabled colliders too, and Layer does not
        // watch for enabling.
        if (!c->IsActiveAndEnabled()) {
            return;
        }
        if (c->OverlapsSphere(center, radius)) {
            found(distance, c);
        }
    };
    for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
        // Bit n of the mask selects layer n, so a mask of 5 visits layers 0 and 2.
        if ((layerMask & (1u << layer)) == 0) {
            continue;
        }
        LayerList& list = Layer(layer);
        // For a small layer a plain walk is enough, and no grid is built.
        if (list.items.size() < kBinnedLayerSize) {
            for (const Bound& b : list.items) {
                test(b);
            }
            continue;
        }
        if (!list.bins.built) {
            BuildBins(list);
        }
        // Every entry the axis test above could keep shares a bin with the
        // query's grown range; an entry in several bins is tried once.
        Bins& bins = list.bins;
        // A new stamp makes all earlier marks out of date at once, without clearing the array for
        // each query.
        const std::uint32_t query = ++bins.query;
        // After the counter wraps, marks from long ago could match again, so they are wiped and
        // counting restarts at 1.
        if (query == 0) {
            std::fill(bins.seen.begin(), bins.seen.end(), 0);
            bins.query = 1;
        }
        for (const std::uint32_t i : bins.anywhere) {
            test(list.items[i]);
        }
        // An empty grid has no bins to index; its start array holds a single element.
        if (bins.columns == 0) {
            continue;
        }
        const float pad = BinPad(radius);
        const int cx0 = BinOf(center.x - pad, bins.x0, bins.inverseSize, bins.columns);
        const int cx1 = BinOf(center.x + pad, bins.x0, bins.inverseSize, bins.columns);
        const int cz0 = BinOf(center.z - pad, bins.z0, bins.inverseSize, bins.rows);
        const int cz1 = BinOf(center.z + pad, bins.z0, bins.inverseSize, bins.rows);
        for (int z = cz0; z <= cz1; ++z) {
            for (int x = cx0; x <= cx1; ++x) {
                const auto k = static_cast<std::size_t>(z * bins.columns + x);
                for (std::uint32_t j = bins.start[k]; j < bins.start[k + 1]; ++j) {
                    const std::uint32_t i = bins.items[j];
                    // Compares with the stored stamp, not the local copy, which is still 0 after a
                    // wrap.
                    if (bins.seen[i] != bins.query) {
                        bins.seen[i] = bins.query;
                        test(list.items[i]);
                    }
                }
            }
        }
    }
}

void PhysicsWorld::OverlapSphere(Vec3 center, float radius, std::uint32_t layerMask,
                                 std::vector<Collider*>& out) const {
    out.clear();
    // Kept between calls so that its memory is reused; the results of the last query are dropped
    // here.
    found_.clear();
    Overlapping(center, radius, layerMask,
                [this](float distance, Collider* c) { found_.emplace_back(distance, c); });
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

// Appends to out, without clearing it, the values that overlap and ray results on these layers
// depend on. Colliders are identified by address, so the output can be compared only within one
// run of the program.
void PhysicsWorld::AppendState(std::uint32_t layerMask, std::vector<std::uint64_t>& out) const {
    // Packs two floats by bit pattern, so even 0.0 and -0.0 count as different. The pair 1.0 and
    // 0.0 becomes 0x3F80000000000000.
    const auto pair = [](float a, float b) {
        return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(a)) << 32 |
               std::bit_cast<std::uint32_t>(b);
    };
    // Covers changes the bounds cannot show: a box resized from (1, 2, 1) to (2, 1, 1) keeps its
    // centre and bounding radius.
    out.push_back(shapeChanges_);
    for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
        if ((layerMask & (1u << layer)) == 0) {
            continue;
        }
        // Separates the layers, so a collider that moves to another selected layer changes the
        // output.
        out.push_back(layer);
        for (const Bound& b : OnLayer(layer)) {
            const Transform& t = b.collider->GetTransform();
            // A box can turn in place without changing its bound, so rotation and scale are
            // recorded as well.
            const Quat q = t.Rotation();
            const Vec3 s = t.LossyScale();
            out.push_back(reinterpret_cast<std::uintptr_t>(b.collider));
            out.push_back(b.collider->IsActiveAndEnabled() ? 1 : 0);
            out.push_back(pair(b.center.x, b.center.y));
            out.push_back(pair(b.center.z, b.radius));
            out.push_back(pair(q.x, q.y));
            out.push_back(pair(q.z, q.w));
            out.push_back(pair(s.x, s.y));
            out.push_back(pair(s.z, 0.0f));
        }
    }
}

Collider* PhysicsWorld::FirstOverlap(Vec3 center, float radius, std::uint32_t layerMask) const {
    Collider* first = nullptr;
    float nearest = 0.0f;
    Overlapping(center, radius, layerMask, [&](float distance, Collider* c) {
        // Keeps the least by distance and then serial, which is the collider OverlapSphere would
        // put first, without a list or a sort. The result stays null if nothing overlaps.
        if (first == nullptr || distance < nearest ||
            (distance == nearest && c->Serial() < first->Serial())) {
            first = c;
            nearest = distance;
        }
    });
    return first;
}

// Gathers the hits unsorted, so that Raycast can pick the nearest without paying for a sort.
void PhysicsWorld::CollectHits(Vec3 origin, Vec3 direction, float maxDistance,
                               std::uint32_t layerMask, std::vector<RaycastHit>& hits) const {
    hits.clear();
    // Written so that a NaN maxDistance fails too.
    if (!(maxDistance > 0.0f) || !IsFinite(origin) || !IsFinite(direction)) {
        return;
    }
    // The intersection formulas take the ray parameter as a distance, which holds only for a
    // direction of unit length.
    const Ray ray{origin, direction.Normalized()};
    if (ray.direction == Vec3::Zero()) {
        return;
    }
    // Infinity times a zero direction component would be NaN and spoil the box below; the largest
    // float times zero is still zero.
    const float reach = std::isinf(maxDistance) ? std::numeric_limits<float>::max() : maxDistance;
    // The box around the segment; a centre well outside it, grown by the
    // bound, is far from the segment too.
    const Vec3 end = origin + ray.direction * reach;
    const Vec3 low{std::min(origin.x, end.x), std::min(origin.y, end.y), std::min(origin.z, end.z)};
    const Vec3 high{std::max(origin.x, end.x), std::max(origin.y, end.y),
                    std::max(origin.z, end.z)};
    for (std::size_t layer = 0; layer < layers_.size(); ++layer) {
        if ((layerMask & (1u << layer)) == 0) {
            continue;
        }
        for (const Bound& b : OnLayer(layer)) {
            Collider* c = b.collider;
            const float grown = b.radius * 1.001f + 1e-3f;
            if (b.center.x < low.x - grown || b.center.x > high.x + grown ||
                b.center.y < low.y - grown || b.center.y > high.y + grown ||
                b.center.z < low.z - grown || b.center.z > high.z + grown) {
                continue;
            }
            // Far from the segment: neither hit nor containing the origin.
            const Vec3 toCenter = b.center - origin;
            // Finds the point of the segment nearest the centre. For a ray from the origin along x
            // with reach 10 and a centre at (4, 3, 0), along is 4 and the gap is 3, so a bound of
            // radius 2 is skipped.
            const float along = std::clamp(Vec3::Dot(toCenter, ray.direction), 0.0f, reach);
            if ((toCenter - ray.direction * along).Magnitude() > b.radius * 1.0001f + 1e-5f) {
                continue;
            }
            if (!c->IsActiveAndEnabled()) {
                continue;
            }
            // Surfaces count as contained, so a ray that starts on a collider's face does not
            // report that collider, even when it heads inwards.
            if (c->ContainsPoint(origin)) {
                continue;
            }
            Vec3 normal;
            // Takes the caller's own limit, infinite or not, as the intersection tests only
            // compare with it.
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
    // Reuses one buffer across calls; the chosen hit is copied out, so the next raycast cannot
    // change it.
    std::vector<RaycastHit>& hits = rayScratch_;
    CollectHits(origin, direction, maxDistance, layerMask, hits);
    if (hits.empty()) {
        return std::nullopt;
    }
    // Uses the same order as RaycastAll, so both agree on which hit comes first.
    return *std::min_element(hits.begin(), hits.end(), HitBefore);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance,
                                                std::uint32_t layerMask) const {
    return Raycast(ray.origin, ray.direction, maxDistance, layerMask);
}

}  // namespace engine
