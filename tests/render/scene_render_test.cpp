// Draws small scenes with the scene renderer alone into a hidden offscreen
// window and checks the pixels: material colours, particles, planar shadows
// and a unit's blob shadow in a real match.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/render/ParticleStyles.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Screenshot.h"
#include "engine/render/Window.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ShadowCaster.h"
#include "game/scene/OfflineMatch.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Color;
using engine::Vec3;
using engine::render::Pixels;
using engine::render::SceneRenderer;

using rendertest::At;
using rendertest::Distance;
using rendertest::kClear;
using rendertest::Rgb;
using rendertest::UseOffscreenVideo;

// A camera looking straight down at the origin, a light and nothing else.
class SceneTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;

    void SetUp() override {
        UseOffscreenVideo();
        engine::render::WindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.hidden = true;
        options.vsync = false;
        options.resizable = false;
        std::string error;
        window_ = engine::render::Window::Open(options, &error);
        ASSERT_NE(window_, nullptr) << "no offscreen GL window: " << error;
        renderer_ = std::make_unique<SceneRenderer>();
        rt_.SetScreenSize(window_->Width(), window_->Height());
        auto& camera = rt_.CreateObject("Main Camera");
        camera.AddComponent<engine::Camera>(2.0f);
        camera.GetTransform().SetPosition({0.0f, 10.0f, 0.0f});
        camera.GetTransform().SetEulerAngles({90.0f, 0.0f, 0.0f});
        light_ = &rt_.CreateObject("Directional Light");
        light_->GetTransform().SetEulerAngles({90.0f, 0.0f, 0.0f});
    }

    void TearDown() override {
        renderer_.reset();
        window_.reset();
    }

    Pixels Draw() {
        renderer_->Render(rt_, window_->Width(), window_->Height());
        Pixels pixels = engine::render::ReadFramebuffer(window_->Width(), window_->Height());
        window_->SwapBuffers();
        return pixels;
    }

    Vec3 ScreenOf(Vec3 world) const {
        return engine::FindMainCamera(rt_)->WorldToScreenPoint(world);
    }

    engine::MeshRenderer& AddBox(Vec3 at, Vec3 size, Color color) {
        auto& object = rt_.CreateObject("Box");
        object.GetTransform().SetPosition(at);
        return object.AddComponent<engine::MeshRenderer>(engine::MeshShape::Box, size, color);
    }

    engine::Runtime rt_{[] {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        return options;
    }()};
    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<SceneRenderer> renderer_;
    engine::SceneObject* light_ = nullptr;
};

// Channel ratios, which lighting keeps.
bool LooksLike(Rgb pixel, Color expected, float tolerance) {
    const float peak = std::max({expected.r, expected.g, expected.b});
    const float pixelPeak = pixel.Peak();
    return pixelPeak > 0.1f && std::abs(pixel.r / pixelPeak - expected.r / peak) < tolerance &&
           std::abs(pixel.g / pixelPeak - expected.g / peak) < tolerance &&
           std::abs(pixel.b / pixelPeak - expected.b / peak) < tolerance;
}

TEST_F(SceneTest, SaturationThenTintGiveTheDrawnColour) {
    struct Case {
        const char* name;
        float saturation;
        Color tint;
    };
    const Color base{0.8f, 0.3f, 0.2f};
    const Case cases[] = {
        {"as is", 1.0f, Color::Clear()},
        {"grey", 0.0f, Color::Clear()},
        {"half saturated", 0.5f, Color::Clear()},
        {"vivid", 2.0f, Color::Clear()},
        {"full blue tint", 1.0f, Color{0.0f, 0.0f, 1.0f, 1.0f}},
        {"half green tint", 1.0f, Color{0.0f, 0.6f, 0.0f, 0.5f}},
        // Grey first, then tinted: the other order would stay grey.
        {"grey then half red", 0.0f, Color{1.0f, 0.0f, 0.0f, 0.5f}},
    };
    // The light falls straight on the box's top face.
    auto& box = AddBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, base);
    const Vec3 top = ScreenOf({0.0f, 0.5f, 0.0f});
    for (const Case& c : cases) {
        box.GetMaterial().saturationPower = c.saturation;
        box.GetMaterial().colorTint = c.tint;
        const Pixels pixels = Draw();
        const Rgb pixel = At(pixels, top);

        const float grey = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b;
        const auto expect = [&](float channel, float tint) {
            const float saturated = std::clamp(grey + (channel - grey) * c.saturation, 0.0f, 1.0f);
            return saturated + (tint - saturated) * c.tint.a;
        };
        const Color expected{expect(base.r, c.tint.r), expect(base.g, c.tint.g),
                             expect(base.b, c.tint.b)};
        EXPECT_TRUE(LooksLike(pixel, expected, 0.07f))
            << c.name << ": drew " << pixel.r << " " << pixel.g << " " << pixel.b << ", expected "
            << expected;
        // A light straight down on an up face keeps the brightness too.
        const float peak = std::max({expected.r, expected.g, expected.b});
        EXPECT_NEAR(pixel.Peak(), std::min(1.0f, peak), 0.12f) << c.name;
    }
}

