// The collection screen as the renderer draws it at window shapes from 21:9
// to 9:16: every button carries a label that fits it, buttons and texts stay
// in the window, no two buttons overlap, the unit models show in their grid
// cells and slots, and nothing of the grid shows outside its scroll area.
// Square and upright windows get their own arrangement, every text readable.
// Screenshots go to /tmp/collection-shots/ (or $TARNHOLLOW_SHOTS_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "game/economy/Collection.h"
#include "game/economy/Crafting.h"
#include "game/scene/CollectionLayout.h"
#include "game/scene/CollectionScreen.h"
#include "game/units/Unit.h"
#include "support/FixtureCatalogue.h"
#include "support/TempDir.h"

namespace {

using Drawn = engine::render::UiRenderer::DrawnWidget;
using flowtest::FlowDriver;
using game::CollectionScroll;

// Slack in pixels for rounded edges. Within lets a box reach this far out, and the overlap checks
// ignore boxes that share no more than this.
constexpr float kSlack = 1.0f;
// Window pixels a glyph needs to read on a square or upright window.
constexpr float kReadable = 14.0f;

// True when the inner box lies in the outer one, give or take kSlack on each side. In a window
// 1280 wide, a right edge at 1281 passes and one at 1281.5 does not.
bool Within(ImVec2 min, ImVec2 max, ImVec2 outerMin, ImVec2 outerMax) {
    return min.x >= outerMin.x - kSlack && min.y >= outerMin.y - kSlack &&
           max.x <= outerMax.x + kSlack && max.y <= outerMax.y + kSlack;
}

// An object counts as being under itself, so a text on the same object as a button is found as
// that button's label.
bool IsUnder(const engine::SceneObject& object, const engine::SceneObject& ancestor) {
    for (const engine::SceneObject* o = &object; o != nullptr; o = o->Parent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

// Walks from the widget up to the root and puts each parent's name in front, giving
// "root/panel/button". It serves to name a widget in failure messages.
std::string PathOf(const engine::Widget& widget) {
    std::string path;
    for (const engine::SceneObject* o = &widget.Object(); o != nullptr; o = o->Parent()) {
        path = path.empty() ? o->Name() : o->Name() + "/" + path;
    }
    return path;
}

struct Size {
    int width;
    int height;
};

// Opens a real window of the parameter's size and plays the game through a FlowDriver. A test
// calls Start, then Open, and only then looks at what was drawn; `catalogue_` has to be set before
// Start, which reads it.
class CollectionRenderTest : public ::testing::TestWithParam<Size> {
  protected:
    void SetUp() override {
        // Must come before the window opens, because SDL reads the driver's name from the
        // environment when its video starts. A driver already chosen there is kept.
        rendertest::UseOffscreenVideo();
        const Size size = GetParam();
        engine::render::FrontEndOptions options;
        options.window = {"collection", size.width, size.height, false, false, true};
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
    }

    // A returning player in the menu; without firstEggDone the egg shop has
    // started the first-egg guidance.
    void Start(bool firstEggDone) {
        {
            // A short-lived runtime writes the preferences into the data directory. It is
            // destroyed at the end of this block, before the driver opens the same directory, so
            // two runtimes never hold it at once.
            engine::RuntimeOptions ro;
            ro.dataDir = dir_.path();
            ro.logToStderr = false;
            engine::Runtime rt(ro);
            for (const char* key :
                 {game::BoardFlow::FirstLaunchKey, game::BoardFlow::FirstNotificationKey,
                  game::BoardFlow::OverviewLaunchKey}) {
                rt.Prefs().SetInt(key, 1);
            }
            if (firstEggDone) {
                rt.Prefs().SetInt(game::BoardFlow::FirstEggKey, 1);
            }
            // Saved explicitly and checked, since the driver's runtime learns of these keys only
            // through the files in the directory.
            ASSERT_TRUE(rt.Prefs().Save());
        }
        FlowDriver::Options flow;
        flow.dataDir = dir_.path();
        // Writes a catalogue grown to at least `catalogue_` units into the temporary directory and
        // points the driver at it, leaving the source assets as they are.
        if (catalogue_ > 0) {
            std::string error;
            flow.assetsDir = dir_.path() / "catalogue";
            ASSERT_TRUE(fixture::WriteCatalogueAssets(TARNHOLLOW_SOURCE_ASSETS_DIR, flow.assetsDir,
                                                      catalogue_, &error))
                << error;
        }
        d_ = std::make_unique<FlowDriver>(flow);
        d_->Launch();
        Frames(70);
    }

    // The driver goes first, so the runtime it runs is torn down while the window it was drawn in
    // still exists.
    void TearDown() override {
        d_.reset();
        front_.reset();
    }

    // One pass is one tick and one drawn frame, so a count is a number of ticks. The tick comes
    // before the drawing, so the last frame shows the state after the last tick.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d_->Rt());
            d_->Rt().Tick();
            front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }

    // Draws the current state once more without a tick, so taking a picture does not move the game
    // on. The file is named after the shot and the window, as in collection-1280x720.png.
    engine::render::Pixels Shot(const std::string& name) {
        front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
        // Read back before Present, because the back buffer's content is not defined once the
        // buffers are swapped.
        engine::render::Pixels pixels = front_->Capture();
        front_->Present();
        const char* chosen = std::getenv("TARNHOLLOW_SHOTS_DIR");
        const std::filesystem::path dir = chosen != nullptr ? chosen : "/tmp/collection-shots";
        std::filesystem::create_directories(dir);
        const Size size = GetParam();
        std::string error;
        EXPECT_TRUE(engine::render::WritePng(pixels,
                                             dir / (name + "-" + std::to_string(size.width) + "x" +
                                                    std::to_string(size.height) + ".png"),
                                             &error))
            << error;
        return pixels;
    }

    CollectionScroll& Open() {
        EXPECT_TRUE(d_->Click(d_->Flow().Objects().menu.collectionButton));
        Frames(40);
        CollectionScroll* scroll = CollectionScroll::Find(d_->Rt());
        // Throws where a test would assert: the fatal assertions of googletest need a function
        // returning void, and this one returns a reference. The framework reports the exception as
        // a failure.
        if (scroll == nullptr) {
            throw std::logic_error("the collection did not open");
        }
        return *scroll;
    }

    // The name must be one the collection knows, since the result of the search is dereferenced at
    // once.
    const game::Unit& Unit(const char* name) {
        return *game::Collection::Of(d_->Rt()).FindUnit(name);
    }

    // Where the renderer drew a widget last frame, or null.
    const Drawn* Find(const engine::Widget* widget) {
        // The result points into `drawn_`, which each call fills anew. Copy whatever has to
        // outlast the next call.
        drawn_ = front_->Ui().Drawn();
        for (const Drawn& d : drawn_) {
            if (d.widget == widget) {
                return &d;
            }
        }
        return nullptr;
    }

    // Checks the last drawn frame in three steps: each button and visible text against the window
    // and each text against its own box, then size and overlap of texts in the arrangements that
    // are not wide, then labels and overlap of buttons. Failures do not stop the loops, so one run
    // reports all of them.
    void CheckDrawn(const engine::SceneObject& screen) {
        const Size size = GetParam();
        const ImVec2 origin(0.0f, 0.0f);
        const ImVec2 corner(static_cast<float>(size.width), static_cast<float>(size.height));
        const std::vector<Drawn> drawn = front_->Ui().Drawn();
        std::vector<std::size_t> buttons;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const Drawn& d = drawn[i];
            // The list covers the whole frame, so widgets that belong to other screens are passed
            // over.
            if (!IsUnder(d.widget->Object(), screen)) {
                continue;
            }
            SCOPED_TRACE(PathOf(*d.widget));
            const auto* text = dynamic_cast<const engine::Text*>(d.widget);
            const bool button = dynamic_cast<const engine::Button*>(d.widget) != nullptr;
            if (button || (text != nullptr && !engine::StripRichText(text->GetText()).empty())) {
                EXPECT_TRUE(Within(d.min, d.max, origin, corner)) << "outside the window";
            }
            if (text != nullptr && !engine::StripRichText(text->GetText()).empty()) {
                // The ink box is where the glyphs fell and the other box is the widget's own, so a
                // text too long for its widget is caught even when it stays in the window.
                EXPECT_TRUE(Within(d.inkMin, d.inkMax, d.min, d.max)) << "text spills out";
            }
            if (button) {
                buttons.push_back(i);
            }
        }
        // Without buttons the loops below would have nothing to check and would pass.
        ASSERT_FALSE(buttons.empty());
        // A square or upright window has its own arrangement: every text
        // readable, and no two texts drawn over each other.
        if (game::collection_layout::ArrangementFor(static_cast<float>(size.width),
                                                    static_cast<float>(size.height))
                .shape != game::collection_layout::Shape::Wide) {
            std::vector<std::size_t> texts;
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                const auto* text = dynamic_cast<const engine::Text*>(drawn[i].widget);
                if (text != nullptr && IsUnder(text->Object(), screen) &&
                    !engine::StripRichText(text->GetText()).empty()) {
                    texts.push_back(i);
                }
            }
            for (const std::size_t t : texts) {
                const Drawn& text = drawn[t];
                SCOPED_TRACE(PathOf(*text.widget));
                EXPECT_GE(text.glyphSize, kReadable) << "too small to read";
                for (const std::size_t o : texts) {
                    const Drawn& other = drawn[o];
                    // Comparing only with later entries visits each pair once and never a text
                    // with itself. A text nested in another one may lie over it.
                    if (o <= t || IsUnder(other.widget->Object(), text.widget->Object()) ||
                        IsUnder(text.widget->Object(), other.widget->Object())) {
                        continue;
                    }
                    // Two boxes overlap when their ranges cross on both axes by more than kSlack.
                    // Ranges 10 to 50 and 49 to 90 share one pixel and pass; if the second began
                    // at 48 they would cross.
                    const bool overlap = text.inkMin.x < other.inkMax.x - kSlack &&
                                         other.inkMin.x < text.inkMax.x - kSlack &&
                                         text.inkMin.y < other.inkMax.y - kSlack &&
                                         other.inkMin.y < text.inkMax.y - kSlack;
                    EXPECT_FALSE(overlap) << "drawn over " << PathOf(*other.widget);
                }
            }
        }
        for (const std::size_t b : buttons) {
            const Drawn& button = drawn[b];
            SCOPED_TRACE(PathOf(*button.widget));
            // A label has to belong to the button, show some characters and have all its ink
            // within the button's box. A text that is merely drawn across the button does not
            // count.
            const bool labelled = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
                const auto* text = dynamic_cast<const engine::Text*>(d.widget);
                return text != nullptr && IsUnder(text->Object(), button.widget->Object()) &&
                       !engine::StripRichText(text->GetText()).empty() &&
                       Within(d.inkMin, d.inkMax, button.min, button.max);
            });
            EXPECT_TRUE(labelled) << "no visible label that fits the button";
            for (const std::size_t o : buttons) {
                if (o <= b) {
                    continue;
                }
                const Drawn& other = drawn[o];
                const bool overlap =
                    button.min.x < other.max.x - kSlack && other.min.x < button.max.x - kSlack &&
                    button.min.y < other.max.y - kSlack && other.min.y < button.max.y - kSlack;
                EXPECT_FALSE(overlap) << "overlaps " << PathOf(*other.widget);
            }
        }
    }

    testsupport::TempDir dir_;
    // Above zero: the content holds at least this many units, the shipped
    // ones and the fixture's extra ones.
    std::size_t catalogue_ = 0;
    // Outlives the driver in TearDown, which resets the two by hand.
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<FlowDriver> d_;
    std::vector<Drawn> drawn_;
};

