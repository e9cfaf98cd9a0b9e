// The battle tutorial in a real offscreen window at two sizes: the pointer's
// drawn tip lands on the pixels of the unit, icon or cell it points at, and
// the texts stay inside the window, inside their panels and large enough to
// read. With TARNHOLLOW_SHOTS_DIR set the stages are written there as PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Camera.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/board/BoardRegistry.h"
#include "game/presentation/HealthPips.h"
#include "game/scene/BattleTutorial.h"
#include "game/turn/AbilityUI.h"
#include "game/tutorial/TutorialUI.h"
#include "game/units/UnitEntity.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;

// Plays the battle tutorial stage by stage in a hidden window, once for each window size, and
// checks the drawn pixels against where the game's objects are. The fixture owns the window and a
// flow driver; Frames advances both, and WaitForStage runs frames until the tutorial reaches a
// stage and has settled. Shot then captures a picture, PointerTip finds the arrow's tip in it, and
// Window turns world positions into the same pixel coordinates for comparison. The stages must be
// played in order, because the taps and clicks between the checks are what carry the tutorial
// forward.
struct Size {
    int width;
    int height;
};

// A position in window pixels with y growing downwards, so a smaller y is higher on the screen.
struct Point {
    float x;
    float y;
};

class TutorialRenderTest : public ::testing::TestWithParam<Size> {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        const Size size = GetParam();
        engine::render::FrontEndOptions options;
        options.window = {"tutorial", size.width, size.height, false, false, true};
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        FlowDriver::Options flow;
        flow.dataDir = dir_.path();
        d_ = std::make_unique<FlowDriver>(flow);
        d_->Launch();
        Frames(2);
        // Later checks mix the test's own size with the runtime's screen size, so the two have to
        // agree before anything is measured.
        ASSERT_EQ(d_->Rt().ScreenWidth(), size.width);
    }

    // The driver goes before the window, the reverse of the order in which SetUp made them.
    void TearDown() override {
        d_.reset();
        front_.reset();
    }

    // Each pass is one game tick followed by one drawn frame, so a count given here measures game
    // time as well as pictures.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d_->Rt());
            d_->Rt().Tick();
            front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }

    // Looks the object up by path on each call and dereferences it at once, so the tutorial's
    // object must already be in the scene.
    game::TutorialUI& Ui() {
        engine::SceneObject* holder =
            d_->Find(std::string("Match Screens/") + game::kBattleTutorialName);
        return *holder->GetComponent<game::TutorialUI>();
    }

    void WaitForStage(int stage) {
        // Gives up after 60 * 40 = 2400 frames, so a tutorial that is stuck fails the assertion
        // below instead of hanging the test.
        for (int i = 0; i < 60 * 40 && Ui().TutorialStageIndex() != stage; ++i) {
            Frames(1);
        }
        ASSERT_EQ(Ui().TutorialStageIndex(), stage);
        // The texts slide in and an icon is pointed at after a moment.
        Frames(40);
    }
    // The frames after the tap give the game time to act on it before the next step.
    void TapCell(int cell) {
        d_->TapCell(cell);
        Frames(36);
    }
    // Reads the cell the unit stands on now, so the same unit number gives a different cell once
    // it has moved.
    int CellOf(int unit) {
        return static_cast<int>(
            d_->Board().Registry().UnitAt(static_cast<std::size_t>(unit))->MyCell()->TransformId());
    }

    // Finds a widget by address in the list from the latest render. Null means that render did not
    // draw it, which the callers treat as a failure.
    const engine::render::UiRenderer::DrawnWidget* Drawn(const engine::Widget* widget) {
        drawn_ = front_->Ui().Drawn();
        for (const auto& d : drawn_) {
            if (d.widget == widget) {
                return &d;
            }
        }
        return nullptr;
    }

    engine::render::Pixels Shot(const std::string& name) {
        // Renders once more without ticking the runtime, so the list that Drawn reads belongs to
        // the same render as the captured pixels.
        front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
        engine::render::Pixels pixels = front_->Capture();
        front_->Present();
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            const Size size = GetParam();
            // The 1280 wide run keeps the plain name and other sizes add theirs, so the runs do
            // not overwrite each other: "tutorial-move.png" and "tutorial-move-1920x1080.png".
            engine::render::WritePng(
                pixels, std::filesystem::path(dir) /
                            (name +
                             (size.width == 1280 ? std::string()
                                                 : "-" + std::to_string(size.width) + "x" +
                                                       std::to_string(size.height)) +
                             ".png"));
        }
        return pixels;
    }

    // The lowest point of the pointer's gold arrow as drawn, in window
    // pixels (top-left origin).
    std::optional<Point> PointerTip(const engine::render::Pixels& pixels) {
        // The arrow is a text widget, so its drawn rectangle bounds the search, and the tip itself
        // is found by colour inside it.
        const engine::Text* arrow =
            Ui().pointer.Get()->Object().FindChild("Arrow") != nullptr
                ? Ui().pointer.Get()->Object().FindChild("Arrow")->GetComponent<engine::Text>()
                : nullptr;
        const auto* drawn = Drawn(arrow);
        if (drawn == nullptr) {
            return std::nullopt;
        }
        const int h = pixels.height;
        int lowest = -1;
        float sumX = 0.0f;
        int countX = 0;
        for (int y = static_cast<int>(drawn->min.y); y <= static_cast<int>(drawn->max.y); ++y) {
            float rowX = 0.0f;
            int row = 0;
            for (int x = static_cast<int>(drawn->min.x); x <= static_cast<int>(drawn->max.x); ++x) {
                // The rectangle counts rows from the top while the captured pixels count them from
                // the bottom: at height 720, row 0 is read from row 719.
                const rendertest::Rgb c = rendertest::At(pixels, x, h - 1 - y);
                // Strong red and green with little blue picks out the gold; the limit on blue
                // keeps white pixels out.
                if (c.r > 0.85f && c.g > 0.6f && c.b < 0.5f) {
                    rowX += static_cast<float>(x);
                    ++row;
                }
            }
            // Rows are scanned downwards and each row with gold replaces the last, so what remains
            // belongs to the lowest one alone.
            if (row > 0) {
                lowest = y;
                sumX = rowX;
                countX = row;
            }
        }
        // No gold pixel at all gives the same empty result as an arrow that was not drawn, and
        // keeps the division below away from a zero count.
        if (lowest < 0) {
            return std::nullopt;
        }
        // The tip's x is the mean of the lowest row: gold at 100, 101 and 102 gives 303 / 3 = 101.
        return Point{sumX / static_cast<float>(countX), static_cast<float>(lowest)};
    }

    Point Window(engine::Vec3 world) {
        const engine::Camera* camera = engine::FindMainCamera(d_->Rt());
        const engine::Vec3 s = camera->WorldToScreenPoint(world);
        // Screen points have y growing upwards, so it is flipped to match Point: with a height of
        // 720, a screen y of 700 becomes 20.
        return {s.x, static_cast<float>(d_->Rt().ScreenHeight()) - s.y};
    }

    // Whether a window point lies on the drawn top of a cell (a diamond).
    bool OnCell(Point p, int cell) {
        const engine::Vec3 c = d_->Board().CellAt(cell)->GetTransform().Position();
        // The top face is taken to lie 0.1 above the cell's position and to reach 0.5 from its
        // centre along x and z. The corners below go round the face in order, since the edge test
        // joins neighbours.
        const engine::Vec3 top = c + engine::Vec3{0.0f, 0.1f, 0.0f};
        // The four corners of the top face, as drawn.
        Point corners[4] = {Window(top + engine::Vec3{0.5f, 0, 0.5f}),
                            Window(top + engine::Vec3{0.5f, 0, -0.5f}),
                            Window(top + engine::Vec3{-0.5f, 0, -0.5f}),
                            Window(top + engine::Vec3{-0.5f, 0, 0.5f})};
        // Inside a convex quad: the same side of every edge.
        int sign = 0;
        for (int i = 0; i < 4; ++i) {
            const Point a = corners[i];
            const Point b = corners[(i + 1) % 4];
            // The sign of the cross product tells on which side of the edge from a to b the point
            // lies. For a square from (0,0) to (10,10), the point (5,5) gives 50 on every edge,
            // while (15,5) gives 50 on the first and -50 on the second, so it is outside.
            const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            const int s = cross > 0.0f ? 1 : -1;
            // The first edge sets the side to match, so the test works whichever way round the
            // corners appear on screen.
            if (sign == 0) {
                sign = s;
            } else if (s != sign) {
                return false;
            }
        }
        return true;
    }

    // Both texts: inside the window and their panels, and big enough to read.
    void ExpectTextsReadable(const engine::render::Pixels& pixels) {
        const Size size = GetParam();
        const std::pair<engine::Text*, engine::Animator*> texts[] = {
            {Ui().descriptionText.Get(), Ui().descriptionAnimator.Get()},
            {Ui().secondaryDescriptionText.Get(), Ui().secondaryDescriptionAnimator.Get()}};
        for (const auto& [text, animator] : texts) {
            // A text whose animator is in any other state is not held to these checks at this
            // stage.
            if (animator->CurrentStateName() != "In") {
                continue;
            }
            const auto* drawn = Drawn(text);
            ASSERT_NE(drawn, nullptr) << text->GetText();
            EXPECT_GE(drawn->inkMin.x, 0.0f);
            EXPECT_GE(drawn->inkMin.y, 0.0f);
            EXPECT_LE(drawn->inkMax.x, static_cast<float>(size.width));
            EXPECT_LE(drawn->inkMax.y, static_cast<float>(size.height));
            // The panel is the image on the text's parent object. Its limits get one pixel of
            // slack, unlike the window's edges above.
            const auto* panel = Drawn(text->Object().Parent()->GetComponent<engine::Image>());
            ASSERT_NE(panel, nullptr);
            EXPECT_GE(drawn->inkMin.x, panel->min.x - 1.0f) << text->GetText();
            EXPECT_GE(drawn->inkMin.y, panel->min.y - 1.0f) << text->GetText();
            EXPECT_LE(drawn->inkMax.x, panel->max.x + 1.0f) << text->GetText();
            EXPECT_LE(drawn->inkMax.y, panel->max.y + 1.0f) << text->GetText();
            // The font as drawn, in window pixels.
            const float unit = (drawn->max.y - drawn->min.y) / text->Rect().height;
            EXPECT_GE(static_cast<float>(text->FontSize()) * unit, 16.0f) << text->GetText();
            // Light letters on the dark strip.
            int bright = 0;
            for (int y = static_cast<int>(drawn->inkMin.y); y < static_cast<int>(drawn->inkMax.y);
                 ++y) {
                for (int x = static_cast<int>(drawn->inkMin.x);
                     x < static_cast<int>(drawn->inkMax.x); ++x) {
                    // The comparison adds 1 for each bright pixel, and the row is flipped as in
                    // PointerTip.
                    bright += rendertest::At(pixels, x, pixels.height - 1 - y).Luma() > 0.75f;
                }
            }
            // A text can have a drawn rectangle and still be invisible; asking for more than 50
            // bright pixels shows that letters really reached the picture.
            EXPECT_GT(bright, 50) << text->GetText();
        }
    }

    // Declared before the driver and so destroyed after it, which keeps the data directory in
    // place for as long as the runtime uses it.
    testsupport::TempDir dir_;
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<FlowDriver> d_;
    std::vector<engine::render::UiRenderer::DrawnWidget> drawn_;
};