TEST_F(SceneTest, TheLightObjectsColourLightsTheScene) {
    AddBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, Color{0.7f, 0.7f, 0.7f});
    const Vec3 top = ScreenOf({0.0f, 0.5f, 0.0f});
    const Rgb white = At(Draw(), top);
    EXPECT_NEAR(white.r, white.b, 0.05f);
    auto& source = light_->AddComponent<engine::Light>(Color{1.0f, 0.2f, 0.2f});
    const Rgb red = At(Draw(), top);
    EXPECT_GT(red.r, red.b + 0.2f) << "the light's colour tints what it lights";
    EXPECT_NEAR(red.r, white.r, 0.05f);
    source.SetEnabled(false);
    EXPECT_LT(Distance(At(Draw(), top), white), 0.02f) << "a disabled light colour is white";
}

// Many solids of one shape go in one draw, at a detail that suits their size
// on screen, with the faces they hide culled. Seen from above under a light
// straight down, each must show its lit outside, mirrored or not: an inside
// face (turned down) would show at a third of the brightness at most.
TEST_F(SceneTest, SolidsOfEverySizeShowTheirLitOutsideMirroredOrNot) {
    struct Case {
        const char* name;
        engine::MeshShape shape;
        // Share of a level top face's brightness the centre shows at least.
        float share;
    };
    const Case cases[] = {
        {"sphere", engine::MeshShape::Sphere, 0.9f},
        {"cylinder", engine::MeshShape::Cylinder, 0.9f},
        {"capsule", engine::MeshShape::Capsule, 0.9f},
        {"cone", engine::MeshShape::Cone, 0.6f},
        {"box", engine::MeshShape::Box, 0.9f},
    };
    const Color colour{0.7f, 0.6f, 0.5f};
    // Side lengths from a few pixels to a third of the view (37.5 px a unit).
    const float sizes[] = {0.15f, 0.5f, 1.1f};
    AddBox({0.0f, 0.0f, 1.6f}, {0.6f, 1.0f, 0.6f}, colour);
    const float level = At(Draw(), ScreenOf({0.0f, 0.5f, 1.6f})).Peak();
    ASSERT_GT(level, 0.5f);
    for (const Case& c : cases) {
        for (const float size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " of size " + std::to_string(size));
            std::vector<engine::SceneObject*> placed;
            // Three of each side by side, the middle one mirrored.
            for (const float x : {-1.5f, 0.0f, 1.5f}) {
                auto& object = rt_.CreateObject("Solid");
                object.GetTransform().SetPosition({x, 0.0f, -0.4f});
                object.GetTransform().SetLocalScale({x == 0.0f ? -1.0f : 1.0f, 1.0f, 1.0f});
                object.AddComponent<engine::MeshRenderer>(c.shape, Vec3{size, size, size}, colour);
                placed.push_back(&object);
            }
            const Pixels pixels = Draw();
            for (const engine::SceneObject* object : placed) {
                const Vec3 top = object->GetTransform().Position() + Vec3{0.0f, 0.5f * size, 0.0f};
                EXPECT_GT(At(pixels, ScreenOf(top)).Peak(), c.share * level)
                    << "at x " << object->GetTransform().Position().x;
            }
            for (engine::SceneObject* object : placed) {
                object->SetActive(false);
            }
        }
    }
}

// Pixels where the start colour's green dominates the dark background.
struct Spot {
    int count = 0;
    float x = 0.0f;
    float y = 0.0f;
    float farthest = 0.0f;
};

Spot GreenPixels(const Pixels& pixels, Vec3 centre) {
    Spot spot;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const Rgb p = At(pixels, x, y);
            if (p.g > 0.25f && p.g > p.r + 0.1f && p.g > p.b + 0.1f) {
                ++spot.count;
                spot.x += static_cast<float>(x);
                spot.y += static_cast<float>(y);
                spot.farthest = std::max(
                    spot.farthest,
                    std::hypot(static_cast<float>(x) - centre.x, static_cast<float>(y) - centre.y));
            }
        }
    }
    if (spot.count > 0) {
        spot.x /= static_cast<float>(spot.count);
        spot.y /= static_cast<float>(spot.count);
    }
    return spot;
}