TEST_P(CollectionRenderTest, EveryButtonIsLabelledAndNothingOverlaps) {
    // A fatal failure inside Start only returns from Start, so this wrapper is what ends the test.
    // The same holds wherever Start is called.
    ASSERT_NO_FATAL_FAILURE(Start(true));
    CollectionScroll& scroll = Open();
    const engine::SceneObject& screen = *d_->Flow().Objects().menu.collectionScreen.Get();
    Shot("collection");
    CheckDrawn(screen);
    EXPECT_NE(Find(d_->Flow().Objects().menu.collectionBackButton.Get()), nullptr);

    // A unit chosen: its abilities, the craft button and the reach preview.
    d_->Rt().Rng().InitState(3);
    // The screen takes a choice as the unit's model in the grid, not as the unit itself.
    scroll.SetSelectedUnit(scroll.GridModel(Unit("Bomber")));
    ASSERT_TRUE(d_->Click(scroll.AbilityButton(1)));
    Frames(30);
    Shot("collection-selected");
    CheckDrawn(screen);
    // Ability buttons count from 0, unlike the army slots, which count from 1.
    for (int id = 0; id < 3; ++id) {
        EXPECT_NE(Find(scroll.AbilityButton(id)), nullptr) << "ability button " << id;
    }
    EXPECT_NE(Find(scroll.CraftButton()), nullptr);
}

