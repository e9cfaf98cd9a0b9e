// A real offline match with its scenery, drawn through the front end into a
// hidden offscreen window: the display settings as the window applies them,
// the doodads and the drifting water beside the board, the hover over a
// status icon, and the end screen over a floating text.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateDoodad.h"
#include "game/scene/Doodads.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/StatusText.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Vec3;
using engine::render::Pixels;

using rendertest::At;
using rendertest::Distance;
using rendertest::kClear;
using rendertest::Rgb;
using rendertest::UseOffscreenVideo;

// With TARNHOLLOW_SHOTS_DIR set, frames worth a look are written there.
void Keep(const Pixels& pixels, const char* name) {
    if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
        engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
    }
}

// Fixture that opens a fresh window, runtime and offline match for each test. A test changes state
// through the game or through SDL events, then compares captures: Frame advances the match before
// drawing, while Draw repeats the same moment, so two Draw captures differ only by what the test
// changed between them.
class SceneryRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before FrontEnd::Open, because SDL picks its video driver when the video
        // system starts.
        UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs, which is why it checks rt_ for null.
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.window.resizable = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        // Turned off in the settings as well as in the window options, because the front end
        // follows the runtime's display settings as it runs.
        Settings().vSync = false;

        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        game::BuildDoodads(*rt_, match_->Board());
        water_ = &game::BuildWaterStrip(*rt_);
        game::InputHandler& input = match_->Input();
        engine::render::FrontEnd* front = front_.get();
        // The hook keeps a raw pointer to the front end, and onTap below keeps a reference to the
        // match's input. Neither owns its target, so both objects must stay alive while events are
        // pumped.
        input.hooks.pointerOverUi = [front](int) { return front->PointerOverUi(); };
        front_->onTap = [&input](Vec3 p) { input.OnTap(p); };
        // The match camera has eased into its shot.
        Frame(90);
    }

    void TearDown() override {
        // The runtime is null when SetUp stopped before loading it. DeInit needs the runtime, so
        // it goes before the reset.
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        // The runtime goes first: its input hook still points at the front end, which therefore
        // has to outlive it.
        rt_.reset();
        front_.reset();
    }

    engine::DisplaySettings& Settings() { return engine::DisplaySettings::Of(*rt_); }

    // Pumps events before each tick, so input pushed by a test acts from the first tick on. Just
    // the state after the last tick is drawn; Frame(90) runs a second and a half of play but
    // renders one picture.
    Pixels Frame(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        return Draw();
    }
    // Draws the state as it is, without a tick.
    Pixels Draw() {
        // The capture is taken before Present, since OpenGL leaves the back buffer undefined after
        // a swap.
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        Pixels pixels = front_->Capture();
        front_->Present();
        return pixels;
    }

    // Gives window pixels with y growing upwards from the bottom edge, the same way At reads a
    // capture. SDL events and canvas rects count y downwards and need a flip.
    Vec3 ScreenOf(Vec3 world) const {
        return engine::FindMainCamera(*rt_)->WorldToScreenPoint(world);
    }
    // The name must be that of a doodad SetUp has built, as the lookup's result is dereferenced
    // directly.
    engine::SceneObject& Piece(const char* name) const {
        return *rt_->FindPath(std::string("Doodads/") + name);
    }

    // Moves the mouse through SDL's queue, to a point of the reference
    // canvas (which is the window's size here), and lets the front end see it.
    void PointerTo(float canvasX, float canvasY) {
        // Canvas and SDL both count y from the top, so the point goes in without a flip. No tick
        // runs here: what a test reads straight after this call was changed by the event alone.
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(front_->GetWindow().Handle());
        event.motion.x = static_cast<int>(canvasX);
        event.motion.y = static_cast<int>(canvasY);
        SDL_PushEvent(&event);
        front_->PumpEvents(*rt_);
    }

    // Declared before the runtime, so that member destruction, which runs in reverse, also drops
    // the runtime first.
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    // This pointer and the next are not owned here. They refer to things made within rt_ and must
    // not be used after TearDown resets it.
    game::OfflineMatch* match_ = nullptr;
    engine::SceneObject* water_ = nullptr;
};

// ---------------------------------------------------------------- settings