TEST_F(SceneTest, PlayingParticlesShowTheirColourAroundTheSystemUntilTheirLifeIsOver) {
    struct Case {
        const char* effect;
        double played;  // seconds before the first look
        bool lingers;   // gives off particles for as long as it emits
    };
    const Case cases[] = {
        {"fire_burst", 0.15, false},      // sparks thrown outward
        {"rage_aura", 1.0, true},         // embers rising around the feet
        {"Pending Action", 0.6, true},    // a ring growing on the ground
        {"green_smoke", 0.5, true},       // alpha-blended puffs
        {"no such effect", 0.15, false},  // the fallback still shows
    };
    const Color green{0.1f, 1.0f, 0.2f};
    // Where a unit's root stands in the game: the centre of its cell.
    const Vec3 origin{0.6f, 0.1f, -0.4f};
    const Vec3 centre = ScreenOf(origin);
    const float pixelsPerUnit = static_cast<float>(kHeight) / 4.0f;
    const Pixels empty = Draw();
    for (const Case& c : cases) {
        auto& object = rt_.CreateObject(c.effect);
        object.GetTransform().SetPosition(origin);
        auto& system = object.AddComponent<engine::ParticleSystem>(c.effect, green);
        system.Play();
        rt_.RunFor(c.played);

        const Spot shown = GreenPixels(Draw(), centre);
        EXPECT_GT(shown.count, 20) << c.effect;
        EXPECT_LT(std::hypot(shown.x - centre.x, shown.y - centre.y), 0.5f * pixelsPerUnit)
            << c.effect << ": drawn around its system";
        EXPECT_LT(shown.farthest, 1.5f * pixelsPerUnit) << c.effect;

        system.StopEmitting();
        rt_.RunFor(0.05);
        if (c.lingers) {
            EXPECT_GT(GreenPixels(Draw(), centre).count, 0)
                << c.effect << ": particles already out finish their life";
        }
        rt_.RunFor(engine::render::LongestParticleLife(c.effect) + 0.05);
        const Pixels after = Draw();
        EXPECT_EQ(GreenPixels(after, centre).count, 0) << c.effect;
        EXPECT_EQ(after.rgba, empty.rgba) << c.effect << ": nothing of it is left";
        EXPECT_TRUE(system.IsPlaying()) << "gone by its particles' life, not by a stop";
        object.Destroy();
        rt_.RunTicks(1);
    }
}

TEST_F(SceneTest, ParticlesAreWorkedOutFromTheSystemsTimeAlone) {
    auto& object = rt_.CreateObject("Effect");
    object.GetTransform().SetPosition({0.0f, 0.1f, 0.0f});
    auto& system = object.AddComponent<engine::ParticleSystem>("arcane_blast", Color::Clear());
    system.Play();
    rt_.RunFor(0.1);
    const Pixels first = Draw();
    EXPECT_GT(Distance(At(first, ScreenOf({0.0f, 0.6f, 0.0f})), kClear), 0.05f)
        << "a clear start colour draws the style's own";
    EXPECT_EQ(Draw().rgba, first.rgba) << "the same time draws the same";
    SceneRenderer other;
    other.Render(rt_, window_->Width(), window_->Height());
    EXPECT_EQ(engine::render::ReadFramebuffer(window_->Width(), window_->Height()).rgba, first.rgba)
        << "and so does another renderer";
    window_->SwapBuffers();

    const Pixels empty = [&] {
        system.Stop();
        return Draw();
    }();
    EXPECT_LT(Distance(At(empty, ScreenOf({0.0f, 0.6f, 0.0f})), kClear), 0.01f)
        << "a stopped system is not drawn";
}

// Board-like ground: nine blocks whose tops are the renderer's ground.
class ShadowTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        const float ground = renderer_->GroundHeight();
        for (int x = -1; x <= 1; ++x) {
            for (int z = -1; z <= 1; ++z) {
                AddBox({static_cast<float>(x), ground * 0.5f, static_cast<float>(z)},
                       {0.9f, ground, 0.9f}, Color{0.4f, 0.45f, 0.4f});
            }
        }
        // From behind the camera's bottom edge, towards +z, 60 degrees down.
        light_->GetTransform().SetEulerAngles({60.0f, 0.0f, 0.0f});
    }

    // A pillar standing on the ground.
    void AddPillar(float x, float z) {
        const float ground = renderer_->GroundHeight();
        AddBox({x, ground + 0.5f, z}, {0.3f, 1.0f, 0.3f}, Color{0.6f, 0.6f, 0.6f});
    }

    Vec3 Ground(float x, float z) const { return ScreenOf({x, renderer_->GroundHeight(), z}); }
};

