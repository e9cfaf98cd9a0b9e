// The board's cell feedback as the scene renderer draws it: highlights and
// reach previews appear for a selection and go away with it, never piling up
// over a match, and the preview reads lighter than the highlights, along the
// cells' own edges, bolder under the pointer.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Screenshot.h"
#include "engine/render/Window.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/AnimateCell.h"
#include "game/scene/Autoplayer.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Vec3;
using engine::render::Pixels;
using engine::render::SceneRenderer;
using game::Cell;
using game::UnitEntity;
using rendertest::At;
using rendertest::Distance;
using rendertest::Rgb;

void Keep(const Pixels& pixels, const char* name) {
    if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
        engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
    }
}

// A straight-down tap on a cell, as the autoplayer aims.
engine::Ray DownAt(Vec3 point) {
    return {point + Vec3{0.0f, 5.0f, 0.0f}, Vec3{0.0f, -1.0f, 0.0f}};
}

bool Lit(const Cell& cell) {
    return cell.ActiveCell() != nullptr && cell.ActiveCell()->ActiveInHierarchy();
}

bool Marked(const Cell& cell) {
    const engine::SpriteRenderer* marker = cell.AreaIndicator();
    return marker != nullptr && marker->Enabled() && marker->GetColor().a > 0.0f &&
           marker->Object().ActiveInHierarchy();
}

class FeedbackRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        std::string error;
        engine::render::WindowOptions windowOptions;
        windowOptions.hidden = true;
        windowOptions.vsync = false;
        windowOptions.resizable = false;
        window_ = engine::render::Window::Open(windowOptions, &error);
        ASSERT_NE(window_, nullptr) << "no offscreen GL window: " << error;
        renderer_ = std::make_unique<SceneRenderer>();
        rt_->SetScreenSize(window_->Width(), window_->Height());
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        // Past the first frames: shadows made, set-up stones landed, aims
        // allowed.
        rt_->RunFor(4.0);
    }

    void TearDown() override {
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        renderer_.reset();
        rt_.reset();
        window_.reset();
    }

    Pixels Draw() {
        renderer_->Render(*rt_, window_->Width(), window_->Height());
        Pixels pixels = engine::render::ReadFramebuffer(window_->Width(), window_->Height());
        window_->SwapBuffers();
        return pixels;
    }

    // The board drawn without any unit, so only the cells and their
    // markers show.
    Pixels DrawBoardOnly() {
        std::vector<engine::SceneObject*> hidden;
        for (UnitEntity* unit : match_->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->Object().ActiveSelf()) {
                unit->Object().SetActive(false);
                hidden.push_back(&unit->Object());
            }
        }
        Pixels pixels = Draw();
        for (engine::SceneObject* object : hidden) {
            object->SetActive(true);
        }
        return pixels;
    }

    Vec3 ScreenOf(Vec3 world) const {
        return engine::FindMainCamera(*rt_)->WorldToScreenPoint(world);
    }
    // A point on a cell's top face, in the cell's own units from its centre.
    Vec3 OnCell(const Cell& cell, float x, float z) const {
        return ScreenOf(cell.GetTransform().Position() + Vec3{x, 0.1f, z});
    }

    // Every live cell with its top-face pixel in both frames differing by
    // more than the threshold.
    std::set<int> Changed(const Pixels& before, const Pixels& after, float threshold) const {
        std::set<int> changed;
        for (const Cell* cell : match_->Board().Cells()) {
            float most = 0.0f;
            for (const float x : {-0.3f, 0.0f, 0.3f}) {
                for (const float z : {-0.3f, 0.0f, 0.3f}) {
                    const Vec3 at = OnCell(*cell, x, z);
                    most = std::max(most, Distance(At(before, at), At(after, at)));
                }
            }
            if (most > threshold) {
                changed.insert(cell->TransformId());
            }
        }
        return changed;
    }

    UnitEntity* FirstYellow() const {
        for (UnitEntity* unit : match_->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->Team() == game::UnitTeam::Yellow && unit->IsAlive() &&
                unit->MyCell() != nullptr && !unit->Abilities().empty()) {
                return unit;
            }
        }
        return nullptr;
    }

    // The cells an ability's reach lays onto the board, faded or not.
    static std::set<int> Reach(const game::AbilityEntity& ability) {
        std::set<int> cells;
        const game::ShowActionableArea* area = ability.TargetArea();
        for (const game::RowElement& offset :
             area->GetDirectionsToCells(ability.Ability()->TargetableArea())) {
            if (const Cell* cell = area->CellAtOffset(offset)) {
                cells.insert(cell->TransformId());
            }
        }
        return cells;
    }

    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::unique_ptr<engine::Runtime> rt_;
    game::OfflineMatch* match_ = nullptr;
};

