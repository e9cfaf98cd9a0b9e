/*
 * Checks collider and camera queries against answers worked out by hand, and for one crowded layer
 * against a brute-force search over the colliders. Many tests share a 3x3 board of flat boxes with
 * two spheres and one extra box on top, built fresh for each test, so distances and tie orders can
 * be derived from its coordinates. The tests query the board, change objects or colliders, then
 * query again to show that results follow the change. Others build small scenes of their own for
 * shape, registration and lookup rules. The camera tests turn pixels into rays and cast these at
 * the same board.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/core/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"

namespace {

using engine::BoxCollider;
using engine::Camera;
using engine::Collider;
using engine::PhysicsWorld;
using engine::Quat;
using engine::Ray;
using engine::RaycastHit;
using engine::SceneObject;
using engine::SphereCollider;
using engine::Vec3;

constexpr float kEps = 1e-4f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr int kCellLayer = 8;
constexpr int kUnitLayer = 9;
constexpr int kStoneLayer = 12;
// Masks hold one bit for each layer number: 1 << 8 is 256 and 1 << 9 is 512. The combined mask is
// 512 + 4096, the bits of layers 9 and 12. Changing a layer constant means changing its mask as
// well, since the masks are written out as plain numbers.
constexpr std::uint32_t kCells = 256;
constexpr std::uint32_t kUnits = 512;
constexpr std::uint32_t kUnitsAndStones = 4608;
constexpr std::uint32_t kAll = PhysicsWorld::kAllLayers;

void ExpectNear(Vec3 actual, Vec3 expected, float eps = kEps) {
    // A failure is reported at this line, not at the caller's, and the test goes on. Callers that
    // loop over cases therefore need a SCOPED_TRACE to show which case failed.
    EXPECT_TRUE(Vec3::ApproxEqual(actual, expected, eps)) << actual << " vs " << expected;
}

// Keeps the order and any repeats, so comparing the returned names checks the count, the sorting
// and the absence of duplicates in one step.
std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
    std::vector<std::string> out;
    for (const Collider* c : colliders) {
        out.push_back(c->Name());
    }
    return out;
}

std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (const RaycastHit& h : hits) {
        out.push_back(h.collider->Name());
    }
    return out;
}

// A 3x3 board as the game builds it: cells "C<x><z>" at (x, 0, z), created
// row by row; then units "U00" on (0, 0) and "U21" on (2, 1); then a stone
// "S12" on cell (1, 2).
struct Board {
    // Declared first so that it exists before the constructor body creates objects in it. The
    // pointers below only refer to components living in this runtime; one goes stale once its
    // collider is destroyed and flushed.
    engine::Runtime rt{enginetest::QuietOptions()};
    // Indexed as cells[x][z], matching the digits in the names, although the boxes are created
    // with z in the outer loop.
    BoxCollider* cells[3][3] = {};
    SphereCollider* u00 = nullptr;
    SphereCollider* u21 = nullptr;
    BoxCollider* stone = nullptr;

    Board() {
        // The loop nesting fixes the creation order C00, C10, C20, C01, C11 and so on. Expected
        // lists with tied distances depend on it, so swapping the loops would break them.
        for (int z = 0; z < 3; ++z) {
            for (int x = 0; x < 3; ++x) {
                cells[x][z] = &AddBox("C" + std::to_string(x) + std::to_string(z), kCellLayer,
                                      {float(x), 0, float(z)});
            }
        }
        u00 = &AddUnit("U00", {0, 0, 0});
        u21 = &AddUnit("U21", {2, 0, 1});
        stone = &AddBox("S12", kStoneLayer, {1, 0, 2});
    }

    BoxCollider& AddBox(std::string name, int layer, Vec3 position) {
        SceneObject& o = rt.CreateObject(std::move(name));
        o.SetLayer(layer);
        o.GetTransform().SetPosition(position);
        // The size is given in full lengths. A cell at x = 1 spans 0.5 to 1.5 and its top is at y
        // = 0.1, so neighbouring cells share a face exactly.
        return o.AddComponent<BoxCollider>(Vec3::Zero(), Vec3{1.0f, 0.2f, 1.0f});
    }

    SphereCollider& AddUnit(std::string name, Vec3 position) {
        SceneObject& o = rt.CreateObject(std::move(name));
        o.SetLayer(kUnitLayer);
        o.GetTransform().SetPosition(position);
        // The sphere is centred in the cell's plane and reaches y = 0.5, so it stands out above
        // the cell's top at 0.1 and a ray from above enters it first.
        return o.AddComponent<SphereCollider>(Vec3::Zero(), 0.5f);
    }

    PhysicsWorld& World() { return rt.Physics(); }
    std::vector<std::string> RowOne() {
        // The ray runs along z = 1 and enters the three boxes at distances 1.5, 2.5 and 3.5. The
        // mask leaves out U21, which stands in the same row.
        return Names(World().RaycastAll(Vec3{-2, 0, 1}, Vec3::Right(), 10.0f, kCells));
    }
};

struct PhysicsBoardTest : ::testing::Test {
    Board board;
    // Bound to the board's runtime, so it must stay declared after the board: members are
    // initialised in declaration order.
    PhysicsWorld& world = board.World();
};

TEST_F(PhysicsBoardTest, OverlapSphereFiltersByMaskAndSortsByDistanceThenCreation) {
    struct Case {
        const char* what;
        Vec3 center;
        float radius;
        std::uint32_t mask;
        std::vector<std::string> expected;
    };
    // Order depends on the distance to a collider's centre, while overlap depends on its surface.
    // At radius 0.6 around (1, 0, 1) the edge neighbours are 0.5 away and count, but the corner
    // ones are about 0.707 away and do not. Mere contact is not overlap for a probe with a
    // positive radius: 0.5 + 0.5 equals the distance of 1 to the unit, and nothing is found. A
    // probe of radius zero does count when it lies exactly on a surface.
    const Case cases[] = {
        {"half a cell touches the neighbours but finds only its cell",
         {1, 0, 1},
         0.5f,
         kCells,
         {"C11"}},
        {"a wider probe adds the four edge neighbours, tied, in creation order",
         {1, 0, 1},
         0.6f,
         kCells,
         {"C11", "C10", "C01", "C21", "C12"}},
        {"a cell and its unit share a centre and tie on creation",
         {0, 0, 0},
         0.1f,
         kCells | kUnits,
         {"C00", "U00"}},
        {"units only", {0, 0, 0}, 0.1f, kUnits, {"U00"}},
        {"the stone's box is on its own layer", {1, 0, 2}, 0.1f, kCells, {"C12"}},
        {"units and stones skip the cells", {1, 0, 2}, 1.0f, kUnitsAndStones, {"S12", "U21"}},
        {"every layer", {2, 0, 1}, 0.6f, kAll, {"C21", "U21", "C20", "C11", "C22"}},
        {"a point probe inside a box", {2.4f, 0.05f, 2}, 0.0f, kCells, {"C22"}},
        {"a unit-sized probe on the next cell only touches the unit", {1, 0, 0}, 0.5f, kUnits, {}},
        {"a point probe on a sphere's surface", {0, 0.5f, 0}, 0.0f, kUnits, {"U00"}},
        {"an empty mask finds nothing", {1, 0, 1}, 5.0f, 0u, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(world.OverlapSphere(c.center, c.radius, c.mask)), c.expected) << c.what;
        // The single-result query must agree with the head of the sorted list, including how ties
        // are broken, and must return null where that list is empty.
        const Collider* first = world.FirstOverlap(c.center, c.radius, c.mask);
        EXPECT_EQ(first != nullptr ? first->Name() : "", c.expected.empty() ? "" : c.expected[0])
            << c.what << ": the first alone, ties broken the same way";
    }
}

TEST_F(PhysicsBoardTest, RaycastAllReportsEntriesInOrderAndRaycastTheFirst) {
    struct Expected {
        std::string name;
        float distance;
        Vec3 normal;
    };
    struct Case {
        const char* what;
        Vec3 origin;
        Vec3 direction;
        float length;
        std::uint32_t mask;
        std::vector<Expected> expected;
    };
    const Vec3 west{-1, 0, 0};
    // Distances run from the origin to the face entered. From x = -2, C01 begins at -0.5, giving
    // 1.5. From y = 5, the sphere's top at 0.5 gives 4.5 and the cell's top at 0.1 gives 4.9.
    // Colliders containing the origin are left out, and a point on a face counts as contained:
    // starting at x = 0.5 skips both C01 and C11, leaving C21 at 1.5 - 0.5 = 1.0.
    const Case cases[] = {
        {"along the middle row",
         {-2, 0, 1},
         {1, 0, 0},
         10.0f,
         kCells,
         {{"C01", 1.5f, west}, {"C11", 2.5f, west}, {"C21", 3.5f, west}}},
        {"the length is inclusive",
         {-2, 0, 1},
         {1, 0, 0},
         2.5f,
         kCells,
         {{"C01", 1.5f, west}, {"C11", 2.5f, west}}},
        {"too short", {-2, 0, 1}, {1, 0, 0}, 1.0f, kCells, {}},
        {"the direction is normalised",
         {-2, 0, 1},
         {4, 0, 0},
         10.0f,
         kCells,
         {{"C01", 1.5f, west}, {"C11", 2.5f, west}, {"C21", 3.5f, west}}},
        {"pointing away", {-2, 0, 1}, {-1, 0, 0}, 10.0f, kCells, {}},
        {"down through a unit onto its cell",
         {0, 5, 0},
         {0, -1, 0},
         10.0f,
         kCells | kUnits,
         {{"U00", 4.5f, Vec3::Up()}, {"C00", 4.9f, Vec3::Up()}}},
        {"a stone blocks where the cells do not count",
         {1, 0, -2},
         {0, 0, 1},
         10.0f,
         kUnitsAndStones,
         {{"S12", 3.5f, {0, 0, -1}}}},
        {"a stone and its cell tie, in creation order",
         {1, 0, -2},
         {0, 0, 1},
         10.0f,
         kAll,
         {{"C10", 1.5f, {0, 0, -1}},
          {"C11", 2.5f, {0, 0, -1}},
          {"C12", 3.5f, {0, 0, -1}},
          {"S12", 3.5f, {0, 0, -1}}}},
        {"from inside a box that box is skipped",
         {0, 0, 1},
         {1, 0, 0},
         10.0f,
         kCells,
         {{"C11", 0.5f, west}, {"C21", 1.5f, west}}},
        {"from a unit's root neither its sphere nor its cell",
         {0, 0, 0},
         {1, 0, 0},
         10.0f,
         kCells | kUnits,
         {{"C10", 0.5f, west}, {"C20", 1.5f, west}}},
        {"on a shared face both boxes contain the origin",
         {0.5f, 0, 1},
         {1, 0, 0},
         10.0f,
         kCells,
         {{"C21", 1.0f, west}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hits = world.RaycastAll(c.origin, c.direction, c.length, c.mask);
        // Must be an assertion that stops the test, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(hits.size(), c.expected.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].collider->Name(), c.expected[i].name);
            EXPECT_NEAR(hits[i].distance, c.expected[i].distance, kEps);
            ExpectNear(hits[i].normal, c.expected[i].normal);
        }
        const auto first = world.Raycast(c.origin, c.direction, c.length, c.mask);
        ASSERT_EQ(first.has_value(), !c.expected.empty());
        if (first) {
            // Comparing pointers, not only distances, also checks the tie rule. Reading front() is
            // valid here: a first hit means the expected list is not empty, and the two lists were
            // found equal in size.
            EXPECT_EQ(first->collider, hits.front().collider);
        }
    }
}

TEST_F(PhysicsBoardTest, HitPointsLieOnTheSurfacesEntered) {
    const auto hits = world.RaycastAll(Ray{{0, 5, 0}, Vec3::Down()}, 10.0f, kCells | kUnits);
    ASSERT_EQ(Names(hits), (std::vector<std::string>{"U00", "C00"}));
    // The points follow from origin plus direction times distance: 5 - 4.5 = 0.5 on the sphere and
    // 5 - 4.9 = 0.1 on the cell.
    ExpectNear(hits[0].point, {0, 0.5f, 0});
    ExpectNear(hits[1].point, {0, 0.1f, 0});
}

TEST_F(PhysicsBoardTest, UnusableQueryArgumentsFindNothing) {
    struct Case {
        const char* what;
        Vec3 origin;
        Vec3 direction;
        float length;
        std::size_t hits;
    };
    // The first two rows are controls. The same ray finds three cells, so a zero in a later row
    // comes from the one argument that was changed. An infinite length is accepted, while an
    // infinite direction is not, since it cannot be normalised.
    const Case rays[] = {
        {"a usable ray, for comparison", {-2, 0, 1}, {1, 0, 0}, 10.0f, 3},
        {"an endless length is usable", {-2, 0, 1}, {1, 0, 0}, kInf, 3},
        {"zero direction", {-2, 0, 1}, {0, 0, 0}, 10.0f, 0},
        {"a direction too short to normalise", {-2, 0, 1}, {1e-7f, 0, 0}, 10.0f, 0},
        {"an infinite direction", {-2, 0, 1}, {kInf, 0, 0}, 10.0f, 0},
        {"zero length", {-2, 0, 1}, {1, 0, 0}, 0.0f, 0},
        {"negative length", {-2, 0, 1}, {1, 0, 0}, -1.0f, 0},
        {"NaN length", {-2, 0, 1}, {1, 0, 0}, kNaN, 0},
        {"NaN origin", {kNaN, 0, 1}, {1, 0, 0}, 10.0f, 0},
    };
    for (const Case& c : rays) {
        // Both forms of the query have to reject the same arguments, so a caller may switch
        // between them without adding checks.
        EXPECT_EQ(world.RaycastAll(c.origin, c.direction, c.length, kCells).size(), c.hits)
            << c.what;
        EXPECT_EQ(world.Raycast(c.origin, c.direction, c.length, kCells).has_value(), c.hits > 0)
            << c.what;
    }
    // Bad values give an empty result here rather than an exception, unlike bad shape arguments,
    // which throw.
    EXPECT_TRUE(world.OverlapSphere({1, 0, 1}, -0.1f).empty());
    EXPECT_TRUE(world.OverlapSphere({1, 0, 1}, kNaN).empty());
    EXPECT_TRUE(world.OverlapSphere({1, kInf, 1}, 0.5f).empty());
}

TEST(PhysicsLifetimeTest, OnlyLiveEnabledCollidersOnTheMaskedLayerAreReported) {
    struct Case {
        const char* what;
        std::function<void(Board&, BoxCollider&)> change;
        std::size_t collidersLeft;
    };
    // The board has 9 cells, 2 units and 1 stone, 12 colliders in all. Disabling, deactivating or
    // changing layer hides a collider from the query but keeps it registered, so the count stays
    // 12. Destroying hides it at once, yet the count drops to 11 only after a tick or a flush.
    const Case cases[] = {
        {"component disabled", [](Board&, BoxCollider& c) { c.SetEnabled(false); }, 12},
        {"object inactive", [](Board&, BoxCollider& c) { c.Object().SetActive(false); }, 12},
        {"parent inactive",
         [](Board& b, BoxCollider& c) {
             SceneObject& holder = b.rt.CreateObject("Holder");
             // The cell's own active flag is never touched. It disappears from queries only
             // because activity is also decided by its parent.
             holder.SetActive(false);
             c.Object().SetParent(&holder);
         },
         12},
        {"moved to another layer", [](Board&, BoxCollider& c) { c.Object().SetLayer(0); }, 12},
        {"object destroyed, not yet flushed", [](Board&, BoxCollider& c) { c.Object().Destroy(); },
         12},
        {"object destroyed in a tick",
         [](Board& b, BoxCollider& c) {
             c.Object().Destroy();
             b.rt.Tick();
         },
         11},
        {"collider destroyed alone",
         [](Board& b, BoxCollider& c) {
             c.Destroy();
             b.rt.FlushDestroyed();
         },
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case, since the changes are not undone and would add up.
        Board board;
        ASSERT_EQ(board.World().ColliderCount(), 12u);
        c.change(board, *board.cells[1][1]);
        EXPECT_TRUE(board.World().OverlapSphere({1, 0, 1}, 0.1f, kCells).empty());
        // The neighbours on both sides must still be found, which shows that the change removed
        // only the middle cell.
        EXPECT_EQ(board.RowOne(), (std::vector<std::string>{"C01", "C21"}));
        EXPECT_EQ(board.World().ColliderCount(), c.collidersLeft);
    }
}

TEST_F(PhysicsBoardTest, QueriesReadFlagsAndTransformsLive) {
    BoxCollider& c11 = *board.cells[1][1];
    // Switching off and on again, first the component and then its object, must bring the cell
    // back into its old place in the results without registering it anew.
    c11.SetEnabled(false);
    c11.SetEnabled(true);
    c11.Object().SetActive(false);
    c11.Object().SetActive(true);
    EXPECT_EQ(board.RowOne(), (std::vector<std::string>{"C01", "C11", "C21"}));

    // No physics step between the move and the query.
    board.u00->GetTransform().SetPosition({1, 0, 1});
    EXPECT_EQ(Names(world.OverlapSphere({1, 0, 1}, 0.1f, kUnits)),
              (std::vector<std::string>{"U00"}));
    // The old place is checked too: finding the unit at its new position alone would not show that
    // it had left the first one.
    EXPECT_TRUE(world.OverlapSphere({0, 0, 0}, 0.1f, kUnits).empty());
}

// Queries walk the colliders layer by layer; lists kept from an earlier query
// must follow layer changes, new colliders and removed ones, and the order
// stays distance then creation across layers.
TEST_F(PhysicsBoardTest, LayerListsFollowChangesAfterTheFirstQuery) {
    const auto cellsAt = [&](Vec3 center, float radius) {
        return Names(world.OverlapSphere(center, radius, kCells));
    };
    // This query has to come before the changes. Without it there would be no lists from an
    // earlier query that could go out of date.
    ASSERT_EQ(cellsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"C00"}));
    board.u00->Object().SetLayer(kCellLayer);
    EXPECT_EQ(cellsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"C00", "U00"}))
        << "a unit moved onto the cells' layer, tied with its cell, after it by creation";
    board.u00->Object().SetLayer(kUnitLayer);
    EXPECT_EQ(cellsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"C00"}));

    // Created after the units, so it sorts behind both C00 and U00 when distances are equal, even
    // though it shares the cells' layer.
    BoxCollider& late = board.AddBox("Late", kCellLayer, {0, 0, 0});
    EXPECT_EQ(cellsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"C00", "Late"}));
    // Only the collider is destroyed, not its object, and the flush completes the removal before
    // the next query.
    board.cells[0][0]->Destroy();
    board.rt.FlushDestroyed();
    EXPECT_EQ(cellsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"Late"}));
    // U00 and Late are both entered at x = -0.5, a distance of 1.5. They are on different layers,
    // so the tie must be settled by creation after the layers' results are brought together, not
    // by layer number.
    EXPECT_EQ(Names(world.RaycastAll(Vec3{-2, 0, 0}, Vec3::Right(), 10.0f, kCells | kUnits)),
              (std::vector<std::string>{"U00", "Late", "C10", "C20"}))
        << "the unit and the late cell are entered at the same point; the unit came first";

    // The caller's list is emptied first and matches the returned one.
    std::vector<Collider*> kept{&late, &late, &late};
    world.OverlapSphere({2, 0, 1}, 0.6f, kAll, kept);
    EXPECT_EQ(Names(kept), Names(world.OverlapSphere({2, 0, 1}, 0.6f, kAll)));
    // Starts with five entries, more than the three that the row gives, so leftovers from a list
    // that was only overwritten would show up.
    std::vector<RaycastHit> hits(5);
    world.RaycastAll(Vec3{-2, 0, 1}, Vec3::Right(), 10.0f, kCells, hits);
    EXPECT_EQ(Names(hits), board.RowOne());
    world.OverlapSphere({1, 0, 1}, kNaN, kAll, kept);
    EXPECT_TRUE(kept.empty()) << "a query that finds nothing still empties the list";
}

// Bounds kept between queries must follow every move and shape change: of the
// collider's own object, of a parent, and of the shape itself.
TEST_F(PhysicsBoardTest, KeptBoundsFollowMovesParentsAndShapeChanges) {
    const auto unitsAt = [&](Vec3 center, float radius) {
        return Names(world.OverlapSphere(center, radius, kUnits));
    };
    ASSERT_EQ(unitsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"U00"}));
    SceneObject& carrier = board.rt.CreateObject("Carrier");
    // The carrier has not been moved yet, so taking it as parent leaves the unit where it was.
    // That separates the effect of parenting from the effect of the move that follows.
    board.u00->Object().SetParent(&carrier, true);
    EXPECT_EQ(unitsAt({0, 0, 0}, 0.1f), (std::vector<std::string>{"U00"}));
    // Only the parent's transform is written. Anything kept for the unit has to be refreshed even
    // though nothing was set on the unit itself.
    carrier.GetTransform().SetPosition({0, 0, 2});
    EXPECT_TRUE(unitsAt({0, 0, 0}, 0.1f).empty()) << "moved with its parent";
    EXPECT_EQ(unitsAt({0, 0, 2}, 0.1f), (std::vector<std::string>{"U00"}));
    EXPECT_EQ(Names(world.RaycastAll(Vec3{-2, 0, 2}, Vec3::Right(), 10.0f, kUnits)),
              (std::vector<std::string>{"U00"}));

    EXPECT_TRUE(unitsAt({1.2f, 0, 2}, 0.1f).empty());
    // The unit is now at (0, 0, 2), 1.2 away from the probe. A radius of 0.5 plus the probe's 0.1
    // falls short; 1.5 plus 0.1 reaches it.
    board.u00->SetRadius(1.5f);
    EXPECT_EQ(unitsAt({1.2f, 0, 2}, 0.1f), (std::vector<std::string>{"U00"})) << "grown";
    // Back to the first radius, so that the next hit can come only from the parent's scale: 0.5 *
    // 3 is again 1.5.
    board.u00->SetRadius(0.5f);
    carrier.GetTransform().SetLocalScale({3, 3, 3});
    EXPECT_EQ(unitsAt({1.2f, 0, 2}, 0.1f), (std::vector<std::string>{"U00"}))
        << "scaled with its parent";

    EXPECT_TRUE(Names(world.OverlapSphere({3, 0, 3}, 0.1f, kCells)).empty());
    // These are the sizes the stone already had. Only the new centre moves the box: (1, 0, 2) plus
    // (2, 0, 1) is (3, 0, 3).
    board.stone->SetSize({1, 0.2f, 1});
    board.stone->SetCenter({2, 0, 1});
    EXPECT_EQ(Names(world.OverlapSphere({3, 0, 3}, 0.1f, kUnitsAndStones)),
              (std::vector<std::string>{"S12"}))
        << "a box moved by its own centre";
}

// A layer with many colliders is searched through bins; whatever the query,
// the answer must be the one the definition gives: every active collider
// overlapping the sphere, nearest centre first, ties in creation order.
TEST(PhysicsBinnedLayerTest, ManyCollidersAnswerAsTheDefinitionSays) {
    engine::Runtime rt{enginetest::QuietOptions()};
    std::vector<Collider*> all;
    for (int z = 0; z < 7; ++z) {
        for (int x = 0; x < 7; ++x) {
            SceneObject& o = rt.CreateObject("C" + std::to_string(x) + std::to_string(z));
            o.SetLayer(kCellLayer);
            o.GetTransform().SetPosition({1.4f * float(x - 3), 0, 1.4f * float(z - 3)});
            // The list index is z * 7 + x, which the changes further down rely on. With a spacing
            // of 1.4 and boxes one unit wide, gaps of 0.4 remain, so small probes can also land
            // between boxes.
            all.push_back(&o.AddComponent<BoxCollider>(Vec3::Zero(), Vec3{1.0f, 0.2f, 1.0f}));
        }
    }
    // The reference answer visits all 49 colliders and asks each one directly, without going
    // through the world's search. Distances are compared exactly, so the world must compute them
    // in the same way or near ties could come out in another order.
    const auto expected = [&](Vec3 center, float radius) {
        std::vector<std::pair<float, Collider*>> hits;
        for (Collider* c : all) {
            if (c->IsActiveAndEnabled() && c->OverlapsSphere(center, radius)) {
                hits.emplace_back(Vec3::Distance(center, c->WorldCenter()), c);
            }
        }
        std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second->Serial() < b.second->Serial();
        });
        std::vector<Collider*> out;
        for (const auto& h : hits) {
            out.push_back(h.second);
        }
        return out;
    };
    PhysicsWorld& world = rt.Physics();
    const auto check = [&](const char* when) {
        // The assertions below leave only this lambda when they fail, not the test, so the trace
        // is what tells the two rounds apart.
        SCOPED_TRACE(when);
        int probes = 0;
        for (float x = -6.0f; x <= 6.0f; x += 0.35f) {
            for (float z = -6.0f; z <= 6.0f; z += 0.35f) {
                for (const float r : {0.0f, 0.1f, 0.5f, 0.7f, 2.0f}) {
                    // The height of 0.05 lies inside the boxes, which reach 0.1 up, so that probes
                    // of radius zero can hit as well.
                    const Vec3 center{x, 0.05f, z};
                    const auto want = expected(center, r);
                    ASSERT_EQ(Names(world.OverlapSphere(center, r, kCells)), Names(want))
                        << x << ", " << z << " r " << r;
                    Collider* first = world.FirstOverlap(center, r, kCells);
                    ASSERT_EQ(first, want.empty() ? nullptr : want.front());
                    ++probes;
                }
            }
        }
        // There are 35 steps along each axis and 5 radii, 6125 probes in all. The bound makes the
        // test fail if a change to the loops leaves it checking very little.
        EXPECT_GT(probes, 5000);
        // After the changes this also has to find the box at (40, 0, -40), about 57 away from the
        // origin and far outside the original board.
        EXPECT_EQ(Names(world.OverlapSphere({0, 0, 0}, 100.0f, kCells)),
                  Names(expected({0, 0, 0}, 100.0f)))
            << "a sphere wider than the board";
        EXPECT_TRUE(world.OverlapSphere({500, 0, 500}, 1.0f, kCells).empty());
    };
    check("a standing board");
    // Index 24 is 3 * 7 + 3, the box in the very centre. Index 0 is C00 and index 1 is C10.
    all[24]->Object().SetActive(false);
    all[0]->GetTransform().SetPosition({40, 0, -40});
    // Now 6 by 6 units around (-2.8, 0, -4.2), the box covers several of its neighbours. It has to
    // be found by small probes far from its centre, and still only once.
    all[1]->GetTransform().SetLocalScale({6, 1, 6});
    check("one switched off, one carried far away, one grown");
    EXPECT_EQ(Names(world.OverlapSphere({40, 0.05f, -40}, 0.1f, kCells)),
              (std::vector<std::string>{"C00"}));
}

TEST(PhysicsRegistrationTest, ColliderJoinsWhenItsBuildCompletesAndOnlyOnce) {
    engine::Runtime rt{enginetest::QuietOptions()};
    rt.Build("Cell", nullptr, [&](SceneObject& o) {
        // Adding the component does not register it straight away. Inside the build callback the
        // world cannot see it yet; it joins when the build is complete.
        o.AddComponent<BoxCollider>();
        EXPECT_TRUE(rt.Physics().OverlapSphere(Vec3::Zero(), 0.1f).empty())
            << "OnCreate waits for the whole build";
    });
    ASSERT_EQ(rt.Physics().OverlapSphere(Vec3::Zero(), 0.1f).size(), 1u);

    auto& box = *rt.Find("Cell")->GetComponent<BoxCollider>();
    // Registering a collider again is accepted and changes nothing, so the count stays at one.
    rt.Physics().Register(box);
    EXPECT_EQ(rt.Physics().ColliderCount(), 1u);

    engine::Runtime other{enginetest::QuietOptions()};
    // A world refuses a collider that belongs to another runtime, and the count afterwards shows
    // that the refused collider was not kept.
    EXPECT_THROW(other.Physics().Register(box), std::invalid_argument);
    EXPECT_EQ(other.Physics().ColliderCount(), 0u);
}

TEST(PhysicsShapeTest, RotatedScaledBoxUsesItsOwnAxes) {
    // Turned 45 degrees about up, two units long along its own x axis.
    const float s = std::sqrt(0.5f);
    // The box's own x and z directions after the turn, as unit vectors. Distances along them can
    // be compared directly with the half extents.
    const Vec3 axisX{s, 0, -s};
    const Vec3 axisZ{s, 0, s};
    // The mirrored scale must behave just like the positive one: half extents stay positive and
    // normals still point outwards.
    for (const Vec3 scale : {Vec3{2, 1, 1}, Vec3{-2, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        engine::Runtime rt{enginetest::QuietOptions()};
        SceneObject& o = rt.CreateObject("Box");
        o.GetTransform().SetRotation(Quat::Euler(0, 45, 0));
        o.GetTransform().SetLocalScale(scale);
        auto& box = o.AddComponent<BoxCollider>();
        ExpectNear(box.WorldHalfExtents(), {1, 0.5f, 0.5f});

        // The ray starts 5 units out along the long axis, whose half extent is 0.5 * 2 = 1, so it
        // enters at 4.
        const auto alongX = rt.Physics().Raycast(axisX * 5.0f, -axisX, 10.0f);
        ASSERT_TRUE(alongX);
        EXPECT_NEAR(alongX->distance, 4.0f, kEps);
        ExpectNear(alongX->normal, axisX);

        // Along world z the narrow faces bound it, at 0.5 / cos 45.
        const auto alongZ = rt.Physics().Raycast(Vec3{0, 0, -5}, Vec3::Forward(), 10.0f);
        ASSERT_TRUE(alongZ);
        EXPECT_NEAR(alongZ->distance, 5.0f - 0.5f / s, kEps);
        ExpectNear(alongZ->normal, -axisZ);

        // Inside the unturned box but outside the turned one.
        EXPECT_FALSE(box.ContainsPoint({0.9f, 0, 0}));
        EXPECT_TRUE(box.ContainsPoint(axisX * 0.9f));
        // The point is beyond the box along x and above it, so both coordinates are clamped on the
        // box's own axes: 5 becomes 1 and 3 becomes 0.5.
        ExpectNear(box.ClosestPoint(axisX * 5.0f + Vec3{0, 3, 0}), axisX + Vec3{0, 0.5f, 0});
        EXPECT_NEAR(box.DistanceToPoint(axisX * 5.0f), 4.0f, kEps);
    }
}

TEST(PhysicsShapeTest, BoxCenterIsPlacedByTheWholeTransform) {
    engine::Runtime rt{enginetest::QuietOptions()};
    SceneObject& o = rt.CreateObject("Box");
    o.GetTransform().SetPosition({3, 0, 0});
    o.GetTransform().SetRotation(Quat::Euler(0, 90, 0));
    o.GetTransform().SetLocalScale({2, 1, 1});
    auto& box = o.AddComponent<BoxCollider>(Vec3{0.5f, 0, 0.5f}, Vec3{1, 1, 1});
    // Local (1, 0, 0.5) after scaling; a quarter turn takes x to -z and z to x.
    ExpectNear(box.WorldCenter(), {3.5f, 0, -1});
    // Aimed straight down at the computed centre, so the query has to place the box where
    // WorldCenter says. Its top is at 0.5, giving 5 - 0.5 = 4.5.
    const auto hit = rt.Physics().Raycast(Vec3{3.5f, 5, -1}, Vec3::Down(), 10.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 4.5f, kEps);
}

TEST(PhysicsShapeTest, SphereRadiusGrowsWithTheLargestScaleComponent) {
    engine::Runtime rt{enginetest::QuietOptions()};
    SceneObject& parent = rt.CreateObject("Parent");
    parent.GetTransform().SetLocalScale({2, 2, 2});
    SceneObject& o = rt.CreateObject("Unit", &parent);
    o.GetTransform().SetLocalScale({1, -1.5f, 1});
    auto& sphere = o.AddComponent<SphereCollider>();
    // Scales multiply down the hierarchy to 2, -3 and 2. The largest by magnitude decides, so a
    // negative scale counts in full: 0.5 * 3 = 1.5.
    EXPECT_NEAR(sphere.WorldRadius(), 1.5f, kEps);

    struct Case {
        Vec3 origin;
        float distance;  // negative for a miss
    };
    // At a height of 1.4 the ray meets the sphere sqrt(1.5 * 1.5 - 1.4 * 1.4) = sqrt(0.29) before
    // its centre plane. At 1.6 it passes above the radius of 1.5 and misses.
    for (const Case c : {Case{{0, 0, -5}, 3.5f}, Case{{0, 1.4f, -5}, 5.0f - std::sqrt(0.29f)},
                         Case{{0, 1.6f, -5}, -1.0f}}) {
        const auto hit = rt.Physics().Raycast(c.origin, Vec3::Forward(), 10.0f);
        ASSERT_EQ(hit.has_value(), c.distance >= 0) << c.origin;
        if (hit) {
            EXPECT_NEAR(hit->distance, c.distance, kEps) << c.origin;
            // The sphere is centred on the world origin, so dividing the hit point by the radius
            // gives the outward unit normal.
            ExpectNear(hit->normal, (hit->point / 1.5f));
        }
    }
    // The probe's centre is 2.4 - 1.5 = 0.9 from the surface, which lies between the two radii
    // tried here and on the next line.
    EXPECT_EQ(rt.Physics().OverlapSphere({0, 0, 2.4f}, 0.95f).size(), 1u);
    EXPECT_TRUE(rt.Physics().OverlapSphere({0, 0, 2.4f}, 0.85f).empty());
    ExpectNear(sphere.ClosestPoint({0, 0, 3}), {0, 0, 1.5f});
}

TEST(PhysicsShapeTest, BadShapeArgumentsThrowNamingTheArgument) {
    engine::Runtime rt{enginetest::QuietOptions()};
    struct Case {
        const char* argument;
        std::function<void(SceneObject&)> add;
    };
    // The first column is text that the exception's message must contain. The last row shows that
    // the far plane must lie beyond the near one: equal values are refused.
    const Case cases[] = {
        {"center",
         [](SceneObject& o) {
             o.AddComponent<BoxCollider>(Vec3{kNaN, 0, 0});
         }},
        {"size",
         [](SceneObject& o) {
             o.AddComponent<BoxCollider>(Vec3{}, Vec3{-1, 1, 1});
         }},
        {"size",
         [](SceneObject& o) {
             o.AddComponent<BoxCollider>(Vec3{}, Vec3{1, kInf, 1});
         }},
        {"center",
         [](SceneObject& o) {
             o.AddComponent<SphereCollider>(Vec3{kInf, 0, 0});
         }},
        {"radius", [](SceneObject& o) { o.AddComponent<SphereCollider>(Vec3{}, -0.1f); }},
        {"radius", [](SceneObject& o) { o.AddComponent<SphereCollider>(Vec3{}, kNaN); }},
        {"orthographicSize", [](SceneObject& o) { o.AddComponent<Camera>(0.0f); }},
        {"nearClip", [](SceneObject& o) { o.AddComponent<Camera>(5.0f, kNaN); }},
        {"farClip", [](SceneObject& o) { o.AddComponent<Camera>(5.0f, 1.0f, 1.0f); }},
    };
    for (const Case& c : cases) {
        // A new object for each case, so the component count below shows whether a failed
        // construction left anything attached to it.
        SceneObject& o = rt.CreateObject(c.argument);
        try {
            c.add(o);
            ADD_FAILURE() << c.argument << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.argument), std::string::npos) << e.what();
        }
        EXPECT_EQ(o.ComponentCount(), 0u) << c.argument;
    }
    // None of the refused shapes may have reached the world either, since a query would then visit
    // a collider that was never completed.
    EXPECT_EQ(rt.Physics().ColliderCount(), 0u);

    auto& box = rt.CreateObject("Kept").AddComponent<BoxCollider>(Vec3{}, Vec3{2, 2, 2});
    // The check has to come before anything is stored, so that a caller who catches the exception
    // still has a usable box.
    EXPECT_THROW(box.SetSize({1, -1, 1}), std::invalid_argument);
    EXPECT_EQ(box.Size(), (Vec3{2, 2, 2})) << "a rejected size leaves the old one";
}

// ---- Camera ----

struct CameraTest : ::testing::Test {
    // The order of these members matters: the camera object is created in the board's runtime, and
    // the camera is then added to that object.
    Board board;
    SceneObject& cameraObject = board.rt.CreateObject("Camera");
    Camera& camera = cameraObject.AddComponent<Camera>();
};

TEST_F(CameraTest, LookingDownTheCentrePixelPicksTheCellBelow) {
    cameraObject.GetTransform().SetPosition({1, 10, 1});
    cameraObject.GetTransform().SetRotation(Quat::Euler(90, 0, 0));
    const Ray ray = camera.ScreenPointToRay({640, 360, 0});
    // Rays start on the near plane, not at the camera itself, which is why the near distance is
    // taken off the height of 10.
    ExpectNear(ray.origin, {1, 10 - camera.NearClip(), 1});
    ExpectNear(ray.direction, Vec3::Down());
    const auto hit = board.World().Raycast(ray, 100.0f, kCells);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, board.cells[1][1]);
    ExpectNear(hit->point, {1, 0.1f, 1});
}

TEST_F(CameraTest, ScreenCornersSpanTheOrthographicExtent) {
    cameraObject.GetTransform().SetPosition({1, 10, 1});
    // Looking down, the top of the screen faces +z and its right +x.
    cameraObject.GetTransform().SetRotation(Quat::Euler(90, 0, 0));
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{1280, 720}, Size{600, 800}}) {
        board.rt.SetScreenSize(size.width, size.height);
        const float w = float(size.width);
        const float h = float(size.height);
        // The orthographic size is half the visible height, 5 by default, and the width follows
        // from the aspect ratio: about 8.89 at 1280x720 and 3.75 at 600x800. The camera has to
        // pick up the new screen size without being told.
        const float halfWidth = 5.0f * w / h;
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        EXPECT_NEAR(camera.HalfWidth(), halfWidth, kEps);
        struct Corner {
            Vec3 screen;
            float sx;
            float sz;
        };
        // Pixel (0, 0) is the bottom left corner, so y = 0 maps to the smaller z in this view and
        // y = h to the larger one.
        for (const Corner c : {Corner{{0, 0, 0}, -1, -1}, Corner{{w, 0, 0}, 1, -1},
                               Corner{{0, h, 0}, -1, 1}, Corner{{w, h, 0}, 1, 1}}) {
            const Vec3 ground{1 + c.sx * halfWidth, 0, 1 + c.sz * 5.0f};
            // The height of 9.7 is the camera's 10 less its default near distance of 0.3.
            ExpectNear(camera.ScreenPointToRay(c.screen).origin, ground + Vec3{0, 9.7f, 0});
            // The z of a screen point is the depth from the camera, not from the near plane, so
            // ground 10 below gives 10. The wider tolerance applies to values in pixels.
            ExpectNear(camera.WorldToScreenPoint(ground), c.screen + Vec3{0, 0, 10}, 1e-2f);
            ExpectNear(camera.ScreenToWorldPoint(c.screen + Vec3{0, 0, 10}), ground);
        }
    }
}

TEST_F(CameraTest, TiltedCameraRoundTripsBetweenScreenAndWorld) {
    camera.SetOrthographicSize(3.5f);
    camera.SetClipPlanes(0.5f, 200.0f);
    cameraObject.GetTransform().SetRotation(Quat::Euler(60, 45, 0));
    const Vec3 forward = cameraObject.GetTransform().Forward();
    // Moved 20 units back along its own view direction, so the camera looks at the board's centre.
    // The rotation has to be set first, because the forward vector is read from it.
    cameraObject.GetTransform().SetPosition(Vec3{1, 0, 1} - forward * 20.0f);

    for (const Vec3 pixel : {Vec3{0, 0, 0}, Vec3{1280, 720, 0}, Vec3{100, 650, 0},
                             Vec3{640, 360, 0}, Vec3{1000, 20, 0}}) {
        const Ray ray = camera.ScreenPointToRay(pixel);
        ExpectNear(ray.direction, forward);
        for (const float d : {0.0f, 2.5f, 40.0f}) {
            SCOPED_TRACE(::testing::Message() << pixel << " at " << d);
            const Vec3 screen = camera.WorldToScreenPoint(ray.GetPoint(d));
            // Distances along the ray count from the near plane at 0.5, while screen depth counts
            // from the camera; hence 0.5 + d, for example 3 when d is 2.5.
            ExpectNear(screen, {pixel.x, pixel.y, 0.5f + d}, 1e-2f);
            ExpectNear(camera.ScreenToWorldPoint(screen), ray.GetPoint(d), 1e-3f);
        }
    }
    EXPECT_NEAR(
        camera.WorldToScreenPoint(cameraObject.GetTransform().Position() - forward * 2.0f).z, -2.0f,
        kEps)
        << "behind the camera is negative";

    // Picking: the pixel a cell's top shows at casts back onto that cell.
    const Vec3 top{2, 0.1f, 2};
    // Goes from a world point to its pixel and back to a ray. The hit must be the same point on
    // the cell's top face, which ties the two conversions to the physics query.
    const auto hit = board.World().Raycast(camera.ScreenPointToRay(camera.WorldToScreenPoint(top)),
                                           100.0f, kCells);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, board.cells[2][2]);
    ExpectNear(hit->point, top, 1e-3f);
}

TEST(CameraLookupTest, MainCameraIsTheFirstActiveOne) {
    engine::Runtime rt{enginetest::QuietOptions()};
    // With no camera in the runtime the lookup gives null instead of throwing, so callers need to
    // check the result.
    EXPECT_EQ(engine::FindMainCamera(rt), nullptr);
    auto& first = rt.CreateObject("First").AddComponent<Camera>();
    auto& second = rt.CreateObject("Second").AddComponent<Camera>();
    EXPECT_EQ(engine::FindMainCamera(rt), &first);
    // A disabled component and an inactive object both rule a camera out. The lookup moves on to
    // the next one and gives null when none is left.
    first.SetEnabled(false);
    EXPECT_EQ(engine::FindMainCamera(rt), &second);
    second.Object().SetActive(false);
    EXPECT_EQ(engine::FindMainCamera(rt), nullptr);
}

}  // namespace