TEST_P(TutorialRenderTest, ThePointerLandsOnItsTargetAndTheTextsRead) {
    // Stage 0: the Warlord.
    WaitForStage(0);
    {
        const engine::render::Pixels pixels = Shot("tutorial-select-pawn");
        const std::optional<Point> tip = PointerTip(pixels);
        ASSERT_TRUE(tip.has_value()) << "no pointer drawn";
        const game::UnitEntity& unit = *d_->Board().Registry().UnitAt(4);
        const Point feet = Window(unit.GetTransform().Position());
        const Point head = Window(unit.GetTransform().Position() +
                                  engine::Vec3{0.0f, game::HealthPips::HeadHeight(unit), 0.0f});
        // The horizontal distance on screen between two cells serves as the yardstick, so the
        // tolerance grows with the window: a pitch of 80 pixels allows the tip to be 20 off.
        const float pitch = std::abs(Window(d_->Board().CellAt(10)->GetTransform().Position()).x -
                                     Window(d_->Board().CellAt(17)->GetTransform().Position()).x);
        EXPECT_NEAR(tip->x, feet.x, 0.25f * pitch);
        // With y growing downwards, these two lines place the tip between the unit's head and its
        // feet.
        EXPECT_LT(tip->y, feet.y);
        EXPECT_GT(tip->y, head.y);
        ExpectTextsReadable(pixels);
    }
    TapCell(CellOf(4));
    WaitForStage(1);
    {
        const engine::render::Pixels pixels = Shot("tutorial-move");
        const std::optional<Point> tip = PointerTip(pixels);
        ASSERT_TRUE(tip.has_value());
        // The pointer must rest on the very cell that is tapped next to make the move.
        EXPECT_TRUE(OnCell(*tip, 17)) << tip->x << ", " << tip->y;
        ExpectTextsReadable(pixels);
    }
    TapCell(17);
    WaitForStage(2);
    // The unit has moved since it was first tapped, so its cell is looked up again. Stage 2 is
    // passed through without a picture.
    TapCell(CellOf(4));
    // Stage 3: the attack's icon, wherever the window puts the panel.
    WaitForStage(3);
    {
        const engine::render::Pixels pixels = Shot("tutorial-ready-attack");
        const std::optional<Point> tip = PointerTip(pixels);
        ASSERT_TRUE(tip.has_value());
        // The icon's rectangle is taken from the same render as the picture, so the check holds
        // wherever the layout places the panel at either size.
        const auto* icon = Drawn(d_->Match()->Panel().Icons()[0]);
        ASSERT_NE(icon, nullptr);
        EXPECT_GE(tip->x, icon->min.x);
        EXPECT_LE(tip->x, icon->max.x);
        EXPECT_GE(tip->y, icon->min.y);
        EXPECT_LE(tip->y, icon->max.y);
        ExpectTextsReadable(pixels);
    }
    // Pressing the first ability button takes the tutorial from stage 3 to stage 4, where the
    // pointer moves from the panel back to the board.
    ASSERT_TRUE(d_->Click(d_->Match()->Panel().buttons[0]));
    // Stage 4: the enemy's cell.
    WaitForStage(4);
    {
        const engine::render::Pixels pixels = Shot("tutorial-attack-enemy");
        const std::optional<Point> tip = PointerTip(pixels);
        ASSERT_TRUE(tip.has_value());
        EXPECT_TRUE(OnCell(*tip, 31)) << tip->x << ", " << tip->y;
        ExpectTextsReadable(pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, TutorialRenderTest,
                         ::testing::Values(Size{1280, 720}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             // Names each run after its size, such as "1280x720", using only
                             // letters and digits because GoogleTest does not accept other
                             // punctuation in these names.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