TEST_F(FeedbackRenderTest, SelectingAUnitLightsExactlyItsReachAndDeselectingClearsIt) {
    UnitEntity* unit = FirstYellow();
    ASSERT_NE(unit, nullptr);
    const Pixels before = DrawBoardOnly();
    Keep(before, "feedback-start.png");

    match_->Input().RaycastCell(DownAt(unit->MyCell()->GetTransform().Position()));
    ASSERT_EQ(match_->Input().SelectedUnit(), unit);
    const std::set<int> reach = Reach(*unit->Abilities().front());
    ASSERT_FALSE(reach.empty());
    // Still fading in: lit, not yet at full strength.
    rt_->Tick();
    std::set<int> lit;
    for (const Cell* cell : match_->Board().Cells()) {
        if (Lit(*cell)) {
            lit.insert(cell->TransformId());
        }
    }
    EXPECT_EQ(lit, reach);

    rt_->RunFor(game::AnimateCell::Duration + 0.05);
    Keep(Draw(), "feedback-selected.png");
    const Pixels selected = DrawBoardOnly();
    EXPECT_EQ(Changed(before, selected, 0.06f), reach) << "exactly the reach is drawn lit";

    match_->Input().InvokeDeselectEvent();
    rt_->RunFor(game::AnimateCell::Duration + 2.0 / 60.0);
    for (const Cell* cell : match_->Board().Cells()) {
        EXPECT_FALSE(Lit(*cell)) << "cell " << static_cast<int>(cell->TransformId());
    }
    EXPECT_TRUE(Changed(before, DrawBoardOnly(), 0.02f).empty()) << "gone within the fade time";
}

TEST_F(FeedbackRenderTest, AHighlightFadesInAndOutOverTheFadeTime) {
    UnitEntity* unit = FirstYellow();
    ASSERT_NE(unit, nullptr);
    const Pixels before = DrawBoardOnly();
    match_->Input().RaycastCell(DownAt(unit->MyCell()->GetTransform().Position()));
    const int cell = *Reach(*unit->Abilities().front()).begin();
    const Cell& shown = *match_->Board().CellAt(cell);
    const auto strength = [&] {
        const Pixels now = DrawBoardOnly();
        float most = 0.0f;
        for (const float x : {-0.1f, 0.0f, 0.1f}) {
            const Vec3 at = OnCell(shown, x, x);
            most = std::max(most, Distance(At(before, at), At(now, at)));
        }
        return most;
    };
    rt_->RunTicks(2);
    const float early = strength();
    rt_->RunFor(game::AnimateCell::Duration);
    const float full = strength();
    EXPECT_LT(early, 0.8f * full) << "it grows in";
    EXPECT_GT(full, 0.1f);
    match_->Input().InvokeDeselectEvent();
    rt_->RunTicks(3);
    const float fading = strength();
    EXPECT_LT(fading, full);
    EXPECT_GT(fading, 0.0f) << "still on its way out";
}

