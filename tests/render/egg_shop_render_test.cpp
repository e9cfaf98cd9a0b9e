// The egg shop as the renderer draws it in the main menu, at 1280 x 720 and
// at narrower and taller windows: every button labelled inside its rect,
// texts inside theirs, no two buttons on one another, all of it inside the
// window and clear of the balances and the menu; then an egg breaking and its
// reveal. With TARNHOLLOW_SHOTS_DIR set the frames are written there as PNGs
// (the 1280 x 720 ones without a size in their names).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/Eggs.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/EggShop.h"
#include "render/RenderTestSupport.h"
#include "support/FixtureCatalogue.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using Drawn = engine::render::UiRenderer::DrawnWidget;

// The walk starts at the object itself, so an object counts as lying under itself. Objects are
// compared by address, not by name.
bool IsUnder(const engine::SceneObject& object, const engine::SceneObject& ancestor) {
    for (const engine::SceneObject* o = &object; o != nullptr; o = o->Parent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

// Each side may stick out by one pixel, which absorbs rounding in the layout. In a 1280 wide
// window a right edge at 1281 still passes and one at 1281.5 does not.
bool Inside(ImVec2 min, ImVec2 max, ImVec2 outerMin, ImVec2 outerMax) {
    return min.x >= outerMin.x - 1 && min.y >= outerMin.y - 1 && max.x <= outerMax.x + 1 &&
           max.y <= outerMax.y + 1;
}

// What the eye sees of a widget: a text's ink, anything else's rect.
struct Box {
    ImVec2 min;
    ImVec2 max;
};
// A text's rect is often larger than its glyphs, so two text rects may cross while nothing
// collides on screen. Taking the ink keeps Overlap from reporting those.
Box Seen(const Drawn& w) {
    if (dynamic_cast<const engine::Text*>(w.widget) != nullptr) {
        return {w.inkMin, w.inkMax};
    }
    return {w.min, w.max};
}

// Boxes must cut into one another by more than a pixel in both directions. Spans 0 to 100 and 99
// to 200 only touch, since 99 < 99 is false; with the second starting at 98 they overlap.
bool Overlap(const Drawn& da, const Drawn& db) {
    const Box a = Seen(da);
    const Box b = Seen(db);
    return a.min.x < b.max.x - 1 && b.min.x < a.max.x - 1 && a.min.y < b.max.y - 1 &&
           b.min.y < a.max.y - 1;
}

// Names are put in front while climbing, so the result reads from the root down, in the slashed
// form the tests pass to Find and Click.
std::string PathOf(const engine::Widget& widget) {
    std::string path;
    for (const engine::SceneObject* o = &widget.Object(); o != nullptr; o = o->Parent()) {
        path = path.empty() ? o->Name() : o->Name() + "/" + path;
    }
    return path;
}

// A widget a player reads or presses: a button, or a text with something in it.
bool Readable(const Drawn& w) {
    // A button counts even with no text, so an unlabelled one is still checked for its place.
    if (dynamic_cast<const engine::Button*>(w.widget) != nullptr) {
        return true;
    }
    const auto* text = dynamic_cast<const engine::Text*>(w.widget);
    // Rich text tags are stripped first: a text made of nothing but tags shows nothing and must
    // not count.
    return text != nullptr && !engine::StripRichText(text->GetText()).empty();
}

struct Size {
    int width;
    int height;
};

// SetUp opens a hidden window of the parameter's size and writes a saved game into dir_. Each test
// then launches its own FlowDriver on that same directory, so it starts from the saved state, and
// Frames ties the driver's ticks to the window.
class EggShopRenderTest : public ::testing::TestWithParam<Size> {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        engine::render::FrontEndOptions options;
        options.window.width = GetParam().width;
        options.window.height = GetParam().height;
        options.window.hidden = true;
        // Without vsync Present need not wait for a display refresh, so hundreds of frames run as
        // fast as they can be drawn.
        options.window.vsync = false;
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << error;

        // This runtime exists only to write the save. It goes out of scope with SetUp, before a
        // test's driver opens the same directory.
        engine::RuntimeOptions ro;
        ro.dataDir = dir_.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        for (const char* key :
             {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
              game::BoardFlow::OverviewLaunchKey, game::BoardFlow::FirstEggKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        // Fixing the day's eggs gives every run the same four offers; the count of five shop
        // buttons and the price paid for the egg in Holder 2 rest on it.
        rt.Prefs().SetString(game::SavedEggs::Key, R"({"EggsOfTheDay":[0,1,2,3]})");
        ASSERT_TRUE(rt.Prefs().Save());
        game::CloudSaver& store = game::CloudSaver::Of(rt);
        store.Initialize({nullptr, nullptr});
        // The first test ends on this sum: 1200 less the 200 for the egg leaves the 1000 it
        // expects.
        ASSERT_TRUE(store.SetInt("Gold", 1200));
        ASSERT_TRUE(store.SetInt("DailyEggsClaimedKey", 1));
        store.DeInit();
    }

    // One pass is one tick and one drawn frame, so counts given here are simulated time, not wall
    // time. At 60 ticks a second, 30 frames are half a second however long the drawing takes.
    void Frames(FlowDriver& d, int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d.Rt());
            d.Rt().Tick();
            front_->Render(d.Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }

    // Captures what was last rendered, so it belongs after Frames. With the variable unset it does
    // nothing, and ordinary runs write no files.
    void Keep(const std::string& name) {
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            const Size size = GetParam();
            const bool reference = size.width == 1280 && size.height == 720;
            std::filesystem::create_directories(dir);
            engine::render::WritePng(
                front_->Capture(), std::filesystem::path(dir) /
                                       (reference ? name + ".png"
                                                  : name + "-" + std::to_string(size.width) + "x" +
                                                        std::to_string(size.height) + ".png"));
        }
    }

    // Declared before front_, so it is destroyed after it and the directory outlasts the front
    // end.
    testsupport::TempDir dir_;
    std::unique_ptr<engine::render::FrontEnd> front_;
};

// The layout checks all read one snapshot of the drawn widgets, taken with an egg chosen and
// before it is bought. From the purchase on, the checks hang on ticks counted from the click, so
// changing one Frames call shifts every later one.
TEST_P(EggShopRenderTest, TheShopIsLabelledAndUncrowdedAndAnEggBreaksOnScreen) {
    FlowDriver::Options options;
    options.dataDir = dir_.path();
    FlowDriver d(options);
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    Frames(d, 60);
    // Choosing an egg brings out its break button, the fifth button counted below, so this must
    // come before the snapshot.
    ASSERT_TRUE(d.Click("Egg Shop/Holder 2/Tile"));
    Frames(d, 30);
    Keep("egg-shop");

    engine::SceneObject* shop = d.Find("Egg Shop");
    ASSERT_NE(shop, nullptr);
    const std::vector<Drawn> drawn = front_->Ui().Drawn();
    // The shop's panel and all it shows stay in the window, off the balances,
    // the day's crowns and every button and line of the menu.
    const ImVec2 corner(static_cast<float>(GetParam().width),
                        static_cast<float>(GetParam().height));
    const engine::SceneObject* balances = d.Find("Currency");
    const engine::SceneObject* menu = d.Find("Main Menu");
    ASSERT_NE(balances, nullptr);
    ASSERT_NE(menu, nullptr);
    // Not asserted: if the object is not found the pointer is null, equals no widget's address,
    // and only that one comparison drops out.
    const engine::SceneObject* crowns = d.Find("Main Menu/Daily Wins");
    int shopDrawn = 0;
    for (const Drawn& w : drawn) {
        // The panel is neither button nor text, so it is let in by identity; the shop's other
        // decorations are skipped.
        const bool ownPanel = &w.widget->Object() == shop;
        if (!IsUnder(w.widget->Object(), *shop) || (!ownPanel && !Readable(w))) {
            continue;
        }
        ++shopDrawn;
        SCOPED_TRACE(PathOf(*w.widget));
        // The whole rect must fit the window here, even for a text, while the overlap test below
        // looks at a text's ink alone.
        EXPECT_TRUE(Inside(w.min, w.max, {0.0f, 0.0f}, corner)) << "outside the window";
        for (const Drawn& other : drawn) {
            const engine::SceneObject& o = other.widget->Object();
            const bool neighbour = (IsUnder(o, *balances) && (&o == balances || Readable(other))) ||
                                   (IsUnder(o, *menu) && (Readable(other) || &o == crowns));
            if (neighbour && Overlap(w, other)) {
                ADD_FAILURE() << "lies on " << PathOf(*other.widget);
            }
        }
    }
    // Guards against an empty pass: had the shop drawn nothing, the loop above would have checked
    // nothing and failed nothing.
    EXPECT_GT(shopDrawn, 5);
    std::vector<const Drawn*> buttons;
    int shopButtons = 0;
    for (const Drawn& w : drawn) {
        if (dynamic_cast<const engine::Button*>(w.widget) != nullptr) {
            // Buttons of the whole screen are gathered, so the shop's are later compared with the
            // menu's too. The pointers stay valid because drawn is const and never grows.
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
        // One text is enough, but it must belong to the button's own subtree, have visible
        // characters and keep its ink within the button's rect. A text that merely lies over the
        // button does not count.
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
    Keep("egg-breaking");
    engine::SceneObject* egg = d.Find("Egg Reveal/Stage/Egg");
    ASSERT_NE(egg, nullptr);
    EXPECT_TRUE(egg->ActiveInHierarchy());
    // This makes 115 ticks since the click. Ten more follow for the turning check and 80 after
    // that, 205 in all, by which time the reveal has closed.
    Frames(d, 40);
    Keep("egg-reveal");
    EXPECT_TRUE(d.Shown("Egg Reveal/Stage/Reveal Items"));

    // The hatched unit's own model turns in its window, over the backdrop.
    game::EggShop* eggShop = game::EggShop::Find(d.Rt());
    ASSERT_NE(eggShop, nullptr);
    // Fatal, because the optional is dereferenced on the next lines.
    ASSERT_TRUE(eggShop->LastHatch().has_value());
    ASSERT_FALSE(eggShop->LastHatch()->asDust) << "a fresh account keeps what it hatches";
    engine::SceneObject* model = eggShop->RevealedModel();
    ASSERT_NE(model, nullptr) << "no model of the hatched unit";
    EXPECT_NE(model->Name().find(eggShop->LastHatch()->unit->Name()), std::string::npos);
    const engine::render::Pixels pixels = front_->Capture();
    const engine::CanvasMapping::Placed stand =
        engine::PlacedInWindow(*eggShop->unitStand, engine::CanvasMapping::Of(d.Rt()));
    const rendertest::Rgb backdrop{0.07f, 0.08f, 0.11f};
    int inked = 0;
    int sampled = 0;
    // Only the middle is sampled, every third pixel: the top fifth, the last 4 pixels and a
    // quarter on either side are left out. A stand from x 100 to 300 is read from 150 to just
    // under 250.
    for (float y = stand.y0 + 0.2f * (stand.y1 - stand.y0); y < stand.y1 - 4.0f; y += 3.0f) {
        for (float x = stand.x0 + 0.25f * (stand.x1 - stand.x0);
             x < stand.x1 - 0.25f * (stand.x1 - stand.x0); x += 3.0f) {
            ++sampled;
            // The stand's y grows downwards from the window's top while the pixel lookup counts
            // rows from the bottom, hence the flip.
            const rendertest::Rgb c = rendertest::At(pixels, static_cast<int>(x),
                                                     pixels.height - 1 - static_cast<int>(y));
            inked += rendertest::Distance(c, backdrop) > 0.2f ? 1 : 0;
        }
    }
    EXPECT_GT(inked, sampled / 10) << "the model's pixels are not in its window";
    // At least one sample must still be backdrop, so a window filled edge to edge with some other
    // colour does not pass as a model.
    EXPECT_LT(inked, sampled) << "the window's backdrop is not there around the model";
    // A turn about the vertical axis shows in the quaternion's y and w. Ten ticks at 40 degrees a
    // second are about 6.7 degrees, which moves the two by roughly 0.06 together, far above the
    // 0.001 asked for.
    const engine::Quat before = model->Child(1).Child(0).GetTransform().LocalRotation();
    Frames(d, 10);
    // The model must be the same object as before, or the two rotations would not belong to one
    // turn.
    ASSERT_EQ(eggShop->RevealedModel(), model);
    const engine::Quat after = model->Child(1).Child(0).GetTransform().LocalRotation();
    EXPECT_GT(std::abs(before.y - after.y) + std::abs(before.w - after.w), 1e-3f) << "not turning";
    // The reference is taken while the model lives. Once the model is destroyed the raw pointer
    // would dangle, but Get can still be asked and gives null.
    const engine::Ref<engine::SceneObject> kept = model->SelfRef();

    Frames(d, 80);
    EXPECT_FALSE(d.Shown("Egg Reveal"));
    EXPECT_EQ(eggShop->RevealedModel(), nullptr);
    EXPECT_EQ(kept.Get(), nullptr) << "the model outlives the break";
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), 1000) << "a Blue egg costs 200";
}

// Every unit of a catalogue three times the shipped one, tall items and
// all, turns inside the reveal's window.
TEST_P(EggShopRenderTest, EveryUnitOfALargerCatalogueIsRevealedInsideItsWindow) {
    FlowDriver::Options options;
    options.dataDir = dir_.path();
    options.assetsDir = dir_.path() / "catalogue";
    std::string error;
    // The catalogue has to be on disk before the driver is built with this assets directory.
    ASSERT_TRUE(
        fixture::WriteCatalogueAssets(TARNHOLLOW_SOURCE_ASSETS_DIR, options.assetsDir, 21, &error))
        << error;
    FlowDriver d(options);
    ASSERT_NO_FATAL_FAILURE(d.Launch());
    Frames(d, 60);
    game::EggShop* shop = game::EggShop::Find(d.Rt());
    ASSERT_NE(shop, nullptr);
    const std::vector<const game::Unit*>& units = game::Collection::Of(d.Rt()).AllUnits();
    ASSERT_GE(units.size(), 21u);
    const engine::Camera* camera = engine::FindMainCamera(d.Rt());
    ASSERT_NE(camera, nullptr);
    const float height = static_cast<float>(GetParam().height);
    for (const game::Unit* unit : units) {
        SCOPED_TRACE(unit->Name());
        // The model is shown directly, with no egg bought, so each unit can be looked at without
        // gold or luck.
        shop->ShowUnitModel(*unit);
        // A quarter turn at a time (40 degrees a second): the item swings
        // round with the unit. The model is placed on every tick; only the
        // transforms are looked at, so the ticks need not be drawn.
        engine::Quat turned = engine::Quat::Identity();
        // Four quarters make a full circle, so a long item is seen pointing to every side.
        for (int quarter = 0; quarter < 4; ++quarter) {
            // 135 ticks are 2.25 seconds, and at 40 degrees a second that is 90 degrees.
            for (int tick = 0; tick < 135; ++tick) {
                d.Rt().Tick();
            }
            const engine::SceneObject* holder = shop->RevealedModel();
            ASSERT_NE(holder, nullptr);
            const engine::Quat now = holder->Child(1).Child(0).GetTransform().LocalRotation();
            // A quarter turn apart: |dot| of the two is cos 45 degrees.
            const float dot =
                std::abs(now.x * turned.x + now.y * turned.y + now.z * turned.z + now.w * turned.w);
            // The first reading has only the identity to compare with, so it is skipped. The
            // absolute value is needed because a quaternion and its negative are the same
            // rotation. The 0.02 allows about 3 degrees either way, some five ticks.
            if (quarter > 0) {
                EXPECT_NEAR(dot, 0.7071f, 0.02f) << "not turning a quarter";
            }
            turned = now;
            const engine::CanvasMapping::Placed stand =
                engine::PlacedInWindow(*shop->unitStand, engine::CanvasMapping::Of(d.Rt()));
            // y grows downwards, so the search for the highest corner starts at the window's
            // bottom edge and takes the minimum. It only serves the failure message.
            float top = height;
            int outside = 0;
            // Corners are compared with the stand in window pixels, with 2 pixels to spare on each
            // side.
            rendertest::EachCorner(holder->Child(1), *camera, height, [&](engine::Vec3 p) {
                top = std::min(top, p.y);
                outside += p.x < stand.x0 - 2.0f || p.x > stand.x1 + 2.0f ||
                                   p.y < stand.y0 - 2.0f || p.y > stand.y1 + 2.0f
                               ? 1
                               : 0;
            });
            EXPECT_EQ(outside, 0) << "drawn out of the window, its top at " << top << " above "
                                  << stand.y0;
        }
    }
}

// Wide, 4:3, square and upright windows; both tests run at each, eight cases in all.
INSTANTIATE_TEST_SUITE_P(WindowSizes, EggShopRenderTest,
                         ::testing::Values(Size{1280, 720}, Size{1024, 768}, Size{1000, 1000},
                                           Size{720, 1280}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and wants them unique, so the sizes are joined by an x, as in
                             // 1280x720.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
