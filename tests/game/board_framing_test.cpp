/*
 * Loads an offline match in windows of several shapes and checks what its main camera shows: the
 * whole board in the still views, no empty space past the cells during a play-out, and highlights
 * that follow a palette change. These tests let simulated time run, project world points through
 * the camera and judge them in viewport units, where the window spans 0 to 1. The match is built
 * in a constructor that can only report a failure, so a test must check the scene pointer before
 * using it. The last test needs no match and compares two sets of board points directly.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/math/Quat.h"
#include "engine/ui/Button.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/SetupStones.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/BoardFraming.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/UnitEntity.h"

namespace {

// The offline match as the game starts it, in a window of the given size.
struct FramedMatch {
    FramedMatch(int width, int height) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        options.screenWidth = width;
        options.screenHeight = height;
        rt = std::make_unique<engine::Runtime>(options);
        // A fixed seed makes the random draws repeat from run to run.
        rt->Rng().InitState(1);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        if (assets.empty() || game::Definitions::Load(*rt, assets) == nullptr) {
            // A constructor cannot use the fatal assertions, so this records the failure and
            // returns with scene still null, which the tests then assert on.
            ADD_FAILURE() << "the content did not load " << error;
            return;
        }
        game::CloudSaver::Of(*rt).Initialize({nullptr, nullptr});
        auto& collection = game::Collection::Of(*rt);
        collection.Initialize();
        collection.SetMyCollection();
        // The callback writes to this object's scene member while LoadScene runs, which is why the
        // null check can follow directly.
        rt->RegisterScene("Game Board",
                          [this](engine::Runtime& r) { scene = &game::OfflineMatch::Start(r, 1); });
        rt->LoadScene("Game Board");
        if (scene == nullptr) {
            ADD_FAILURE() << "no scene";
        }
    }
    // The body runs before the members are destroyed, so the saver is shut down while its runtime
    // still exists.
    ~FramedMatch() {
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
    }

    const engine::Camera& Camera() const { return *engine::FindMainCamera(*rt); }

    // Every corner of every cell still in play, at its top and bottom face.
    std::vector<engine::Vec3> CellCorners() const {
        std::vector<engine::Vec3> out;
        for (const game::Cell* cell : scene->Board().Cells()) {
            // Slots may be null, and a cell out of play is inactive; counting either would make
            // the board seem larger than what is shown.
            if (cell == nullptr || !cell->Object().ActiveInHierarchy()) {
                continue;
            }
            const engine::Vec3 c = cell->GetTransform().Position();
            // Each cell gives eight points. One centred at x 1, z 2 spans x 0.5 to 1.5 and z 1.5
            // to 2.5, at 0.1 below and above its centre.
            for (const float dx : {-0.5f, 0.5f}) {
                for (const float dz : {-0.5f, 0.5f}) {
                    out.push_back({c.x + dx, c.y - 0.1f, c.z + dz});
                    out.push_back({c.x + dx, c.y + 0.1f, c.z + dz});
                }
            }
        }
        return out;
    }

    // The cells, the tops of the set-up stones and the units' markers.
    std::vector<engine::Vec3> EverythingOnTheBoard() const {
        std::vector<engine::Vec3> out = CellCorners();
        int stones = 0;
        for (const game::Cell* cell : scene->Board().Cells()) {
            if (cell != nullptr && game::HasSetupStone(*cell)) {
                ++stones;
                const engine::Vec3 c = cell->GetTransform().Position();
                for (const float dx : {-0.45f, 0.45f}) {
                    for (const float dz : {-0.45f, 0.45f}) {
                        out.push_back({c.x + dx, c.y + 0.9f, c.z + dz});
                    }
                }
            }
        }
        // This runs on each call, so stones must still stand whenever the points are gathered;
        // without them the framing checks would pass without testing the stones' height.
        EXPECT_GT(stones, 0) << "the offline board starts with stones";
        for (const game::UnitEntity* unit : scene->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->IsAlive()) {
                out.push_back(unit->GetTransform().Position() + engine::Vec3{0.0f, 1.5f, 0.0f});
            }
        }
        return out;
    }

    // A failed assertion here leaves only this helper; the calling test carries on.
    void Pass() const {
        engine::Button* pass = scene->Screens().localPanel->PassTurnButton();
        ASSERT_NE(pass, nullptr);
        ASSERT_TRUE(pass->Click());
    }

    std::unique_ptr<engine::Runtime> rt;
    // Borrowed from the runtime's scene, and null if the content or the scene did not load.
    game::OfflineMatch* scene = nullptr;
};

struct WindowCase {
    const char* name;
    int width;
    int height;
};

// Width over height runs from 0.5625 to about 2.37, so both upright and wide windows are covered.
constexpr WindowCase kWindows[] = {
    {"4:3", 1024, 768}, {"16:9", 1280, 720}, {"21:9", 2560, 1080}, {"9:16", 720, 1280}};

// The nearest distance from any point to the window's edge, in viewport
// units; negative when a point lies outside.
float LeastInset(const engine::Camera& camera, const std::vector<engine::Vec3>& points) {
    // A point at (0.1, 0.5) gives 0.1 and one at (1.2, 0.5) gives -0.2. No single point can exceed
    // 0.5, so a result of 1 means the list was empty.
    float least = 1.0f;
    for (const engine::Vec3& p : points) {
        const engine::Vec3 v = camera.WorldToViewportPoint(p);
        least = std::min({least, v.x, v.y, 1.0f - v.x, 1.0f - v.y});
    }
    return least;
}

TEST(BoardFraming, TheOverviewKeepsEveryCellStoneAndUnitInsideTheWindowAtAnyShape) {
    for (const WindowCase& window : kWindows) {
        SCOPED_TRACE(window.name);
        FramedMatch match(window.width, window.height);
        ASSERT_NE(match.scene, nullptr);
        // Gathered afresh for each check, since units and stones may have changed as time ran.
        const auto points = [&] { return match.EverythingOnTheBoard(); };
        // The straight-down opening already shows it all.
        EXPECT_GT(LeastInset(match.Camera(), points()), 0.0f) << "the opening view";
        match.rt->RunFor(2.0);
        const float inset = LeastInset(match.Camera(), points());
        EXPECT_GT(inset, 0.0f) << "the overview";
        // Framed, not lost in the middle: something comes near an edge.
        EXPECT_LT(inset, 0.12f) << "the overview";
    }
}

TEST(BoardFraming, AWindowThatChangesShapeGetsTheOverviewFramedAgain) {
    FramedMatch match(1280, 720);
    ASSERT_NE(match.scene, nullptr);
    match.rt->RunFor(2.0);
    ASSERT_GT(LeastInset(match.Camera(), match.EverythingOnTheBoard()), 0.0f);
    match.rt->SetScreenSize(720, 1280);
    // The new framing must be in place within two ticks of the resize; a slow glide to it would
    // fail here.
    match.rt->Tick();
    match.rt->Tick();
    EXPECT_GT(LeastInset(match.Camera(), match.EverythingOnTheBoard()), 0.0f);
    match.rt->SetScreenSize(2560, 1080);
    match.rt->Tick();
    match.rt->Tick();
    EXPECT_GT(LeastInset(match.Camera(), match.EverythingOnTheBoard()), 0.0f);
}

// On each screen axis either the view lies within the cells' reach (a zoom
// that shows no void past the edge) or all the cells lie within the view.
void ExpectOverTheBoard(const engine::Camera& camera, const std::vector<engine::Vec3>& cells) {
    // Allows for rounding: cells that stop 0.001 short of the window's edge still count as
    // reaching it.
    constexpr float kSlack = 2e-3f;
    // The limits start inverted so that the first point replaces them. The list must hold points,
    // because untouched limits would count as a board within the view.
    float lo[2] = {1e9f, 1e9f};
    float hi[2] = {-1e9f, -1e9f};
    for (const engine::Vec3& p : cells) {
        const engine::Vec3 v = camera.WorldToViewportPoint(p);
        lo[0] = std::min(lo[0], v.x);
        hi[0] = std::max(hi[0], v.x);
        lo[1] = std::min(lo[1], v.y);
        hi[1] = std::max(hi[1], v.y);
    }
    for (int axis = 0; axis < 2; ++axis) {
        // Cells reaching from -0.3 to 1.2 fill the view, and cells from 0.1 to 0.9 lie inside it.
        // Cells from 0.1 to 1.2 satisfy neither, as empty space shows on one side while the board
        // is cut off on the other.
        const bool viewWithin = lo[axis] <= kSlack && hi[axis] >= 1.0f - kSlack;
        const bool boardWithin = lo[axis] >= -kSlack && hi[axis] <= 1.0f + kSlack;
        EXPECT_TRUE(viewWithin || boardWithin)
            << (axis == 0 ? "across" : "up") << " the cells reach " << lo[axis] << " to "
            << hi[axis] << " of the view, size " << camera.OrthographicSize();
    }
}

TEST(BoardFraming, ThePlayOutZoomNeverShowsPastTheBoardsEdge) {
    for (const WindowCase& window : kWindows) {
        SCOPED_TRACE(window.name);
        FramedMatch match(window.width, window.height);
        ASSERT_NE(match.scene, nullptr);
        match.rt->RunFor(2.0);
        const game::StateManager& state = match.scene->Match();
        int zoomedTicks = 0;
        for (int turn = 0; turn < 4 && !match.scene->Ended(); ++turn) {
            match.Pass();
            ASSERT_TRUE(match.rt->RunUntil([&] { return state.TurnInProgress(); }, 10.0));
            int ticks = 0;
            // The cap of 1800 ticks ends the loop even if a turn never finishes.
            while (state.TurnInProgress() && ticks < 60 * 30) {
                match.rt->Tick();
                ++ticks;
                if (match.Camera().OrthographicSize() < 4.0f) {
                    ++zoomedTicks;
                }
                // Checked on every tick, zoomed or not, so the camera's way in and out is held to
                // the rule as well.
                ExpectOverTheBoard(match.Camera(), match.CellCorners());
                // Stops at the first bad tick, which would otherwise be followed by a message for
                // nearly every later one.
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            match.rt->RunFor(1.5);
        }
        // Without a single zoomed tick the checks above would have proved nothing about zooming.
        EXPECT_GT(zoomedTicks, 0) << "the computer's actions zoom in";
    }
}

// The highlights of a selected Yellow unit's move, by their colour.
std::vector<engine::Color> MoveHighlights(FramedMatch& match) {
    game::UnitEntity* unit = nullptr;
    // Takes the first living Yellow unit in registry order, so two calls pick the same unit as
    // long as none has died or been added between them.
    for (game::UnitEntity* u : match.scene->Board().Registry().AllUnits()) {
        if (u != nullptr && u->Team() == game::UnitTeam::Yellow && u->IsAlive()) {
            unit = u;
            break;
        }
    }
    // A function that returns a value cannot use a fatal assertion, hence the separate null check
    // below.
    EXPECT_NE(unit, nullptr);
    std::vector<engine::Color> out;
    if (unit == nullptr) {
        return out;
    }
    match.scene->Input().SetSelectedUnit(unit);
    match.rt->RunFor(0.5);
    for (const game::Cell* cell : match.scene->Board().Cells()) {
        // Leaves out cells with a fully transparent target colour and those marked as faded.
        if (cell != nullptr && cell->TargetColor.a > 0.0f && !cell->Faded) {
            out.push_back(cell->TargetColor);
        }
    }
    // Drops the selection and lets time pass, so that the next call makes a new selection instead
    // of reading this one's colours.
    match.scene->Input().SetSelectedUnit(nullptr);
    match.rt->RunFor(0.5);
    return out;
}

float Gap(const engine::Color& a, const engine::Color& b) {
    // Sums the channel differences and ignores alpha: pure red against pure green gives 2.
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(ColourBlindPalette, TheNextReachShownTakesThePaletteChosenDuringTheMatch) {
    FramedMatch match(1280, 720);
    ASSERT_NE(match.scene, nullptr);
    match.rt->RunFor(2.0);
    const auto standard = MoveHighlights(match);
    ASSERT_FALSE(standard.empty());
    game::GameBoard::SetCurrentPalette(*match.rt, game::GameBoard::Palette::ColourBlind);
    const auto safe = MoveHighlights(match);
    // Fatal because the loop below uses one index for both lists.
    ASSERT_EQ(safe.size(), standard.size()) << "the same reach";
    const engine::Color safeMove =
        game::GameBoard::ActionColor(game::ActionType::Move, game::GameBoard::Palette::ColourBlind);
    const engine::Color standardMove = game::GameBoard::CellMoveColor();
    for (std::size_t i = 0; i < safe.size(); ++i) {
        // Compares nearness instead of equality, so a shade that differs a little from the
        // palette's colour still passes if it is closer to its own palette than to the other.
        EXPECT_LT(Gap(safe[i], safeMove), Gap(safe[i], standardMove));
        EXPECT_LT(Gap(standard[i], standardMove), Gap(standard[i], safeMove));
    }
}

}  // namespace

namespace {

struct Extent {
    // Inverted start values let the first point set both ends; with no points, least stays above
    // greatest.
    float least = 1e30f;
    float greatest = -1e30f;
};

Extent ExtentAlong(const game::BoardPoints& points, engine::Vec3 from, engine::Vec3 axis) {
    Extent e;
    for (const engine::Vec3& p : points) {
        // The signed distance from the viewing place along the axis, negative for points behind
        // it.
        const float d = engine::Vec3::Dot(p - from, axis);
        e.least = std::min(e.least, d);
        e.greatest = std::max(e.greatest, d);
    }
    return e;
}

}  // namespace

// The camera frames itself against the cells' fronts alone every tick of a
// move; they must give the very same extents as the whole outline, to the
// last bit, or a zoom would land a hair away from where it always did.
TEST(BoardFront, GivesTheWholeOutlinesExtentsBitForBitFromAnyViewAndPlace) {
    const game::BoardPoints outline = game::BoardOutline(false);
    std::array<game::BoardPoints, 4> fronts;
    for (int i = 0; i < 4; ++i) {
        // Bit 1 of the index is the x flag and bit 0 the z flag, so index 2 means x true and z
        // false. The lookup below relies on this order.
        fronts[static_cast<std::size_t>(i)] = game::BoardFront(outline, (i & 2) != 0, (i & 1) != 0);
        const game::BoardPoints& front = fronts[static_cast<std::size_t>(i)];
        ASSERT_FALSE(front.empty());
        EXPECT_LT(front.size() * 10, outline.size()) << "a fraction of the points";
        // Each front point must equal an outline point exactly; a recomputed one could round
        // differently and break the bitwise match.
        for (const engine::Vec3& p : front) {
            EXPECT_NE(std::find(outline.begin(), outline.end(), p), outline.end());
        }
    }
    const auto toward = [&](engine::Vec3 axis, bool farthest) -> const game::BoardPoints& {
        // For an axis of (0.7, 0, -0.7) the farthest points come from front 2 and the nearest from
        // front 1, its opposite. A zero component counts as positive, and y plays no part in the
        // choice.
        const bool x = (axis.x >= 0.0f) == farthest;
        const bool z = (axis.z >= 0.0f) == farthest;
        return fronts[(x ? 2u : 0u) + (z ? 1u : 0u)];
    };
    // Views round the board at odd angles and square ones (the zooms and
    // overviews among them), from places on and off it.
    int tried = 0;
    // Both steps are exact in binary, so the loops hit the square angles precisely: 25 pitches by
    // 32 yaws, from 3 places along 3 axes, make 7200 cases.
    for (float pitch = -90.0f; pitch <= 90.0f; pitch += 7.5f) {
        for (float yaw = 0.0f; yaw < 360.0f; yaw += 11.25f) {
            for (const engine::Vec3 from :
                 {engine::Vec3{0.0f, 0.25f, 0.0f}, engine::Vec3{1.37f, 10.0f, -2.91f},
                  engine::Vec3{-6.0f, 3.3f, 4.4f}}) {
                const engine::Quat rotation = engine::Quat::Euler({pitch, yaw, 0.0f});
                for (const engine::Vec3 axis :
                     {rotation.Right(), rotation.Up(), rotation.Forward()}) {
                    const Extent all = ExtentAlong(outline, from, axis);
                    // Each front answers for one end only: the near one for the least distance,
                    // the far one for the greatest.
                    const Extent least = ExtentAlong(toward(axis, false), from, axis);
                    const Extent greatest = ExtentAlong(toward(axis, true), from, axis);
                    // Comparing the bits is stricter than comparing floats, since it also tells
                    // 0.0 from -0.0.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(least.least),
                              std::bit_cast<std::uint32_t>(all.least))
                        << pitch << " " << yaw;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(greatest.greatest),
                              std::bit_cast<std::uint32_t>(all.greatest))
                        << pitch << " " << yaw;
                    ++tried;
                }
            }
        }
    }
    EXPECT_GT(tried, 1000);
}