TEST_P(CollectionRenderTest, TheModelsShowInTheirCellsAndTheGridIsClippedByItsArea) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    CollectionScroll& scroll = Open();
    engine::ScrollArea& area = *scroll.Scroll();
    // The grid must be taller than its area, or there would be no cut row for the checks below to
    // look at.
    ASSERT_GT(area.MaxScrollOffset(), 0.0f);
    // Half a row scrolled: the top row is cut by the area's top edge.
    area.SetScrollOffset(game::collection_layout::kCellHeight * 0.4f);
    Frames(2);
    const engine::render::Pixels pixels = Shot("collection-scrolled");
    const Drawn* drawnArea = Find(&area);
    ASSERT_NE(drawnArea, nullptr);
    // Kept as copies, because the Find calls further down refill the list that `drawnArea` points
    // into.
    const ImVec2 min = drawnArea->min;
    const ImVec2 max = drawnArea->max;
    const int height = pixels.height;

    // Nothing of the grid's content is drawn reaching out of the area.
    for (const Drawn& d : front_->Ui().Drawn()) {
        if (&d.widget->Object() == &area.Object() || !IsUnder(d.widget->Object(), area.Object())) {
            continue;
        }
        // Only a widget that lies wholly above or below the area fails. One that is cut by an edge
        // belongs in the list and is clipped.
        EXPECT_TRUE(d.max.y > min.y && d.min.y < max.y) << PathOf(*d.widget) << " is listed "
                                                        << "though it lies out of the area";
    }

    // Just outside the area, above and below it, the mask's colour only:
    // no model, plinth or label leaks out.
    const auto isMask = [&](int x, int y) {
        // Drawn boxes count y downwards and the capture counts it upwards, so the row is turned
        // over: in a window 720 high, y 0 is row 719. The distance adds up all three channels, so
        // 0.06 is the total difference allowed.
        const rendertest::Rgb c = rendertest::At(pixels, x, height - 1 - y);
        const engine::Color mask = game::collection_layout::palette::Mask;
        return rendertest::Distance(c, {mask.r, mask.g, mask.b}) < 0.06f;
    };
    int leaks = 0;
    const int x0 = static_cast<int>(min.x) + 2;
    const int x1 = static_cast<int>(max.x) - 2;
    for (int x = x0; x < x1; x += 2) {
        // Samples one row just above the area and one just below it. A row that falls outside the
        // window is left out by the check on `y`.
        for (const int y : {static_cast<int>(min.y) - 3, static_cast<int>(max.y) + 2}) {
            if (y >= 0 && y < height && !isMask(x, y)) {
                ++leaks;
            }
        }
    }
    EXPECT_EQ(leaks, 0) << "pixels outside the scroll area that are not the mask";

    // Inside, the models: every grid model in view stands inside the area
    // and stands out from the plate around it, and so does every slot's.
    const auto standsOut = [&](engine::Vec3 at, const Drawn& plate) {
        // The plate's colour is taken 5 pixels in from its left edge at mid height. Its position
        // is turned over for the capture, while `at` already counts y upwards and is used as it
        // is.
        const rendertest::Rgb ground =
            rendertest::At(pixels, static_cast<int>(plate.min.x) + 5,
                           height - 1 - static_cast<int>((plate.min.y + plate.max.y) * 0.5f));
        // Takes 9 by 9 samples, 2 pixels apart, around the point. At least 5 of the 81 must differ
        // clearly from the plate, so a few stray pixels are not taken for a model.
        int differing = 0;
        for (int dy = -8; dy <= 8; dy += 2) {
            for (int dx = -8; dx <= 8; dx += 2) {
                const rendertest::Rgb c = rendertest::At(pixels, static_cast<int>(at.x) + dx,
                                                         static_cast<int>(at.y) + dy);
                differing += rendertest::Distance(c, ground) > 0.15f ? 1 : 0;
            }
        }
        return differing >= 5;
    };
    int seen = 0;
    for (const game::Unit* unit : game::Collection::Of(d_->Rt()).AllUnits()) {
        SCOPED_TRACE(unit->Name());
        const engine::SceneObject* model = scroll.GridModel(*unit);
        ASSERT_NE(model, nullptr);
        if (!model->ActiveInHierarchy()) {
            continue;
        }
        const engine::Vec3 at = scroll.ScreenPointOf(*model);
        // Turned to count downwards, to be compared with the area's box.
        const float y = static_cast<float>(height) - at.y;
        if (y < min.y + 12.0f || y > max.y - 12.0f) {
            continue;  // cut by the edge
        }
        ++seen;
        const Drawn* plate = Find(scroll.GridCellImage(*unit));
        ASSERT_NE(plate, nullptr);
        EXPECT_TRUE(standsOut(at, *plate)) << "not drawn where it stands";
        EXPECT_GE(at.x, plate->min.x);
        EXPECT_LE(at.x, plate->max.x);
    }
    // Units out of view are skipped above, so this keeps the loop from passing without having
    // looked at a model.
    EXPECT_GE(seen, 3) << "a row's worth of models in view";
    for (int slot = 1; slot <= 6; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const engine::SceneObject* model = scroll.SlotModel(slot);
        ASSERT_NE(model, nullptr);
        const Drawn* plate = Find(scroll.SlotButton(slot));
        ASSERT_NE(plate, nullptr);
        EXPECT_TRUE(standsOut(scroll.ScreenPointOf(*model), *plate)) << "its model is not shown";
    }
}

