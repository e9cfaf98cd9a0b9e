// The egg shop as the renderer draws it in the main menu at 1280 x 720: every
// button labelled inside its rect, texts inside theirs, no two buttons on one
// another; then an egg breaking and its reveal. With TARNHOLLOW_SHOTS_DIR set
// the frames are written there as PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/economy/Currency.h"
#include "game/economy/Eggs.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/EggShop.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using Drawn = engine::render::UiRenderer::DrawnWidget;

bool IsUnder(const engine::SceneObject& object, const engine::SceneObject& ancestor) {
    for (const engine::SceneObject* o = &object; o != nullptr; o = o->Parent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

bool Inside(ImVec2 min, ImVec2 max, ImVec2 outerMin, ImVec2 outerMax) {
    return min.x >= outerMin.x - 1 && min.y >= outerMin.y - 1 && max.x <= outerMax.x + 1 &&
           max.y <= outerMax.y + 1;
}

class EggShopRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << error;

        engine::RuntimeOptions ro;
        ro.dataDir = dir_.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        for (const char* key :
             {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
              game::BoardFlow::OverviewLaunchKey, game::BoardFlow::FirstEggKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        rt.Prefs().SetString(game::SavedEggs::Key, R"({"EggsOfTheDay":[0,1,2,3]})");
        ASSERT_TRUE(rt.Prefs().Save());
        game::CloudSaver& store = game::CloudSaver::Of(rt);
        store.Initialize({nullptr, nullptr});
        ASSERT_TRUE(store.SetInt("Gold", 1200));
        ASSERT_TRUE(store.SetInt("DailyEggsClaimedKey", 1));
        store.DeInit();
    }

    void Frames(FlowDriver& d, int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d.Rt());
            d.Rt().Tick();
            front_->Render(d.Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }

    void Keep(const char* name) {
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            std::filesystem::create_directories(dir);
            engine::render::WritePng(front_->Capture(), std::filesystem::path(dir) / name);
        }
    }

    testsupport::TempDir dir_;
    std::unique_ptr<engine::render::FrontEnd> front_;
};

TEST_F(EggShopRenderTest, TheShopIsLabelledAndUncrowdedAndAnEggBreaksOnScreen) {
    FlowDriver::Options options;
    options.dataDir = dir_.path();
    FlowDriver d(options);
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    Frames(d, 60);
    ASSERT_TRUE(d.Click("Egg Shop/Holder 2/Tile"));
    Frames(d, 30);
    Keep("egg-shop.png");

    engine::SceneObject* shop = d.Find("Egg Shop");
    ASSERT_NE(shop, nullptr);
    const std::vector<Drawn> drawn = front_->Ui().Drawn();
    std::vector<const Drawn*> buttons;
    int shopButtons = 0;
    for (const Drawn& w : drawn) {
        if (dynamic_cast<const engine::Button*>(w.widget) != nullptr) {
            buttons.push_back(&w);
            shopButtons += IsUnder(w.widget->Object(), *shop) ? 1 : 0;
        }
        const auto* text = dynamic_cast<const engine::Text*>(w.widget);
        if (text != nullptr && IsUnder(text->Object(), *shop) &&
            !engine::StripRichText(text->GetText()).empty()) {
            EXPECT_TRUE(Inside(w.inkMin, w.inkMax, w.min, w.max))
                << "\"" << text->GetText() << "\" spills out of its rect";
        }
    }
    // Four eggs and the chosen one's break button.
    EXPECT_EQ(shopButtons, 5);
    for (const Drawn* b : buttons) {
        if (!IsUnder(b->widget->Object(), *shop)) {
            continue;
        }
        const bool labelled = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& w) {
            const auto* text = dynamic_cast<const engine::Text*>(w.widget);
            return text != nullptr && IsUnder(text->Object(), b->widget->Object()) &&
                   !engine::StripRichText(text->GetText()).empty() &&
                   Inside(w.inkMin, w.inkMax, b->min, b->max);
        });
        EXPECT_TRUE(labelled) << b->widget->Object().Name() << " has no label that fits it";
        for (const Drawn* other : buttons) {
            if (other == b) {
                continue;
            }
            const bool overlap = b->min.x < other->max.x - 1 && other->min.x < b->max.x - 1 &&
                                 b->min.y < other->max.y - 1 && other->min.y < b->max.y - 1;
            EXPECT_FALSE(overlap) << b->widget->Object().Name() << " overlaps "
                                  << other->widget->Object().Name();
        }
    }

    ASSERT_TRUE(d.Click("Egg Shop/Holder 2/Buy"));
    // The travel, then the crack under way.
    Frames(d, 45 + 30);
    Keep("egg-breaking.png");
    engine::SceneObject* egg = d.Find("Egg Shop/Reveal/Egg");
    ASSERT_NE(egg, nullptr);
    EXPECT_TRUE(egg->ActiveInHierarchy());
    Frames(d, 40);
    Keep("egg-reveal.png");
    EXPECT_TRUE(d.Shown("Egg Shop/Reveal/Reveal Items"));
    Frames(d, 90);
    EXPECT_FALSE(d.Shown("Egg Shop/Reveal"));
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 1000) << "a Blue egg costs 200";
}

}  // namespace
