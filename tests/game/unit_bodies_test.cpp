/*
 * Checks how units look, from their colour data to the built meshes. The colour tests load the
 * shipped content and measure distances between unit colours and team tints. The body tests build
 * units from made-up data, reach the parts by child index under the model, and walk them with
 * EachMesh to compare colours. For the room a figure takes up, AddPoints turns meshes into
 * world-space sample points, using Inside to drop those outside the solid. The child order of the
 * model is therefore something these tests depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/core/Renderers.h"
#include "game/board/GameBoard.h"
#include "game/units/ContentLoader.h"
#include "game/units/Unit.h"
#include "game/units/UnitBodies.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Color;
using engine::Vec3;
using game::UnitTeam;
using game::UnitTier;
using gametest::BoardFixture;

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. After a failed load the caller gets empty content and its loops may
// do nothing, but the test has already been marked as failed.
game::Content ShippedContent() {
    std::string error;
    const auto dir = game::FindAssetsDir(&error);
    EXPECT_FALSE(dir.empty()) << error;
    std::vector<game::ContentError> errors;
    std::optional<game::Content> content = game::LoadContent(dir, errors);
    // Content that loads but comes with errors fails as well.
    EXPECT_TRUE(content.has_value() && errors.empty());
    return content ? std::move(*content) : game::Content{};
}

TEST(UnitColours, DeltaEMatchesKnownCielabDistances) {
    struct Case {
        const char* what;
        Color a;
        Color b;
        float deltaE;
    };
    // sRGB red is L*a*b* (53.24, 80.09, 67.20), blue (32.30, 79.19, -107.86).
    const Case cases[] = {
        {"a colour and itself", {0.3f, 0.6f, 0.2f}, {0.3f, 0.6f, 0.2f}, 0.0f},
        {"black and white span the lightness", Color::Black(), Color::White(), 100.0f},
        {"red from black", Color::Red(), Color::Black(), 117.33f},
        {"red and blue", Color::Red(), Color::Blue(), 176.31f},
        {"alpha does not count", {1.0f, 0.0f, 0.0f, 0.2f}, Color::Red(), 0.0f},
        {"mid grey from white", {0.5f, 0.5f, 0.5f}, Color::White(), 46.61f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(game::DeltaE(c.a, c.b), c.deltaE, 0.1f);
        EXPECT_NEAR(game::DeltaE(c.b, c.a), c.deltaE, 0.1f) << "symmetric";
    }
}

TEST(UnitColours, EveryPairOfShippedUnitsDiffersByAtLeastTwenty) {
    const game::Content content = ShippedContent();
    // Guards against a pass on too little content: with few or no units the pair loop would have
    // next to nothing to compare.
    ASSERT_GE(content.units.size(), 7u);
    // Starts far above the distances sRGB colours can have, so the first pair replaces it. The
    // closest pair is kept for the printed line and decides nothing.
    float closest = 1000.0f;
    std::string closestPair;
    for (std::size_t i = 0; i < content.units.size(); ++i) {
        // Starting after i compares each pair once and no unit with itself; 7 units give 21
        // comparisons.
        for (std::size_t j = i + 1; j < content.units.size(); ++j) {
            const game::UnitData& a = content.units[i];
            const game::UnitData& b = content.units[j];
            const float difference = game::DeltaE(a.body.accentColor, b.body.accentColor);
            SCOPED_TRACE(a.name + " and " + b.name);
            EXPECT_GE(difference, 20.0f);
            if (difference < closest) {
                closest = difference;
                closestPair = a.name + " and " + b.name;
            }
        }
    }
    // The unit colour sits on a team-coloured body: it must stand out there too.
    for (const game::UnitData& unit : content.units) {
        SCOPED_TRACE(unit.name);
        EXPECT_GE(game::DeltaE(unit.body.accentColor, game::Unit::YellowTint()), 20.0f);
        EXPECT_GE(game::DeltaE(unit.body.accentColor, game::Unit::PurpleTint()), 20.0f);
    }
    // Printed on a pass too, so whoever adds a unit can see how much room is left above the limit
    // of 20.
    std::printf("closest unit colours: %s, delta E %.1f\n", closestPair.c_str(), closest);
}

// A look is the shape and the item together. Two slim units may ship if one holds a bow and the
// other a staff; a second slim unit with a bow fails.
TEST(UnitColours, ShippedBodiesUseKnownShapesAndDistinctBuilds) {
    const game::Content content = ShippedContent();
    std::vector<std::string> looks;
    for (const game::UnitData& unit : content.units) {
        SCOPED_TRACE(unit.name);
        EXPECT_TRUE(game::IsBodyShape(unit.body.shape));
        EXPECT_TRUE(game::IsBodyProp(unit.body.prop));
        const std::string look = unit.body.shape + "+" + unit.body.prop;
        // Counted before the look is added, so a unit does not clash with itself.
        EXPECT_EQ(std::count(looks.begin(), looks.end(), look), 0) << look << " is taken";
        looks.push_back(look);
    }
}

// Every mesh under an object, inactive ones included.
void EachMesh(engine::SceneObject& object, const std::function<void(engine::MeshRenderer&)>& fn) {
    for (engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
        fn(*mesh);
    }
    for (engine::SceneObject* child : object.Children()) {
        EachMesh(*child, fn);
    }
}

TEST(UnitBodies, TheWholeBuildWearsTheTeamColourAndTheItemsTheUnitColour) {
    struct Case {
        UnitTier tier;
        UnitTeam team;
        // Index of the model's child that holds the body for this tier. The head and the held item
        // are under child 0 in all three cases.
        std::size_t body;
    };
    const Case cases[] = {{UnitTier::King, UnitTeam::Yellow, 4},
                          {UnitTier::Knight, UnitTeam::Purple, 5},
                          {UnitTier::Pawn, UnitTeam::Purple, 1}};
    const Color accent{0.1f, 0.7f, 0.6f, 1.0f};
    for (std::size_t s = 0; s < game::kBodyShapes.size(); ++s) {
        const std::string_view shape = game::kBodyShapes[s];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape) + " tier " + std::to_string(static_cast<int>(c.tier)));
            BoardFixture f;
            game::UnitData data = BoardFixture::UnitOf("U", c.tier, 5);
            // The item's index is the shape's index plus the tier's number, wrapped at the end of
            // the list. Shape 2 with tier number 1 takes item 3, or item 0 if there are only
            // three.
            data.body.shape = shape;
            // Each build with a different item; the last items go round again.
            data.body.prop =
                game::kBodyProps[(s + static_cast<std::size_t>(c.tier)) % game::kBodyProps.size()];
            data.body.accentColor = accent;
            auto& unit = f.Spawn(f.AddUnit(data), 3, c.team);
            engine::SceneObject& model = unit.Object().Child(0);
            const Color tint =
                c.team == UnitTeam::Yellow ? game::Unit::YellowTint() : game::Unit::PurpleTint();
            int bodyParts = 0;
            EachMesh(model.Child(c.body), [&](engine::MeshRenderer& mesh) {
                // The comparison is exact and covers every mesh of the body, so a single part in
                // another colour fails and is named.
                EXPECT_EQ(mesh.GetMaterial().color, tint) << mesh.Object().Name();
                ++bodyParts;
            });
            EXPECT_GE(bodyParts, 2) << "a trunk and at least one more part";
            int accented = 0;
            int items = 0;
            EachMesh(model.Child(0), [&](engine::MeshRenderer& mesh) {
                ++items;
                // Items may have parts in other colours, so the accented ones are counted instead
                // of requiring the colour everywhere.
                accented += mesh.GetMaterial().color == accent ? 1 : 0;
            });
            EXPECT_GE(items, 3) << "the head and the held item's parts";
            EXPECT_GE(accented, 2) << "the head and at least one part of the item";
        }
    }
}

// Points spread through a mesh's solid, in world space: a grid over its
// box, kept where the shape fills it.
bool Inside(engine::MeshShape shape, Vec3 u) {
    // The point lies in a unit box, -0.5 to 0.5 on each axis. This is the squared distance from
    // the upright axis, so it is compared with squared radii: 0.25 stands for a radius of 0.5.
    const float round = u.x * u.x + u.z * u.z;
    switch (shape) {
        case engine::MeshShape::Sphere:
            return round + u.y * u.y <= 0.25f;
        case engine::MeshShape::Cylinder:
            return round <= 0.25f;
        case engine::MeshShape::Cone: {
            // The radius shrinks evenly with height: 0.5 at the base (y = -0.5), 0.25 halfway up
            // and 0 at the tip (y = 0.5).
            const float r = 0.25f - 0.5f * u.y;
            return round <= r * r;
        }
        case engine::MeshShape::Capsule: {
            // Caps a third of the height, round a half of the width.
            const float past = std::max(0.0f, std::abs(u.y) - 1.0f / 6.0f) * 3.0f;
            return round / 0.25f + past * past <= 1.0f;
        }
        default:
            // A shape without a case counts as filling its box, so its extent is taken at the full
            // size and not cut short.
            return true;
    }
}
void AddPoints(const engine::MeshRenderer& mesh, std::vector<Vec3>& out) {
    // Eight steps make nine positions per axis, 729 points per mesh before filtering. Both faces
    // of the box are among them, and so is its centre at step 4, so extremes and axis are sampled.
    constexpr int kSteps = 8;
    const Vec3 size = mesh.Size();
    const engine::Transform& t = mesh.Object().GetTransform();
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            for (int k = 0; k <= kSteps; ++k) {
                const Vec3 u{static_cast<float>(i) / kSteps - 0.5f,
                             static_cast<float>(j) / kSteps - 0.5f,
                             static_cast<float>(k) / kSteps - 0.5f};
                if (Inside(mesh.Shape(), u)) {
                    // The unit point is stretched by the mesh's own size before the object's
                    // transform is applied. Tilted parts are thus measured by their solid and not
                    // by the corners of a surrounding box.
                    out.push_back(t.TransformPoint({u.x * size.x, u.y * size.y, u.z * size.z}));
                }
            }
        }
    }
}

TEST(UnitBodies, EveryItemOnEveryBuildIsInTheUnitColourStandsInItsCellAndLeavesTheMarkerClear) {
    const Color accent{0.1f, 0.7f, 0.6f, 1.0f};
    // One board serves all the combinations, which is why each figure is destroyed at the end of
    // its turn.
    BoardFixture f;
    for (const std::string_view shape : game::kBodyShapes) {
        for (const std::string_view prop : game::kBodyProps) {
            SCOPED_TRACE(std::string(shape) + " with " + std::string(prop));
            game::UnitData data = BoardFixture::UnitOf("U", UnitTier::Pawn, 5);
            data.body.shape = shape;
            data.body.prop = prop;
            data.body.accentColor = accent;
            auto& root = f.rt->CreateObject("U");
            game::Unit::BuildTemplate(root, data);
            engine::SceneObject& model = root.Child(0);
            int parts = 0;
            int accented = 0;
            // Collects the head, the item and the body. The marker is left out, as it is what the
            // figure is measured against.
            std::vector<Vec3> figure;
            EachMesh(model.Child(0), [&](engine::MeshRenderer& mesh) {
                ++parts;
                accented += mesh.GetMaterial().color == accent ? 1 : 0;
                AddPoints(mesh, figure);
            });
            EXPECT_GE(parts, 3) << "the head and at least two parts of the item";
            EXPECT_GE(accented, 2) << "the head and at least one part of the item";
            EachMesh(model.Child(1), [&](engine::MeshRenderer& mesh) { AddPoints(mesh, figure); });
            // Above the ground, and no further out than the middle of the
            // gap to the next unit.
            float lowest = 0.0f;
            // Both limits start at 0: lowest moves only for points below the ground, and widest is
            // the largest sideways reach along x or z, in either direction.
            float widest = 0.0f;
            for (const Vec3& p : figure) {
                lowest = std::min(lowest, p.y);
                widest = std::max({widest, std::abs(p.x), std::abs(p.z)});
            }
            EXPECT_GE(lowest, -0.02f) << "under the ground";
            EXPECT_LE(widest, 0.75f) << "reaches into the next cell";
            // The team marker floats over the figure: nothing in its column
            // reaches it, and it is not left far above what stands near it.
            const Vec3 marker = model.Child(2).GetTransform().Position();
            // The marker's bottom is taken as 0.1 below its centre. With the centre at 1.5 it is
            // 1.4, so the column under it may reach 1.38 at most, and something near it must reach
            // at least 1.1.
            const float markerBottom = marker.y - 0.1f;
            float column = 0.0f;
            float near = 0.0f;
            for (const Vec3& p : figure) {
                const float dx = p.x - marker.x;
                const float dz = p.z - marker.z;
                const float away = std::sqrt(dx * dx + dz * dz);
                // Two circles around the marker's axis: the narrow one finds what it could touch,
                // the wide one what it should seem to belong to. Points outside a circle leave its
                // height as it was.
                column = away <= 0.12f ? std::max(column, p.y) : column;
                near = away <= 0.5f ? std::max(near, p.y) : near;
            }
            EXPECT_GE(markerBottom, column + 0.02f) << "the marker sits in the figure";
            EXPECT_LE(markerBottom, near + 0.3f) << "the marker floats away from the figure";
            root.Destroy();
        }
    }
}

TEST(UnitBodies, AFiguresTopIsItsHighestDrawnPartInTheFramesUnits) {
    struct Case {
        const char* shape;
        const char* prop;
        // Height expected in the frame's own units, before the marker is switched on or the figure
        // is scaled.
        float top;
    };
    // The banner's finial, the staff's orb, the armour's crest, the head.
    const Case cases[] = {{"slim", "banner", 2.1f},
                          {"robed", "staff", 1.83f},
                          {"armoured", "shield", 1.27f},
                          {"small", "dagger", 0.82f}};
    BoardFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + " with " + c.prop);
        game::UnitData data = BoardFixture::UnitOf("U", UnitTier::Pawn, 5);
        data.body.shape = c.shape;
        data.body.prop = c.prop;
        auto& frame = f.rt->CreateObject("Frame");
        // The frame is doubled and moved so that a height in world units cannot pass by chance: a
        // top of 2.1 in the frame is 2.1 × 2 + 1 = 5.2 in the world.
        frame.GetTransform().SetLocalScale({2.0f, 2.0f, 2.0f});
        frame.GetTransform().SetPosition({3.0f, 1.0f, -2.0f});
        auto& root = f.rt->CreateObject("U", &frame);
        game::Unit::BuildTemplate(root, data);
        EXPECT_NEAR(game::FigureTop(root, frame), c.top, 0.01f) << "markers are off in a template";
        // A part switched on counts; the figure's own scale counts too.
        engine::SceneObject& marker = root.Child(0).Child(2);
        marker.SetActive(true);
        // The marker's centre plus 0.1 is its top. It may end up above or below the figure's
        // highest part, hence the larger of the two in the checks that follow.
        const float markerTop = marker.GetTransform().LocalPosition().y + 0.1f;
        EXPECT_NEAR(game::FigureTop(root, frame), std::max(c.top, markerTop), 0.01f);
        // Halving the figure while the frame stays as it is halves the result: a top of 2.1 would
        // become 1.05.
        root.GetTransform().SetLocalScale({0.5f, 0.5f, 0.5f});
        EXPECT_NEAR(game::FigureTop(root, frame), 0.5f * std::max(c.top, markerTop), 0.01f);
        frame.Destroy();
    }
    // An object with nothing drawn has a top of exactly 0, also when it is its own frame.
    auto& empty = f.rt->CreateObject("Empty");
    EXPECT_EQ(game::FigureTop(empty, empty), 0.0f);
}

TEST(UnitBodies, TheColourBlindPaletteRepaintsTheBodyTheItemsAndTheMarker) {
    const Color accent{0.1f, 0.7f, 0.6f, 1.0f};
    const Color safeAccent{0.9f, 0.6f, 0.2f, 1.0f};
    struct Case {
        const char* what;
        game::GameBoard::Palette palette;
        // The unit's colour for the colour-blind palette. It may be absent, and the ordinary
        // accent is then expected under that palette too.
        std::optional<Color> safe;
        Color items;
    };
    const Case cases[] = {
        {"standard", game::GameBoard::Palette::Standard, safeAccent, accent},
        {"colour-blind", game::GameBoard::Palette::ColourBlind, safeAccent, safeAccent},
        {"colour-blind without its own unit colour", game::GameBoard::Palette::ColourBlind,
         std::nullopt, accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardFixture f;
        // Chosen before the unit is spawned, since its colours are checked right after with no
        // repaint in between.
        game::GameBoard::SetCurrentPalette(*f.rt, c.palette);
        game::UnitData data = BoardFixture::UnitOf("U", UnitTier::Pawn, 5);
        data.body.shape = "slim";
        data.body.prop = "bow";
        data.body.accentColor = accent;
        data.body.colorBlindAccentColor = c.safe;
        auto& unit = f.Spawn(f.AddUnit(data), 3, UnitTeam::Purple);
        engine::SceneObject& model = unit.Object().Child(0);
        const Color tint = game::Unit::TeamTint(*f.rt, UnitTeam::Purple);
        // The tint must be the plain purple under the standard palette and something else under
        // the other. Without this, the checks below could pass with a palette that changed
        // nothing.
        EXPECT_EQ(tint == game::Unit::PurpleTint(),
                  c.palette == game::GameBoard::Palette::Standard);
        EachMesh(model.Child(1), [&](engine::MeshRenderer& mesh) {
            EXPECT_EQ(mesh.GetMaterial().color, tint) << mesh.Object().Name();
        });
        EXPECT_EQ(model.Child(2).GetComponent<engine::MeshRenderer>()->GetMaterial().color, tint)
            << "the team marker";
        int items = 0;
        EachMesh(model.Child(0), [&](engine::MeshRenderer& mesh) {
            items += mesh.GetMaterial().color == c.items ? 1 : 0;
        });
        EXPECT_GE(items, 2) << "the head and the bow";
    }
}

}  // namespace