// A unit not owned yet (0/N) stands darker in its cell than an owned one,
// its name greyed, and can still be chosen so that the player reads what it
// does.
TEST_P(CollectionRenderTest, AnUnownedUnitIsDrawnDarkerThanAnOwnedOne) {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    CollectionScroll& scroll = Open();
    const engine::render::Pixels pixels = Shot("collection-owned");
    const int height = pixels.height;
    const Drawn* drawnArea = Find(scroll.Scroll());
    ASSERT_NE(drawnArea, nullptr);

    // The mean brightness of what the model adds to its plate, and how much
    // of it there is.
    struct Lit {
        double brightness = 0.0;
        int pixels = 0;
    };
    // Gives nothing for a unit whose cell is not wholly inside the area from top to bottom, since
    // a clipped model would be measured wrongly.
    const auto litOf = [&](const game::Unit& unit) -> std::optional<Lit> {
        const engine::SceneObject* model = scroll.GridModel(unit);
        const Drawn* plate = Find(scroll.GridCellImage(unit));
        if (model == nullptr || plate == nullptr || !model->ActiveInHierarchy() ||
            plate->min.y < drawnArea->min.y || plate->max.y > drawnArea->max.y) {
            return std::nullopt;
        }
        const rendertest::Rgb ground =
            rendertest::At(pixels, static_cast<int>(plate->min.x) + 5,
                           height - 1 - static_cast<int>((plate->min.y + plate->max.y) * 0.5f));
        const engine::Vec3 at = scroll.ScreenPointOf(*model);
        Lit lit;
        // Looks at each pixel in a block 33 wide and 49 high around the model's point, and counts
        // those that differ from the plate. The weights are the ones Rgb::Luma uses.
        for (int dy = -24; dy <= 24; ++dy) {
            for (int dx = -16; dx <= 16; ++dx) {
                const rendertest::Rgb c = rendertest::At(pixels, static_cast<int>(at.x) + dx,
                                                         static_cast<int>(at.y) + dy);
                if (rendertest::Distance(c, ground) > 0.15f) {
                    lit.brightness += 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                    ++lit.pixels;
                }
            }
        }
        // Avoids a division by zero. A model that does not show at all is left with brightness 0
        // and 0 pixels.
        if (lit.pixels > 0) {
            lit.brightness /= lit.pixels;
        }
        return lit;
    };
    // Reads the colour set on the label, not pixels, so the thin strokes of the glyphs do not blur
    // the comparison.
    const auto nameBrightness = [&](const game::Unit& unit) {
        const engine::Color c = scroll.NameLabel(unit)->GetColor();
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    };

    std::optional<Lit> owned;
    std::optional<Lit> unowned;
    const game::Unit* stranger = nullptr;
    const game::Unit* own = nullptr;
    for (const game::Unit* unit : game::Collection::Of(d_->Rt()).AllUnits()) {
        const bool has = game::crafting::Copies(d_->Rt(), *unit) > 0;
        // Takes the first owned and the first unowned unit that can be measured. Once a kind is
        // found, further units of it are skipped, and a unit that gives no measurement leaves its
        // place open for the next.
        if ((has ? owned : unowned).has_value()) {
            continue;
        }
        if (const auto lit = litOf(*unit)) {
            (has ? owned : unowned) = lit;
            (has ? own : stranger) = unit;
        }
    }
    ASSERT_TRUE(owned.has_value() && unowned.has_value())
        << "an owned and an unowned unit in view at the top of the grid";
    SCOPED_TRACE(own->Name() + " against " + stranger->Name());
    // A model that vanished would have brightness 0 and pass as darker, so it must also cover some
    // pixels.
    EXPECT_GE(unowned->pixels, 20) << "the unowned model still shows";
    // At an owned brightness of 0.5, for example, the unowned one has to stay under 0.35.
    EXPECT_LT(unowned->brightness, 0.7 * owned->brightness)
        << "owned " << owned->brightness << ", unowned " << unowned->brightness;
    EXPECT_LT(nameBrightness(*stranger), 0.8 * nameBrightness(*own));

    // Chosen, its name and what it does are shown.
    scroll.SetSelectedUnit(scroll.GridModel(*stranger));
    Frames(4);
    Shot("collection-unowned-selected");
    EXPECT_EQ(scroll.SelectedUnit(), scroll.GridModel(*stranger));
    ASSERT_NE(scroll.NameTxt(), nullptr);
    EXPECT_EQ(scroll.NameTxt()->GetText(), stranger->Name());
    EXPECT_FALSE(scroll.DescriptionText()->GetText().empty());
}

