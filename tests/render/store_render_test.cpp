// The store on a phone as the window draws it: the five packs with the
// store's prices, a purchase's answer, and the advert screen of a rewarded
// advert. With TARNHOLLOW_SHOTS_DIR set the frames are kept there as PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/economy/AdWrapper.h"
#include "game/economy/Currency.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;

// Opens a hidden window, plays the game through a driver set to the Android platform, and checks
// what the window draws for the store, a purchase and an advert. Frames ticks the driver's runtime
// and renders it, and Drew then searches the widgets listed by the latest render, so a check sees
// the state as of the last frame run. The test first writes settings into a temporary directory,
// which the driver then starts from. The steps build on each other: the gold bought in the store
// is the balance checked once the advert is up.
class StoreRenderTest : public ::testing::Test {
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
    }

    void Frames(FlowDriver& d, int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d.Rt());
            d.Rt().Tick();
            front_->Render(d.Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }
    // Compares whole strings, so a text that merely contains the wanted words does not count.
    bool Drew(const std::string& text) const {
        for (const auto& drawn : front_->Ui().Drawn()) {
            const auto* t = dynamic_cast<const engine::Text*>(drawn.widget);
            if (t != nullptr && t->GetText() == text) {
                return true;
            }
        }
        return false;
    }
    void Keep(const char* name) {
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            engine::render::WritePng(front_->Capture(), std::filesystem::path(dir) / name);
        }
    }

    std::unique_ptr<engine::render::FrontEnd> front_;
};

TEST_F(StoreRenderTest, APhoneShowsThePacksWithTheirPricesAndThenTheAdvertScreen) {
    testsupport::TempDir dir;
    {
        // This short-lived runtime exists just to write the flags to disk. Its scope closes before
        // the driver opens the same directory, so the driver launches with them already set.
        engine::RuntimeOptions ro;
        ro.dataDir = dir.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        for (const char* key :
             {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
              game::BoardFlow::OverviewLaunchKey, game::BoardFlow::FirstEggKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        ASSERT_TRUE(rt.Prefs().Save());
    }
    FlowDriver::Options options;
    options.dataDir = dir.path();
    options.platform = game::CloudSaver::Platform::Android;
    FlowDriver d(options);
    d.Launch();
    Frames(d, 90);
    ASSERT_TRUE(d.Click("Main Menu/Store Button"));
    Frames(d, 20);
    Keep("store-android.png");
    for (const char* text :
         {"Store", "200 Gold", "6000 Gold", "$0.99", "$24.99", "Choose a gold pack.", "Close"}) {
        EXPECT_TRUE(Drew(text)) << text;
    }

    ASSERT_TRUE(d.Click("Store/Store Panel/Gold 2"));
    Frames(d, 60);
    Keep("store-android-bought.png");
    EXPECT_TRUE(Drew("+550 Gold added. Thank you!"));
    // The match is on the whole text, so the thank-you line cannot stand in for the balance.
    EXPECT_TRUE(Drew("550")) << "the balance";
    ASSERT_TRUE(d.Click("Store/Store Panel/Close"));

    game::AdWrapper::Of(d.Rt()).ShowRewardedAd();
    Frames(d, 30);
    Keep("advert-android.png");
    EXPECT_TRUE(Drew("Advert"));
    // The balance is unchanged 30 frames after the advert was asked for: opening it has paid
    // nothing yet.
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 550);
}

}  // namespace
