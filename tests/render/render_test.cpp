// Renders a real offline match into a hidden offscreen window and checks the
// pixels: the board and both armies are drawn where the camera says, and a
// click travels the same route a mouse click does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/SceneRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

#if defined(__SANITIZE_ADDRESS__) || defined(TARNHOLLOW_SANITIZED)
// Mesa's drivers keep allocations past unloading, which LeakSanitizer reports
// from unknown modules; memory errors are still caught.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using engine::Vec3;
using engine::render::Pixels;

using rendertest::At;
using rendertest::Distance;
using rendertest::kClear;
using rendertest::Rgb;
using rendertest::UseOffscreenVideo;

// Lighting scales a colour; the ratios between its channels stay.
bool LooksLike(Rgb pixel, engine::Color tint, float tolerance = 0.08f) {
    const float peak = std::max({tint.r, tint.g, tint.b});
    const float pixelPeak = std::max({pixel.r, pixel.g, pixel.b});
    if (pixelPeak < 0.15f) {
        return false;
    }
    return std::abs(pixel.r / pixelPeak - tint.r / peak) < tolerance &&
           std::abs(pixel.g / pixelPeak - tint.g / peak) < tolerance &&
           std::abs(pixel.b / pixelPeak - tint.b / peak) < tolerance;
}

int CountLike(const Pixels& pixels, engine::Color tint) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
        const Rgb p{pixels.rgba[i] / 255.0f, pixels.rgba[i + 1] / 255.0f,
                    pixels.rgba[i + 2] / 255.0f};
        count += LooksLike(p, tint) ? 1 : 0;
    }
    return count;
}

// Presses and releases the left button at an engine screen point, through
// SDL's queue like a real mouse.
void PushClick(engine::render::FrontEnd& front, Vec3 screen) {
    SDL_Window* window = front.GetWindow().Handle();
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(window);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = static_cast<int>(std::floor(screen.x));
    event.button.y = front.GetWindow().Height() - 1 - static_cast<int>(std::floor(screen.y));
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        std::string error;

        engine::render::FrontEndOptions frontOptions;
        frontOptions.window.hidden = true;
        frontOptions.window.vsync = false;
        frontOptions.window.resizable = false;
        front_ = engine::render::FrontEnd::Open(frontOptions, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;

        if (colourBlind_) {
            game::GameBoard::SetCurrentPalette(*rt_, game::GameBoard::Palette::ColourBlind);
        }
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        game::InputHandler& input = match_->Input();
        engine::render::FrontEnd* front = front_.get();
        input.hooks.pointerOverUi = [front](int) { return front->PointerOverUi(); };
        front_->onTap = [&input](Vec3 p) { input.OnTap(p); };
    }

    void TearDown() override {
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        // The scene goes before the window, as in the game.
        rt_.reset();
        front_.reset();
    }

    // Ticks, then draws; the capture is the frame just drawn.
    Pixels Frame(int ticks = 1) {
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

    // A cell's top face, where its highlight lies.
    Vec3 CellTop(int index) const {
        return ScreenOf(match_->Board().CellAt(index)->GetTransform().Position() +
                        Vec3{0, 0.1f, 0});
    }

    void Click(Vec3 screen) { PushClick(*front_, screen); }

    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    game::OfflineMatch* match_ = nullptr;
    // The palette the settings chose before the match started.
    bool colourBlind_ = false;
};

class ColourBlindRenderTest : public RenderTest {
  protected:
    ColourBlindRenderTest() { colourBlind_ = true; }
};

TEST_F(RenderTest, BoardAndBothArmiesAreDrawnWhereTheCameraSeesThem) {
    const Pixels pixels = Frame();
    ASSERT_EQ(pixels.width, 1280);
    ASSERT_EQ(pixels.height, 720);

    for (int index : {1, 24, 47}) {
        const Rgb cell = At(pixels, CellTop(index));
        EXPECT_GT(Distance(cell, kClear), 0.1f) << "cell " << index << " is not drawn";
    }
    // One cell past a corner, away from the next row, there is no board: the
    // clear colour shows, so cells are drawn in place, not over everything.
    // The corner is one the UI does not cover.
    int checked = 0;
    for (const auto& [cornerIndex, alongIndex] :
         {std::pair{0, 7}, std::pair{6, 13}, std::pair{42, 35}, std::pair{48, 41}}) {
        const Vec3 corner = match_->Board().CellAt(cornerIndex)->GetTransform().Position();
        const Vec3 along = match_->Board().CellAt(alongIndex)->GetTransform().Position();
        const Vec3 beyond = ScreenOf(corner + (corner - along) + Vec3{0, 0.1f, 0});
        if (beyond.x < 0 || beyond.y < 0 || beyond.x >= 1280 || beyond.y >= 720 ||
            front_->UiAt(beyond)) {
            continue;
        }
        EXPECT_LT(Distance(At(pixels, beyond), kClear), 0.05f) << "past corner " << cornerIndex;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "every corner is off screen or under the UI";

    EXPECT_GT(CountLike(pixels, game::Unit::YellowTint()), 200);
    EXPECT_GT(CountLike(pixels, game::Unit::PurpleTint()), 200);
}

TEST_F(ColourBlindRenderTest, TheBodiesWearTheColourBlindTeamColours) {
    const Pixels pixels = Frame();
    const engine::Color purple = game::Unit::TeamTint(*rt_, game::UnitTeam::Purple);
    ASSERT_NE(purple, game::Unit::PurpleTint());
    EXPECT_GT(CountLike(pixels, purple), 200);
    // The standard purple body is gone, not drawn beside the new one.
    EXPECT_LT(CountLike(pixels, game::Unit::PurpleTint()), 20);
    EXPECT_GT(CountLike(pixels, game::Unit::TeamTint(*rt_, game::UnitTeam::Yellow)), 200);
}

TEST_F(RenderTest, ClickingAYellowUnitSelectsItAndShowsItsMoveCells) {
    Frame();
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : match_->Board().Registry().AllUnits()) {
        if (candidate != nullptr && candidate->Team() == game::UnitTeam::Yellow &&
            candidate->IsAlive() && candidate->MyCell() != nullptr) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr);
    // Aim at the cell the unit stands on, just inside its edge, where the
    // camera looking down sees the unit's own colour or its cell.
    const Vec3 target = CellTop(unit->MyCell()->TransformId());
    Click(target);
    // Past the highlights' fade in.
    Pixels pixels = Frame(12);
    ASSERT_EQ(match_->Input().SelectedUnit(), unit);

    int moveCells = 0;
    for (game::Cell* cell : match_->Board().Cells()) {
        const engine::SpriteRenderer* highlight = cell->HighLightRenderer();
        if (highlight == nullptr || !highlight->Object().ActiveInHierarchy()) {
            continue;
        }
        // The match fades the move colour; its hue stays.
        const engine::Color shown = highlight->GetColor();
        const engine::Color move = game::GameBoard::CellMoveColor();
        if (shown.a < 0.5f || !LooksLike({shown.r, shown.g, shown.b}, move, 0.02f)) {
            continue;
        }
        ++moveCells;
        const Rgb p = At(pixels, CellTop(cell->TransformId()));
        // The move colour is mostly blue, well opaque, over a grey-green cell.
        EXPECT_GT(p.b, 0.55f) << "cell " << static_cast<int>(cell->TransformId());
        EXPECT_LT(p.r, 0.2f) << "cell " << static_cast<int>(cell->TransformId());
    }
    EXPECT_GT(moveCells, 0);
}

TEST_F(RenderTest, ClickingPassTurnEndsThePlanningThroughTheDrawnButton) {
    // The panels slide in first; wait until they rest.
    Frame(60);
    ASSERT_FALSE(match_->Match().HasPlayed());
    const engine::Button* pass = match_->Screens().localPanel->PassTurnButton();
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->Object().ActiveInHierarchy());
    const engine::PosedWidget at = engine::PoseWidget(*pass);
    // Canvas (top-left, 1280 x 720) to engine screen (bottom-left, window pixels).
    const Vec3 centre{(at.x + at.width * 0.5f) * 1280.0f / engine::kReferenceCanvasWidth,
                      720.0f - (at.y + at.height * 0.5f) * 720.0f / engine::kReferenceCanvasHeight,
                      0.0f};
    ASSERT_TRUE(front_->UiAt(centre)) << "the button is drawn where its rect says";
    Click(centre);
    Frame(2);
    EXPECT_TRUE(match_->Match().HasPlayed());
}