// Three times the shipped units: the grid keeps its cells apart in rows, the
// area scrolls to the last one, and every unit is seen whole on the way.
TEST_P(CollectionRenderTest, ALargerCatalogueFillsTheGridAndScrollsToEveryUnit) {
    // Set before Start, which writes the larger catalogue only when this is above zero.
    catalogue_ = 21;
    ASSERT_NO_FATAL_FAILURE(Start(true));
    CollectionScroll& scroll = Open();
    const engine::SceneObject& screen = *d_->Flow().Objects().menu.collectionScreen.Get();
    const std::vector<const game::Unit*>& units = game::Collection::Of(d_->Rt()).AllUnits();
    ASSERT_GE(units.size(), 21u);
    Shot("collection-catalogue");
    CheckDrawn(screen);

    // The cells: one size, none over another, and more rows than fit.
    const engine::UiRect first = scroll.GridCellRect(*units.front());
    float bottom = 0.0f;
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(units[i]->Name());
        ASSERT_NE(scroll.GridModel(*units[i]), nullptr);
        const engine::UiRect a = scroll.GridCellRect(*units[i]);
        EXPECT_FLOAT_EQ(a.width, first.width);
        EXPECT_FLOAT_EQ(a.height, first.height);
        bottom = std::max(bottom, a.y + a.height);
        // Starts after `i`, so each pair of cells is compared once.
        for (std::size_t j = i + 1; j < units.size(); ++j) {
            const engine::UiRect b = scroll.GridCellRect(*units[j]);
            const bool overlap = a.x < b.x + b.width - kSlack && b.x < a.x + a.width - kSlack &&
                                 a.y < b.y + b.height - kSlack && b.y < a.y + a.height - kSlack;
            EXPECT_FALSE(overlap) << "its cell lies over " << units[j]->Name() << "'s";
        }
    }
    engine::ScrollArea& area = *scroll.Scroll();
    ASSERT_GT(area.MaxScrollOffset(), first.height) << "more than a row is out of view";

    // Down the list a little at a time: each unit's plate and model are
    // drawn whole inside the area at some point.
    std::vector<std::string> seen;
    const engine::Camera& camera = *engine::FindMainCamera(d_->Rt());
    const auto height = static_cast<float>(GetParam().height);
    // Moves down half a cell at a time, so that a cell cut at one stop can be whole at the next.
    // The offset is held at the end: with a maximum of 2.2 cells the stops are 0, 0.5, 1, 1.5, 2
    // and 2.2, and the loop breaks after that last one.
    for (float offset = 0.0f;; offset += first.height * 0.5f) {
        area.SetScrollOffset(std::min(offset, area.MaxScrollOffset()));
        Frames(2);
        const Drawn* drawnArea = Find(&area);
        ASSERT_NE(drawnArea, nullptr);
        const ImVec2 areaMin = drawnArea->min;
        const ImVec2 areaMax = drawnArea->max;
        for (const game::Unit* unit : units) {
            const Drawn* drawnPlate = Find(scroll.GridCellImage(*unit));
            const engine::SceneObject* model = scroll.GridModel(*unit);
            // A unit is judged only at stops where its whole plate is in the area; cut or hidden
            // ones wait for another stop.
            if (drawnPlate == nullptr || !model->ActiveInHierarchy() ||
                !Within(drawnPlate->min, drawnPlate->max, areaMin, areaMax)) {
                continue;
            }
            // Find reads the frame again: keep this one's copy.
            const Drawn plateCopy = *drawnPlate;
            const Drawn* plate = &plateCopy;
            // A unit may be added at several stops. Only whether its name is present matters at
            // the end.
            seen.push_back(unit->Name());
            // The model, its tallest item included, stands on its plate and
            // under its name.
            const engine::SceneObject* nameObject = plate->widget->Object().FindChild("Name");
            // Without a child called Name, or when its text was not drawn, the check against the
            // name is left out.
            const Drawn* name =
                nameObject == nullptr ? nullptr : Find(nameObject->GetComponent<engine::Text>());
            int outside = 0;
            // Pixels count downwards here, so the smallest y is the highest point. The start value
            // lies below any window, so the first corner replaces it.
            float top = 1e9f;
            // Measures the model's second child. EachCorner takes the box corners of its active
            // meshes and those beneath it and turns y downwards, so they compare directly with the
            // plate. Corners up to 2 pixels outside are accepted.
            rendertest::EachCorner(model->Child(1), camera, height, [&](engine::Vec3 p) {
                top = std::min(top, p.y);
                outside += p.x < plate->min.x - 2.0f || p.x > plate->max.x + 2.0f ||
                                   p.y < plate->min.y - 2.0f || p.y > plate->max.y + 2.0f
                               ? 1
                               : 0;
            });
            EXPECT_EQ(outside, 0) << unit->Name() << " reaches out of its cell";
            if (name != nullptr) {
                EXPECT_GE(top, name->inkMax.y - 2.0f) << unit->Name() << " stands over its name";
            }
        }
        if (offset >= area.MaxScrollOffset()) {
            break;
        }
    }
    for (const game::Unit* unit : units) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), unit->Name()), seen.end())
            << unit->Name() << " is never seen whole";
    }

    // At the end the screen still holds together.
    scroll.ScrollToEnd();
    // The offset is compared with the end only after these frames, which give the scroll time to
    // arrive.
    Frames(60);
    EXPECT_FLOAT_EQ(area.ScrollOffset(), area.MaxScrollOffset());
    Shot("collection-catalogue-end");
    CheckDrawn(screen);
}