TEST_F(FeedbackRenderTest, TheReachPreviewIsLighterThanTheHighlightsAndBolderUnderThePointer) {
    // A unit with an area ability: its preview marks the cells around each
    // cell it can aim at.
    UnitEntity* unit = nullptr;
    int abilityIndex = -1;
    for (UnitEntity* candidate : match_->Board().Registry().AllUnits()) {
        if (candidate == nullptr || candidate->Team() != game::UnitTeam::Yellow) {
            continue;
        }
        for (std::size_t i = 0; i < candidate->Abilities().size(); ++i) {
            const auto& modifier = candidate->Abilities()[i]->Ability()->Data().entity.modifier;
            if (modifier && modifier->kind == game::ModifierKind::Area) {
                unit = candidate;
                abilityIndex = static_cast<int>(i);
            }
        }
    }
    if (unit == nullptr) {
        GTEST_SKIP() << "the offline army has no area ability";
    }
    const Pixels before = DrawBoardOnly();
    match_->Input().RaycastCell(DownAt(unit->MyCell()->GetTransform().Position()));
    match_->Panel().SelectAbility(abilityIndex);
    rt_->RunFor(game::AnimateCell::Duration + 0.05);
    Keep(Draw(), "feedback-preview.png");
    const Pixels shown = DrawBoardOnly();

    const Cell* lit = nullptr;
    const Cell* preview = nullptr;
    for (const Cell* cell : match_->Board().Cells()) {
        if (Lit(*cell) && !cell->Faded && lit == nullptr) {
            lit = cell;
        }
        if (!Lit(*cell) && Marked(*cell) && preview == nullptr) {
            preview = cell;
        }
    }
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(preview, nullptr) << "the preview marks cells that are not lit";
    const auto change = [&](const Pixels& now, const Cell& cell, float x, float z) {
        const Vec3 at = OnCell(cell, x, z);
        return Distance(At(before, at), At(now, at));
    };
    // The most a line crossing from (x0, z0) to (x1, z1) changes.
    const auto across = [&](const Pixels& now, const Cell& cell, float x0, float z0, float x1,
                            float z1) {
        float most = 0.0f;
        for (int i = 0; i <= 16; ++i) {
            const float t = static_cast<float>(i) / 16.0f;
            most = std::max(most, change(now, cell, x0 + (x1 - x0) * t, z0 + (z1 - z0) * t));
        }
        return most;
    };
    // Inside the cell, away from its edges: the highlight fills, the
    // preview barely tints.
    EXPECT_LT(change(shown, *preview, 0.15f, 0.15f), 0.5f * change(shown, *lit, 0.15f, 0.15f));
    // The preview's line runs along the cell's own edges, not across them.
    const float inside = change(shown, *preview, 0.25f, 0.0f);
    // Near the corners too, where a line across the corners would be far
    // inside the cell.
    const float edges[] = {across(shown, *preview, 0.36f, 0.3f, 0.46f, 0.3f),
                           across(shown, *preview, -0.36f, -0.3f, -0.46f, -0.3f),
                           across(shown, *preview, 0.3f, 0.36f, 0.3f, 0.46f),
                           across(shown, *preview, -0.3f, -0.36f, -0.3f, -0.46f)};
    for (const float edge : edges) {
        EXPECT_GT(edge, inside + 0.2f) << "a line along each edge of the cell";
    }

    // Under the pointer the preview cell stands out.
    renderer_->SetPointer(OnCell(*preview, 0.0f, 0.0f));
    const Pixels hovered = DrawBoardOnly();
    Keep(hovered, "feedback-preview-hovered.png");
    renderer_->SetPointer(std::nullopt);
    EXPECT_GT(change(hovered, *preview, 0.385f, 0.0f), change(shown, *preview, 0.385f, 0.0f) + 0.1f)
        << "a bolder line";
    EXPECT_GT(change(hovered, *preview, 0.15f, 0.15f),
              change(shown, *preview, 0.15f, 0.15f) + 0.03f);
    // And only that cell.
    EXPECT_LT(change(hovered, *lit, 0.3f, 0.3f), change(shown, *lit, 0.3f, 0.3f) + 0.02f);
}

TEST_F(FeedbackRenderTest, AWatchedMatchLeavesNoMarkerOrHighlightOnTheBoard) {
    rt_->CreateObject("Autoplayer").AddComponent<game::Autoplayer>().Configure(*match_, 3);
    int turnsWithMarkers = 0;
    int turns = 0;
    ASSERT_TRUE(rt_->RunUntil(
        [&] {
            // Between turns nobody is selected: no marker may stay drawn.
            if (match_->Match().TurnsPlayed() > turns) {
                turns = match_->Match().TurnsPlayed();
                for (const Cell* cell : match_->Board().Cells()) {
                    if (Marked(*cell) && match_->Input().SelectedUnit() == nullptr) {
                        ++turnsWithMarkers;
                        break;
                    }
                }
            }
            return match_->Ended();
        },
        1200.0));
    EXPECT_GT(turns, 3);
    EXPECT_EQ(turnsWithMarkers, 0);
    // The end of the match deselects by itself; nothing is forced here, so a
    // marker left by a stale listener would still show.
    ASSERT_EQ(match_->Input().SelectedUnit(), nullptr);
    rt_->RunFor(game::AnimateCell::Duration + 0.1);

    for (const Cell* cell : match_->Board().Cells()) {
        EXPECT_FALSE(Lit(*cell)) << "cell " << static_cast<int>(cell->TransformId());
        EXPECT_FALSE(Marked(*cell)) << "cell " << static_cast<int>(cell->TransformId());
    }
    // In pixels: the board looks the same with every marker taken away.
    const Pixels drawn = DrawBoardOnly();
    Keep(Draw(), "feedback-after-match.png");
    std::vector<engine::SpriteRenderer*> markers;
    for (Cell* cell : match_->Board().Cells()) {
        for (engine::SpriteRenderer* sprite :
             cell->Object().GetComponentsInChildren<engine::SpriteRenderer>(true)) {
            if (sprite->Enabled()) {
                sprite->SetEnabled(false);
                markers.push_back(sprite);
            }
        }
    }
    const Pixels bare = DrawBoardOnly();
    for (engine::SpriteRenderer* sprite : markers) {
        sprite->SetEnabled(true);
    }
    int differing = 0;
    for (std::size_t i = 0; i < drawn.rgba.size(); ++i) {
        differing += drawn.rgba[i] != bare.rgba[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
