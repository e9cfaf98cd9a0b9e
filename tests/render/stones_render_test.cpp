// The falling stones of a match as the front end draws them: the warning
// marker on a ring cell and a stone that has landed on another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/render/FrontEnd.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/SetupStones.h"
#include "game/turn/DropStones.h"

namespace {

using engine::Vec3;
using engine::render::Pixels;
using rendertest::At;
using rendertest::Distance;
using rendertest::Rgb;

void Keep(const Pixels& pixels, const char* name) {
    if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
        engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
    }
}

class StonesRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.window.resizable = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        // The camera has eased into the overview and the set-up stones are down.
        Frame(90);
    }
    void TearDown() override {
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        rt_.reset();
        front_.reset();
    }

    Pixels Frame(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        Pixels pixels = front_->Capture();
        front_->Present();
        return pixels;
    }
    Vec3 ScreenOf(Vec3 world) const {
        return engine::FindMainCamera(*rt_)->WorldToScreenPoint(world);
    }
    // A cell of the ring's long sides with nothing on it.
    game::Cell* FreeRingCell(int skip) const {
        game::GameBoard& board = match_->Board();
        for (int k : {14, 21, 28, 20, 27, 34}) {
            game::Cell* cell = board.CellAt(k);
            if (k != skip && cell->MyUnit() == nullptr && !game::HasSetupStone(*cell)) {
                return cell;
            }
        }
        return nullptr;
    }

    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    game::OfflineMatch* match_ = nullptr;
};

TEST_F(StonesRenderTest, TheWarningMarkerAndAFallenStoneShowOnTheirCells) {
    game::Cell* warned = FreeRingCell(-1);
    ASSERT_NE(warned, nullptr);
    game::Cell* struck = FreeRingCell(warned->TransformId());
    ASSERT_NE(struck, nullptr);
    const Vec3 warnedAt = ScreenOf(warned->GetTransform().Position() + Vec3{0.0f, 0.1f, 0.0f});
    const Vec3 struckAt = ScreenOf(struck->GetTransform().Position() + Vec3{0.0f, 0.5f, 0.0f});
    const Pixels before = Frame(1);

    game::DropStones& stones = game::DropStones::Of(*rt_);
    stones.DropStone(*warned, true);
    stones.DropStone(*struck, false);
    const Pixels falling = Frame(12);
    // Over the fall the stone is still high above its cell.
    EXPECT_LT(Distance(At(falling, struckAt), At(before, struckAt)), 0.1f)
        << "the stone has not reached its cell yet";

    const Pixels after = Frame(60);
    Keep(before, "stones-before.png");
    Keep(after, "stones-after.png");

    // The marker's cross runs through the cell's centre, red-orange over the cell.
    const Rgb marker = At(after, warnedAt);
    EXPECT_GT(Distance(marker, At(before, warnedAt)), 0.4f);
    EXPECT_GT(marker.r, 0.5f);
    EXPECT_GT(marker.r, marker.g + 0.2f);
    EXPECT_GT(marker.g, marker.b);

    // The stone stands on its cell: grey, unlike the bare cell.
    const Rgb stone = At(after, struckAt);
    EXPECT_GT(Distance(stone, At(before, struckAt)), 0.1f);
    EXPECT_LT(std::abs(stone.r - stone.b), 0.15f) << "a grey block";
    EXPECT_FALSE(stones.WarningDropped());
}

}  // namespace