TEST_P(CollectionRenderTest, TheArmySlotStepPointsTheWay) {
    // Leaves the first-egg key unset, which is what lets the guidance begin.
    ASSERT_NO_FATAL_FAILURE(Start(false));
    ASSERT_TRUE(d_->Board().MenuTutorialInProgress) << "the egg shop starts the guidance";
    // The copies and the entry among the newly added units are put in place before the screen
    // opens, so it is built with the unit already owned and new.
    ASSERT_TRUE(game::CloudSaver::Of(d_->Rt()).SetInt("Warlord", 2));
    game::Collection::Of(d_->Rt()).NewlyAddedUnits().push_back(&Unit("Warlord"));
    CollectionScroll& scroll = Open();
    Frames(40);
    scroll.SetSelectedUnit(scroll.GridModel(Unit("Warlord")));
    Frames(20);
    Shot("collection-slot-tutorial");
    // Checked before the pointer is used, as a guide text that is not drawn gives null.
    ASSERT_NE(Find(scroll.GuideText()), nullptr);
    const Drawn* guide = Find(scroll.GuideText());
    EXPECT_TRUE(Within(guide->inkMin, guide->inkMax, guide->min, guide->max));
    CheckDrawn(*d_->Flow().Objects().menu.collectionScreen.Get());
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, CollectionRenderTest,
                         ::testing::Values(Size{1280, 720}, Size{2560, 1080}, Size{1024, 768},
                                           Size{1000, 1000}, Size{720, 1280}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             // Names each run after its window, such as 1280x720, in the same form
                             // as the end of its screenshots' names.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