TEST_F(SceneryRenderTest, VsyncAndFrameRateFollowTheSettingsInTheSameWindow) {
    // Kept to show that a change of settings does not recreate the window.
    SDL_Window* window = front_->GetWindow().Handle();
    struct Step {
        const char* name;
        int frameRate;
        bool vSync;
        int expectedRate;
    };
    // The steps run in order on one window, so vsync is switched on, off and on again. The last
    // step sets a rate of -5 and expects 60 in its place, with vsync still honoured.
    const Step steps[] = {
        {"full rate", 60, true, 60},
        {"battery saving", 30, false, 30},
        {"back to full", 60, true, 60},
        {"a broken rate", -5, true, 60},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Settings().targetFrameRate = s.frameRate;
        Settings().vSync = s.vSync;
        // The front end is queried after a frame has passed, which gives it the chance to take
        // over the new settings.
        Frame();
        EXPECT_EQ(front_->TargetFrameRate(), s.expectedRate);
        EXPECT_EQ(front_->VsyncOn(), s.vSync);
        // SDL reports 1 for an interval synchronised with the display and 0 for immediate swaps,
        // so this checks the GL context itself and not just the front end's own flag.
        EXPECT_EQ(SDL_GL_GetSwapInterval(), s.vSync ? 1 : 0);
        EXPECT_EQ(front_->GetWindow().Handle(), window) << "the same window";
    }
}

// Every mesh casts no shadow and every blob shadow is off: what a frame
// looks like with no shadow at all.
void RemoveShadows(engine::Runtime& rt) {
    for (engine::SceneObject* root : rt.RootObjects()) {
        for (auto* mesh : root->GetComponentsInChildren<engine::MeshRenderer>(true)) {
            mesh->SetCastsShadows(false);
        }
        for (auto* sprite : root->GetComponentsInChildren<engine::SpriteRenderer>(true)) {
            // Blob shadows are ordinary sprite renderers, told apart by their sprite's name. Other
            // sprites stay enabled, or the bare picture would lack more than shadows.
            if (sprite->Sprite() == engine::render::SceneRenderer::kShadowSprite) {
                sprite->SetEnabled(false);
            }
        }
    }
}

// Works with Draw throughout: a tick would move the units and water and spoil the exact
// comparison. The full and low pictures must be taken before RemoveShadows, which is not undone;
// the full-quality bare picture comes last and gives the lit reference for the shadow count.
TEST_F(SceneryRenderTest, LowQualityDrawsNoShadows) {
    Settings().qualityLevel = 0;
    const Pixels full = Draw();
    Settings().qualityLevel = 1;
    const Pixels low = Draw();
    EXPECT_EQ(front_->QualityLevel(), 1);
    RemoveShadows(*rt_);
    const Pixels bare = Draw();
    EXPECT_EQ(low.rgba, bare.rgba) << "low quality draws exactly what a shadowless scene does";
    Settings().qualityLevel = 0;
    const Pixels fullBare = Draw();
    // Where the full look had shadows, the low one is lit.
    int shadowed = 0;
    for (std::size_t i = 0; i + 3 < full.rgba.size(); i += 4) {
        // The bytes widen to int, so the difference may be negative where the shadowed frame is
        // brighter. A grey of 120 darkened to 100 gives 360 - 300 = 60 and counts; a drop of 10
        // per channel gives exactly 30 and does not.
        const int darker = (fullBare.rgba[i] + fullBare.rgba[i + 1] + fullBare.rgba[i + 2]) -
                           (full.rgba[i] + full.rgba[i + 1] + full.rgba[i + 2]);
        shadowed += darker > 30 ? 1 : 0;
    }
    EXPECT_GT(shadowed, 2000) << "the units and the doodads cast shadows at full quality";
    Keep(full, "quality0.png");
    Keep(low, "quality1.png");
}

// Pixels brighter than the clear colour in a square around a point.
int LitAround(const Pixels& pixels, Vec3 centre, int half) {
    // The square has 2 * half + 1 pixels a side, so half = 50 looks at 101 by 101 pixels.
    int count = 0;
    for (int y = -half; y <= half; ++y) {
        for (int x = -half; x <= half; ++x) {
            const Rgb p =
                At(pixels, static_cast<int>(centre.x) + x, static_cast<int>(centre.y) + y);
            count += p.Peak() > 0.6f ? 1 : 0;
        }
    }
    return count;
}

// The light a dim additive effect adds over the clear colour around a point;
// dim, so that overlapping particles do not saturate and the sum follows
// their number.
float LightAround(const Pixels& pixels, Vec3 centre, int half) {
    float sum = 0.0f;
    for (int y = -half; y <= half; ++y) {
        for (int x = -half; x <= half; ++x) {
            const Rgb p =
                At(pixels, static_cast<int>(centre.x) + x, static_cast<int>(centre.y) + y);
            // Clamped at zero for each pixel, so that places darker than the clear colour do not
            // cancel light found elsewhere in the square.
            sum += std::max(0.0f, p.Luma() - kClear.Luma());
        }
    }
    return sum;
}