TEST(UiRenderTest, WidgetsDrawScaledToTheWindowAndButtonsTakeClicks) {
    UseOffscreenVideo();
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    auto& panel = rt.CreateObject("Panel");
    auto& image = panel.AddComponent<engine::Image>();
    image.SetRect({100, 100, 200, 100});
    image.SetColor(engine::Color::Red());
    auto& buttonObject = rt.CreateObject("Button", &panel);
    auto& button = buttonObject.AddComponent<engine::Button>();
    button.SetRect({600, 300, 200, 100});
    button.SetColor(engine::Color::Green());
    int clicks = 0;
    auto token = button.OnClick().Subscribe([&clicks] { ++clicks; });
    auto& label = rt.CreateObject("Label", &buttonObject)
                      .AddComponent<engine::Text>("<color=blue>Go</color>");
    label.SetRect(button.Rect());
    label.SetRaycastTarget(false);

    // Half the reference canvas: every rect is drawn at half size.
    engine::render::FrontEndOptions frontOptions;
    frontOptions.window = {"ui", 640, 360, false, false, true};
    std::string error;
    auto front = engine::render::FrontEnd::Open(frontOptions, &error);
    ASSERT_NE(front, nullptr) << error;
    int taps = 0;
    front->onTap = [&taps](Vec3) { ++taps; };

    const auto frame = [&] {
        front->PumpEvents(rt);
        front->Render(rt, engine::Clock::kTickSeconds);
        Pixels pixels = front->Capture();
        front->Present();
        return pixels;
    };
    const Pixels pixels = frame();
    // Canvas (200, 150) is window (100, 75) from the top: screen y 360 - 75.
    const Rgb red = At(pixels, {100, 285, 0});
    EXPECT_GT(red.r, 0.9f);
    EXPECT_LT(red.g + red.b, 0.1f);
    // Just outside the image's right edge (canvas x 300) is the clear colour.
    EXPECT_LT(Distance(At(pixels, {155, 285, 0}), kClear), 0.05f);
    const Rgb green = At(pixels, {305, 180 - 10, 0});
    EXPECT_GT(green.g, 0.4f);
    EXPECT_LT(green.r + green.b, 0.1f);
    EXPECT_GT(CountLike(pixels, engine::Color::Blue()), 10) << "the label's blue run";

    PushClick(*front, {350, 180, 0});
    frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(taps, 0) << "a press on the UI must not reach the board";

    PushClick(*front, {20, 20, 0});
    frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(taps, 1);

    button.SetInteractable(false);
    PushClick(*front, {350, 180, 0});
    frame();
    EXPECT_EQ(clicks, 1);
}

}  // namespace