TEST_F(ShadowTest, APillarDarkensTheGroundAlongTheLightOnce) {
    const Pixels bare = Draw();
    AddPillar(-0.1f, 0.0f);
    AddPillar(0.1f, 0.0f);
    const Pixels shadowed = Draw();

    const Rgb behind = At(shadowed, Ground(-0.2f, 0.3f));  // one pillar's shadow
    const Rgb both = At(shadowed, Ground(0.0f, 0.3f));     // where the two overlap
    const Rgb lit = At(shadowed, Ground(0.0f, -0.3f));     // the side the light comes from
    EXPECT_LT(behind.Luma(), 0.9f * lit.Luma());
    EXPECT_LT(Distance(both, behind), 0.02f) << "overlapping shadows darken once";
    EXPECT_LT(Distance(lit, At(bare, Ground(0.0f, -0.3f))), 0.01f);

    renderer_->SetPlanarShadows(false);
    const Pixels off = Draw();
    EXPECT_LT(Distance(At(off, Ground(-0.2f, 0.3f)), At(bare, Ground(-0.2f, 0.3f))), 0.01f);
}

TEST_F(ShadowTest, ShadowsStayOnTheGround) {
    // On the far row, so its shadow runs past the last block.
    AddPillar(0.0f, 1.0f);
    const Pixels pixels = Draw();
    renderer_->SetPlanarShadows(false);
    const Pixels bare = Draw();
    EXPECT_LT(At(pixels, Ground(0.0f, 1.35f)).Luma(), 0.9f * At(bare, Ground(0.0f, 1.35f)).Luma())
        << "the shadow reaches the block's far edge";
    // Past the board only the cleared background shows.
    for (const float z : {1.55f, 1.65f}) {
        EXPECT_LT(Distance(At(pixels, Ground(0.0f, z)), kClear), 0.01f) << z;
    }
}

// The offline match as the game builds it, drawn by the scene renderer alone.
class MatchShadowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseOffscreenVideo();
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

    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::unique_ptr<engine::Runtime> rt_;
    game::OfflineMatch* match_ = nullptr;
};

TEST_F(MatchShadowTest, AUnitsBlobDarkensItsCellUntilTheUnitDies) {
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : match_->Board().Registry().AllUnits()) {
        // A Pawn: the fuller bodies of Kings and Knights would hide the
        // ground near their feet.
        if (candidate != nullptr && candidate->IsAlive() && candidate->MyCell() != nullptr &&
            candidate->Unit()->Tier() == game::UnitTier::Pawn) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->Shadow(), nullptr);
    // Units make their shadows on their first frame.
    rt_->Tick();
    ASSERT_NE(unit->Shadow()->ShadowPlaneInstance(), nullptr);
    // Only the blob: no pillar shadows from it or its neighbours.
    renderer_->SetPlanarShadows(false);

    // On the cell's top face, just past the unit's feet, on the camera's side.
    const engine::Camera* camera = engine::FindMainCamera(*rt_);
    const Vec3 forward = camera->GetTransform().Forward();
    // Straight down any side will do.
    const Vec3 level{-forward.x, 0.0f, -forward.z};
    const Vec3 towardCamera = level.Magnitude() > 0.1f ? level.Normalized() : Vec3::Right();
    const Vec3 feet = unit->GetTransform().Position();
    const Vec3 sample = camera->WorldToScreenPoint(Vec3{feet.x, renderer_->GroundHeight(), feet.z} +
                                                   towardCamera * 0.25f);

    const Rgb shown = At(Draw(), sample);
    unit->InvokeUnitStartAction();
    ASSERT_TRUE(unit->Shadow()->Enabled());
    EXPECT_LT(Distance(At(Draw(), sample), shown), 0.01f) << "the caster only makes it follow";

    auto* health = unit->Object().Child(0).GetComponent<game::Health>();
    ASSERT_NE(health, nullptr);
    health->CurrentHealth = 0;
    health->StartDeathNoStagger();
    EXPECT_TRUE(unit->Shadow()->Enabled());
    const Rgb hidden = At(Draw(), sample);
    EXPECT_LT(shown.Luma(), 0.92f * hidden.Luma()) << "the blob darkens the cell";
    EXPECT_LT(Distance(shown, hidden), 0.5f) << "darker, not another colour";
    unit->Shadow()->SetEnabled(false);
    EXPECT_LT(Distance(At(Draw(), sample), hidden), 0.01f) << "hidden for good at death";
}

}  // namespace