TEST_F(SceneryRenderTest, LowQualityThinsParticlesTheSameWayEveryFrame) {
    // A burst in the open, beside the board, where nothing else is drawn.
    auto& object = rt_->CreateObject("Burst");
    const Vec3 at{-4.3f, 0.3f, 5.0f};
    object.GetTransform().SetPosition(at);
    auto& burst =
        object.AddComponent<engine::ParticleSystem>("fire_burst", engine::Color{0.2f, 0.2f, 0.2f});
    burst.Play();
    // A quarter of a second, enough for the burst to have particles in the air. No tick follows in
    // this test, so the draws below share one moment.
    Frame(15);
    const Vec3 centre = ScreenOf(at);
    // LightAround reads 60 pixels to each side, so the centre needs that margin from the left,
    // bottom and top edges of the 720-pixel-high window.
    ASSERT_GT(centre.x, 60.0f);
    ASSERT_GT(centre.y, 60.0f);
    ASSERT_LT(centre.y, 660.0f);
    // The same view with the burst stopped, as the background to subtract. Play is called again
    // before the pictures that have to show particles.
    const Pixels before = [&] {
        burst.Stop();
        Pixels p = Draw();
        burst.Play();
        return p;
    }();
    Settings().qualityLevel = 0;
    const Pixels fullFrame = Draw();
    Settings().qualityLevel = 1;
    const Pixels lowFrame = Draw();
    Keep(fullFrame, "particles-full.png");
    Keep(lowFrame, "particles-low.png");
    const float base = LightAround(before, centre, 60);
    // With the background's share removed, what is left is the burst's own light. If full comes to
    // 100, low has to lie between 30 and 70.
    const float full = LightAround(fullFrame, centre, 60) - base;
    const float low = LightAround(lowFrame, centre, 60) - base;
    EXPECT_GT(full, 20.0f);
    EXPECT_GT(low, 0.3f * full) << "still drawn";
    EXPECT_LT(low, 0.7f * full) << "about half the particles";
    // Drawn twice without a tick, the thinned burst must match byte for byte; a fresh choice of
    // particles per draw would flicker.
    EXPECT_EQ(Draw().rgba, lowFrame.rgba) << "the same particles each time";
    EXPECT_TRUE(burst.IsPlaying()) << "drawing left the system alone";
}

// ---------------------------------------------------------------- scenery

TEST_F(SceneryRenderTest, DoodadsAndTheWaterStandInViewBesideTheBoard) {
    const Pixels pixels = Frame();
    Keep(pixels, "scenery.png");
    for (const char* name : {"Lantern", "Tree"}) {
        SCOPED_TRACE(name);
        // Aims one unit above the doodad's base, at its body instead of the ground it stands on.
        const Vec3 top = ScreenOf(Piece(name).GetTransform().Position() + Vec3{0, 1.0f, 0});
        ASSERT_GT(top.x, 0.0f);
        ASSERT_LT(top.x, 1280.0f);
        ASSERT_GT(top.y, 0.0f);
        ASSERT_LT(top.y, 720.0f);
        // A display over this point would be what the capture shows, and the colour check below
        // would then say nothing about the model.
        EXPECT_FALSE(front_->UiAt(top)) << "not under the match's displays";
        EXPECT_GT(Distance(At(pixels, top), kClear), 0.1f) << "its model is drawn";
    }
    const Vec3 strip = ScreenOf(water_->GetTransform().Position());
    EXPECT_FALSE(front_->UiAt(strip));
    const Rgb water = At(pixels, strip);
    EXPECT_GT(water.b, water.r + 0.1f) << "blue water";
    // A second and a half on, the ripples have moved on.
    const Pixels later = Frame(90);
    int changed = 0;
    // Takes 31 samples along a horizontal line through the strip's centre, 4 pixels apart; more
    // than 5 of them must have changed colour.
    for (int dx = -60; dx <= 60; dx += 4) {
        const Vec3 p = strip + Vec3{static_cast<float>(dx), 0.0f, 0.0f};
        changed += Distance(At(pixels, p), At(later, p)) > 0.03f ? 1 : 0;
    }
    EXPECT_GT(changed, 5) << "the texture scrolls";
}

TEST_F(SceneryRenderTest, AClickOnADoodadPlaysItsEffect) {
    engine::SceneObject& lantern = Piece("Lantern");
    const Vec3 lamp = ScreenOf(lantern.GetTransform().Position() + Vec3{0, 1.1f, 0});
    const Pixels before = Frame();
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(front_->GetWindow().Handle());
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = static_cast<int>(lamp.x);
    // Flips the screen point into SDL's top-down coordinates: in a window 720 high, a lamp at y =
    // 500 is clicked at 720 - 1 - 500 = 219.
    event.button.y = front_->GetWindow().Height() - 1 - static_cast<int>(lamp.y);
    // SDL copies the event into its queue, so the same struct can be altered and pushed again as
    // the release. Both are waiting when the first pump of Frame runs.
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    SDL_PushEvent(&event);
    // The click is handled before the first of these 12 ticks; the remaining fifth of a second
    // lets the embers spread.
    const Pixels after = Frame(12);
    Keep(after, "doodad-tapped.png");
    auto* effect = lantern.FindChild("Effect")->GetComponent<engine::ParticleSystem>();
    ASSERT_TRUE(effect->IsPlaying());
    EXPECT_GT(LitAround(after, lamp, 50), LitAround(before, lamp, 50)) << "embers fly";
}

