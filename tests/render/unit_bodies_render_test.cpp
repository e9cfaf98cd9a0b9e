// The units' builds as a player sees them: each one alone, in one colour and
// one pose, must differ in outline from every other; and the tooltip that
// names the unit under the pointer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiRenderer.h"
#include "engine/render/Window.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/GameBoard.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/UnitTooltip.h"
#include "game/units/Health.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::Color;
using engine::Vec3;
using engine::render::Pixels;
using rendertest::At;
using rendertest::Distance;
using rendertest::kClear;
using rendertest::Rgb;

// With TARNHOLLOW_SHOTS_DIR set, frames worth a look are written there.
void Keep(const Pixels& pixels, const std::string& name) {
    if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
        engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
    }
}

void EachObject(engine::SceneObject& object, const std::function<void(engine::SceneObject&)>& fn) {
    fn(object);
    for (engine::SceneObject* child : object.Children()) {
        EachObject(*child, fn);
    }
}

class UnitSilhouetteTest : public ::testing::Test {
  protected:
    static constexpr int kSide = 240;

    void SetUp() override {
        rendertest::UseOffscreenVideo();
        loaded_ = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded_.definitions, nullptr) << loaded_.error;
        engine::render::WindowOptions options;
        options.width = kSide;
        options.height = kSide;
        options.hidden = true;
        options.vsync = false;
        options.resizable = false;
        std::string error;
        window_ = engine::render::Window::Open(options, &error);
        ASSERT_NE(window_, nullptr) << "no offscreen GL window: " << error;
        renderer_ = std::make_unique<engine::render::SceneRenderer>();
        // Outlines only: no shadows thrown on a ground that is not there.
        renderer_->SetPlanarShadows(false);
        engine::Runtime& rt = *loaded_.rt;
        rt.SetScreenSize(window_->Width(), window_->Height());
        // From above and in front, as the board is seen, close enough that
        // a unit fills the frame.
        auto& camera = rt.CreateObject("Main Camera");
        camera.AddComponent<engine::Camera>(1.15f);
        camera.GetTransform().SetEulerAngles({35.0f, -45.0f, 0.0f});
        const Vec3 target{0.0f, 0.85f, 0.0f};
        camera.GetTransform().SetPosition(target - camera.GetTransform().Forward() * 10.0f);
        rt.CreateObject("Directional Light").GetTransform().SetEulerAngles({50.0f, 30.0f, 0.0f});
    }

    void TearDown() override {
        renderer_.reset();
        loaded_.rt.reset();
        window_.reset();
    }

    // The unit's figure alone: its template in the Yellow facing, every mesh
    // one grey, without the stand that all units share and the ground blob.
    std::vector<bool> Mask(const game::Unit& unit, std::string* shot) {
        engine::Runtime& rt = *loaded_.rt;
        engine::SceneObject& root = rt.Instantiate(unit.TemplateName());
        root.GetTransform().SetRotation(engine::Quat::Euler(0.0f, 90.0f, 0.0f));
        EachObject(root, [](engine::SceneObject& object) {
            const std::string& name = object.Name();
            if (name == "Base" || name == "Cylinder" || name == "Cube") {
                object.SetActive(false);
            }
            for (engine::MeshRenderer* mesh : object.GetComponents<engine::MeshRenderer>()) {
                mesh->GetMaterial().color = Color{0.7f, 0.7f, 0.7f, 1.0f};
            }
            for (engine::SpriteRenderer* sprite : object.GetComponents<engine::SpriteRenderer>()) {
                sprite->SetEnabled(false);
            }
        });
        renderer_->Render(rt, window_->Width(), window_->Height());
        const Pixels pixels = engine::render::ReadFramebuffer(window_->Width(), window_->Height());
        window_->SwapBuffers();
        root.SetActive(false);
        *shot = "silhouette-" + unit.Data().body.model + ".png";
        Keep(pixels, *shot);
        std::vector<bool> mask;
        for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) {
                mask.push_back(Distance(At(pixels, x, y), kClear) > 0.15f);
            }
        }
        return mask;
    }

    rendertest::ContentRuntime loaded_;
    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<engine::render::SceneRenderer> renderer_;
};

TEST_F(UnitSilhouetteTest, EachUnitsOutlineDiffersFromEveryOtherOnThreeTenthsOfItsPixels) {
    const auto& units = loaded_.definitions->GetContent().units;
    ASSERT_GE(units.size(), 7u);
    std::vector<std::vector<bool>> masks;
    std::vector<std::string> names;
    for (const game::UnitData& data : units) {
        const game::Unit* unit = loaded_.definitions->FindUnit(data.name);
        ASSERT_NE(unit, nullptr);
        std::string shot;
        masks.push_back(Mask(*unit, &shot));
        names.push_back(data.name);
        const auto covered = std::count(masks.back().begin(), masks.back().end(), true);
        EXPECT_GT(covered, kSide * kSide / 20) << data.name << " is (nearly) empty";
        EXPECT_LT(covered, kSide * kSide / 2) << data.name << " fills the frame";
    }
    float least = 1.0f;
    for (std::size_t a = 0; a < masks.size(); ++a) {
        for (std::size_t b = a + 1; b < masks.size(); ++b) {
            int differ = 0;
            int either = 0;
            for (std::size_t k = 0; k < masks[a].size(); ++k) {
                differ += masks[a][k] != masks[b][k] ? 1 : 0;
                either += masks[a][k] || masks[b][k] ? 1 : 0;
            }
            const float share = static_cast<float>(differ) / static_cast<float>(either);
            least = std::min(least, share);
            EXPECT_GT(share, 0.3f) << names[a] << " and " << names[b] << " look alike";
            std::printf("%s / %s: %.2f\n", names[a].c_str(), names[b].c_str(), share);
        }
    }
    std::printf("least outline difference: %.2f\n", least);
}

}  // namespace