// ---------------------------------------------------------------- panel

TEST_F(SceneryRenderTest, ThePointerOverAStatusIconShowsItsDescription) {
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : match_->Board().Registry().AllUnits()) {
        // The registry's list may contain null entries. The first yellow unit found will do.
        if (candidate != nullptr && candidate->Team() == game::UnitTeam::Yellow) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr);
    unit->AppliedStatusEffects().push_back(
        std::make_unique<game::AppliedStatusEffect>(game::StatusType::Stun, nullptr, nullptr));
    // Selected after the effect is in the unit's list. The check on the icon follows without a
    // tick, so selection itself has to bring the icon up.
    match_->Input().SetSelectedUnit(unit);
    game::AbilityUI& panel = match_->Panel();
    engine::Image& icon = *panel.statusIcons[0];
    ASSERT_TRUE(icon.Object().ActiveInHierarchy());
    Frame(30);
    const engine::UiRect text = panel.statusDescriptionText->Rect();
    // Counts the bright pixels inside the description's rect. Canvas y runs down and At's runs up,
    // hence 719 - y: canvas row 0 is capture row 719.
    const auto textPixels = [&](const Pixels& pixels) {
        int count = 0;
        for (float y = text.y; y < text.y + text.height; y += 1.0f) {
            for (float x = text.x; x < text.x + text.width; x += 1.0f) {
                count += At(pixels, static_cast<int>(x), 719 - static_cast<int>(y)).Luma() > 0.7f;
            }
        }
        return count;
    };
    // Bright pixels already there without a description, so that the panel's own look does not
    // count as text.
    const int bare = textPixels(Frame());

    const engine::UiRect rect = icon.Rect();
    PointerTo(rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f);
    // Checked before the next tick: the pointer event alone has to set the text.
    EXPECT_EQ(panel.statusDescriptionText->GetText(), "Unable to act");
    const Pixels shown = Frame();
    Keep(shown, "status-hover.png");
    EXPECT_GT(textPixels(shown), bare + 20) << "the description is drawn";

    // Moves off the icon to the upper middle of the window; the description must be emptied and
    // its pixels must go back to about the bare count.
    PointerTo(640.0f, 40.0f);
    EXPECT_EQ(panel.statusDescriptionText->GetText(), "");
    EXPECT_LT(textPixels(Frame()), bare + 5);
}

// ---------------------------------------------------------------- end screen

TEST_F(SceneryRenderTest, TheEndScreenCoversAFloatingTextOfTheFinalBlow) {
    match_->Match().EndMatch(game::UnitTeam::Yellow, game::StateManager::WinCondition::Regicide);
    // Made after the screens, like every text of the pools.
    auto& holder = rt_->Instantiate(match_->Board().statusTextTemplate);
    auto* floating = holder.GetComponent<game::StatusText>();
    ASSERT_NE(floating, nullptr);
    floating->SetText("-99", Vec3{0.0f, 0.25f, 0.0f}, false, game::StatusType::Damage, nullptr, 0,
                      true);
    // Two thirds of a second, so the victory screen is up while the text is still alive; the two
    // asserts below confirm both. Without the second one, a text that had already vanished would
    // pass the test for the wrong reason.
    const Pixels covered = Frame(40);
    Keep(covered, "end-screen.png");
    ASSERT_TRUE(match_->Screens().victoryScreen->ActiveInHierarchy());
    ASSERT_TRUE(holder.ActiveInHierarchy());
    const engine::UiRect place = floating->Label()->Rect();
    // Hides the label alone and redraws without a tick, so a pixel that differs inside its rect
    // can come from nothing but the text.
    floating->Label()->Object().SetActive(false);
    const Pixels without = Draw();
    int differ = 0;
    for (float y = place.y; y < place.y + place.height; y += 1.0f) {
        for (float x = place.x; x < place.x + place.width; x += 1.0f) {
            const int px = static_cast<int>(x);
            const int py = 719 - static_cast<int>(y);
            differ += Distance(At(covered, px, py), At(without, px, py)) > 0.02f ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0) << "the text shows through the victory panel";
}

}  // namespace
