// The main menu, the opened settings panel and the confirmation prompt as
// the renderer draws them at window shapes from 21:9 to 9:16: every visible button carries
// a label that fits it, everything lies inside the window, texts stay inside
// their rects and no two buttons of one layer overlap. Screenshots go to
// /tmp/menu-shots/ (or $TARNHOLLOW_SHOTS_DIR) for a look by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "game/online/Elo.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/ConfirmationPrompt.h"
#include "game/presentation/DailyWins.h"
#include "game/scene/MenuLayout.h"
#include "game/scene/MenuScreens.h"
#include "game/scene/PlayerInfoMain.h"
#include "game/scene/StoreScreen.h"

namespace {

using Drawn = engine::render::UiRenderer::DrawnWidget;

// Window pixels a rect may pass an edge by: rounding of the scale.
constexpr float kSlack = 1.0f;

// Inclusive on every side, with the slack widening the outer rect: in a window 1280 wide a right
// edge at 1281 still passes and one at 1281.5 does not.
bool Within(ImVec2 min, ImVec2 max, ImVec2 outerMin, ImVec2 outerMax) {
    return min.x >= outerMin.x - kSlack && min.y >= outerMin.y - kSlack &&
           max.x <= outerMax.x + kSlack && max.y <= outerMax.y + kSlack;
}

// Here the slack narrows the test, so rects that merely touch or share a single pixel column do
// not count. With a spanning x 100 to 200, a b starting at 199 is clear of it (199 < 199 is
// false), while one starting at 198 overlaps if the y ranges meet as well.
bool Overlap(const Drawn& a, const Drawn& b) {
    return a.min.x < b.max.x - kSlack && b.min.x < a.max.x - kSlack && a.min.y < b.max.y - kSlack &&
           b.min.y < a.max.y - kSlack;
}

// An object counts as under itself, since the walk starts at the object and not at its parent. The
// checks below rely on that to treat a widget and its own parts as one thing.
bool IsUnder(const engine::SceneObject& object, const engine::SceneObject& ancestor) {
    for (const engine::SceneObject* o = &object; o != nullptr; o = o->Parent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

// Walks from the widget up to its root and puts each name in front, so the result reads from the
// root down, in the form FindPath takes, such as "Settings Panel/Sound". It only serves failure
// messages.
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

enum class Scene { MainMenu, SettingsOpen, Prompt };

// Each test gets its own runtime, window and menu for one Size. The checks and Find read the list
// of widgets drawn, so Frame has to run after the scene is arranged and before any of them.
class MenuRenderTest : public ::testing::TestWithParam<Size> {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        const Size size = GetParam();
        engine::RuntimeOptions options;
        options.logToStderr = false;
        // The runtime is told the same size as the window opened below, so the menu is built for
        // the shape it is drawn in.
        options.screenWidth = size.width;
        options.screenHeight = size.height;
        rt_ = std::make_unique<engine::Runtime>(options);
        engine::render::FrontEndOptions frontOptions;
        frontOptions.window = {"menu", size.width, size.height, false, false, true};
        std::string error;
        front_ = engine::render::FrontEnd::Open(frontOptions, &error);
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. It
        // copes, because resetting an empty pointer does nothing.
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;

        game::CloudSaver::Of(*rt_).Initialize({nullptr, nullptr});
        // A fixed name, like the fixed figures below, keeps the text widths the same on every
        // machine and every run.
        game::Elo::Of(*rt_).localUserName = [] { return std::string("Rowan Ashgrove"); };
        screens_ = game::BuildMenuScreens(*rt_);
        // Everything the menu may show at once, as a returning player sees it.
        screens_.inputBlocker.Get()->SetActive(false);
        screens_.playerInfo.Get()->Initialize();
        game::InitializeCurrency(screens_, *rt_);
        // Set after InitializeCurrency, so that these long figures are the ones drawn even if that
        // call wrote its own.
        screens_.goldText.Get()->SetText("123456");
        screens_.dustText.Get()->SetText("98765");
        screens_.dailyWins.Get()->SetCrowns(2);
        screens_.prestigeIcon.Get()->SetActive(true);
        screens_.prestigeText.Get()->SetText("12");
        screens_.skillBadge.Get()->SetActive(true);
        screens_.updateNotice.Get()->SetActive(true);
        screens_.signingInIndicator.Get()->SetActive(true);
        screens_.connectingIndicator.Get()->SetActive(true);
    }

    // The runtime must go before the window. Left to the destructor the order would be the
    // reverse, because front_ is declared after rt_ and members are destroyed last to first. The
    // handles in screens_ outlive the runtime, so nothing may resolve them after this.
    void TearDown() override {
        rt_.reset();
        front_.reset();
    }

    // Only starts an opening; Frame has to follow to let it finish. MainMenu needs no step,
    // because SetUp already leaves the menu showing. A failed assertion in here returns from Show
    // alone, and the calling test carries on.
    void Show(Scene scene) {
        if (scene == Scene::SettingsOpen) {
            ASSERT_TRUE(screens_.settingsButton.Get()->Click());
        } else if (scene == Scene::Prompt) {
            // The callback is empty because the prompt is only looked at here; no test in this
            // fixture presses its buttons.
            screens_.confirmationPrompt.Get()->Activate("Exit Tarnhollow?", "", [] {});
        }
    }

    // Runs the openings to their end, then draws one frame and keeps it.
    engine::render::Pixels Frame(const std::string& shot) {
        // The forty ticks run without drawing. Only the state after the last one is rendered, so
        // the list of drawn widgets describes the settled scene and not a panel halfway through
        // its motion.
        for (int i = 0; i < 40; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        // Captured before Present, because the content of a back buffer is not guaranteed once it
        // has been swapped.
        engine::render::Pixels pixels = front_->Capture();
        front_->Present();
        const char* chosen = std::getenv("TARNHOLLOW_SHOTS_DIR");
        const std::filesystem::path dir = chosen != nullptr ? chosen : "/tmp/menu-shots";
        std::filesystem::create_directories(dir);
        std::string error;
        // A fatal assertion cannot be used in a function that returns a value. A failed write is
        // therefore reported while the pixels still go back to the caller.
        EXPECT_TRUE(engine::render::WritePng(pixels, dir / (shot + ".png"), &error)) << error;
        return pixels;
    }

    // Goes over the drawn list three times: every widget against the window and every text against
    // its rect, then each button for a label, then each pair of buttons for overlap. The list is
    // in drawing order, so a later entry lies on top of an earlier one.
    void CheckDrawn(const char* what) {
        SCOPED_TRACE(what);
        const Size size = GetParam();
        const ImVec2 origin(0.0f, 0.0f);
        const ImVec2 corner(static_cast<float>(size.width), static_cast<float>(size.height));
        const std::vector<Drawn> drawn = front_->Ui().Drawn();
        ASSERT_FALSE(drawn.empty());

        // Positions in the list rather than pointers, because the overlap check needs to know what
        // was drawn between two buttons.
        std::vector<std::size_t> buttons;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const Drawn& d = drawn[i];
            SCOPED_TRACE(PathOf(*d.widget));
            EXPECT_TRUE(Within(d.min, d.max, origin, corner)) << "outside the window";
            if (const auto* text = dynamic_cast<const engine::Text*>(d.widget)) {
                // A text with nothing left once its markup is stripped shows no glyphs, so its ink
                // bounds are not worth checking.
                if (!engine::StripRichText(text->GetText()).empty()) {
                    EXPECT_TRUE(Within(d.inkMin, d.inkMax, d.min, d.max))
                        << "text spills out of its rect: ink " << d.inkMin.x << "," << d.inkMin.y
                        << " to " << d.inkMax.x << "," << d.inkMax.y << " in " << d.min.x << ","
                        << d.min.y << " to " << d.max.x << "," << d.max.y;
                }
            }
            if (dynamic_cast<const engine::Button*>(d.widget) != nullptr) {
                buttons.push_back(i);
            }
        }
        // Without this a scene that drew no buttons would pass both loops below without checking
        // anything.
        ASSERT_FALSE(buttons.empty());

        for (const std::size_t b : buttons) {
            const Drawn& button = drawn[b];
            SCOPED_TRACE(PathOf(*button.widget));
            // One fitting text at or below the button in the scene tree is enough, wherever it
            // stands in the list. It is the ink that has to fit the button, not the label's own
            // rect, and a button with only a picture fails.
            const bool labelled = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
                const auto* text = dynamic_cast<const engine::Text*>(d.widget);
                return text != nullptr && IsUnder(text->Object(), button.widget->Object()) &&
                       !engine::StripRichText(text->GetText()).empty() &&
                       Within(d.inkMin, d.inkMax, button.min, button.max);
            });
            EXPECT_TRUE(labelled) << "no visible label that fits the button";
        }

        // Two buttons may share pixels only when something that takes the
        // pointer, drawn between them, covers the place: they are then on
        // different layers (a panel over the menu).
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // The positions were collected in ascending order, so b is always drawn after a, and
            // each pair is looked at once.
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                const Drawn& a = drawn[buttons[i]];
                const Drawn& b = drawn[buttons[j]];
                if (!Overlap(a, b)) {
                    continue;
                }
                // The shared area of the two buttons. For a from (100,100) to (300,200) and b from
                // (250,150) to (400,260) it runs from (250,150) to (300,200).
                const ImVec2 min(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y));
                const ImVec2 max(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y));
                // The range leaves out both buttons: for positions 4 and 9 it covers 5 to 8.
                // Buttons drawn directly after one another give an empty range, so their overlap
                // always fails.
                const bool layered = std::any_of(
                    drawn.begin() + static_cast<std::ptrdiff_t>(buttons[i]) + 1,
                    drawn.begin() + static_cast<std::ptrdiff_t>(buttons[j]), [&](const Drawn& d) {
                        // A part of a, such as its label, does not make a new layer, and neither
                        // does a widget that lets the pointer through. One widget has to cover the
                        // whole shared area; two that cover half each do not add up.
                        return d.receivesPointer &&
                               !IsUnder(d.widget->Object(), a.widget->Object()) &&
                               Within(min, max, d.min, d.max);
                    });
                EXPECT_TRUE(layered) << PathOf(*a.widget) << " overlaps " << PathOf(*b.widget);
            }
        }
    }

    // No text and no button is hidden, even in part, by a widget drawn after
    // it that is neither part of it nor a layer over the whole window (a
    // dimmed backdrop): what one panel says stays readable beside another.
    void CheckTextsUncovered(const char* what) {
        // Used for the main menu only. With a panel open, whatever lies beneath it would be
        // reported as covered unless the panel filled the window.
        SCOPED_TRACE(what);
        const Size size = GetParam();
        const std::vector<Drawn> drawn = front_->Ui().Drawn();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const auto* text = dynamic_cast<const engine::Text*>(drawn[i].widget);
            const bool button = dynamic_cast<const engine::Button*>(drawn[i].widget) != nullptr;
            if (!button && (text == nullptr || engine::StripRichText(text->GetText()).empty())) {
                continue;
            }
            const engine::Widget& shown = *drawn[i].widget;
            // A text by its glyphs, a button by its whole face.
            const ImVec2 inkMin = button ? drawn[i].min : drawn[i].inkMin;
            const ImVec2 inkMax = button ? drawn[i].max : drawn[i].inkMax;
            // Only widgets later in the list can hide this one, as they are drawn over it.
            for (std::size_t j = i + 1; j < drawn.size(); ++j) {
                const Drawn& d = drawn[j];
                const engine::SceneObject& object = d.widget->Object();
                const bool wholeWindow = d.min.x <= kSlack && d.min.y <= kSlack &&
                                         d.max.x >= static_cast<float>(size.width) - kSlack &&
                                         d.max.y >= static_cast<float>(size.height) - kSlack;
                // Both directions are needed: a button's label is drawn over the button, and a
                // text belongs to the panel that holds it. Siblings are not exempt, so two
                // neighbours under one parent are still compared.
                if (wholeWindow || IsUnder(shown.Object(), object) ||
                    IsUnder(object, shown.Object())) {
                    continue;
                }
                // The same rule as Overlap, but with the ink box on one side. How transparent the
                // later widget is, or whether it takes the pointer, plays no part.
                const bool covers = inkMin.x < d.max.x - kSlack && d.min.x < inkMax.x - kSlack &&
                                    inkMin.y < d.max.y - kSlack && d.min.y < inkMax.y - kSlack;
                EXPECT_FALSE(covers) << PathOf(*d.widget) << " covers " << PathOf(shown);
            }
        }
    }

    // Gives names such as "main-menu-1280x720", so the runs for different window shapes do not
    // overwrite each other's pictures. Frame adds the extension.
    std::string Shot(const char* scene) const {
        const Size size = GetParam();
        return std::string(scene) + "-" + std::to_string(size.width) + "x" +
               std::to_string(size.height);
    }

    // Returns null when the widget was not drawn. The entry lives in a static copy of the list
    // that the next call replaces, so a result must be used up before Find is called again. A
    // plain local copy would be gone as soon as the function returned.
    const Drawn* Find(const engine::Widget* widget) const {
        static thread_local std::vector<Drawn> drawn;
        drawn = front_->Ui().Drawn();
        for (const Drawn& d : drawn) {
            if (d.widget == widget) {
                return &d;
            }
        }
        return nullptr;
    }

    std::unique_ptr<engine::Runtime> rt_;
    std::unique_ptr<engine::render::FrontEnd> front_;
    game::MenuScreens screens_;
};

TEST_P(MenuRenderTest, TheMainMenuIsLabelledInsideTheWindowAndFreeOfOverlaps) {
    const engine::render::Pixels pixels = Frame(Shot("main-menu"));
    CheckDrawn("main menu");
    CheckTextsUncovered("main menu");
    // What the list says was drawn is on the screen: the battle button's own
    // colour low in its left part, clear of its label.
    const Drawn* battle = Find(screens_.battleButton.Get());
    ASSERT_NE(battle, nullptr);
    // For a button from (100,400) to (300,480) the sampled point is x 116, y 460.
    const float x = battle->min.x + (battle->max.x - battle->min.x) * 0.08f;
    const float y = battle->min.y + (battle->max.y - battle->min.y) * 0.75f;
    // The drawn list counts y from the top of the window and At counts it from the bottom, hence
    // the flip: y 460 in a window 720 high becomes 260.
    const rendertest::Rgb seen =
        rendertest::At(pixels, engine::Vec3{x, static_cast<float>(GetParam().height) - y, 0.0f});
    const engine::Color want = game::menu_layout::palette::BattleButton;
    EXPECT_LT(rendertest::Distance(seen, {want.r, want.g, want.b}), 0.15f);
}

TEST_P(MenuRenderTest, TheOpenedSettingsPanelIsLabelledInsideTheWindowAndFreeOfOverlaps) {
    Show(Scene::SettingsOpen);
    Frame(Shot("settings"));
    CheckDrawn("settings panel");
    for (const char* control :
         {"Sound", "Music", "UI Scale", "Colour-Blind Colours", "Low Quality", "Close"}) {
        SCOPED_TRACE(control);
        // FindPath shows that the control exists in the scene, and Find below that it reached the
        // screen. A control that was built but left hidden passes the first and fails the second.
        engine::SceneObject* object = rt_->FindPath(std::string("Settings Panel/") + control);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(Find(object->GetComponent<engine::Widget>()), nullptr) << "drawn";
    }
}

TEST_P(MenuRenderTest, TheExitPromptIsLabelledInsideTheWindowAndFreeOfOverlaps) {
    Show(Scene::Prompt);
    Frame(Shot("prompt"));
    CheckDrawn("prompt");
    const game::ConfirmationPrompt& prompt = *screens_.confirmationPrompt.Get();
    const Drawn* header = Find(prompt.headerText);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(prompt.headerText->GetText(), "Exit Tarnhollow?");
    EXPECT_NE(Find(prompt.confirmButton), nullptr);
    EXPECT_NE(Find(prompt.cancelButton), nullptr);
}

TEST_P(MenuRenderTest, TheStorageNoticeAndTheCollectionPlaceholderReadWhole) {
    screens_.storageBlocker.Get()->SetActive(true);
    screens_.storageNotice.Get()->SetActive(true);
    Frame(Shot("storage-notice"));
    CheckDrawn("storage notice");
    EXPECT_NE(Find(screens_.storageNoticeText.Get()), nullptr);
    EXPECT_NE(Find(screens_.storageNoticeButton.Get()), nullptr);

    // The notice has to be put away first, or it would still be in the drawn list and be checked
    // along with the collection screen.
    screens_.storageBlocker.Get()->SetActive(false);
    screens_.storageNotice.Get()->SetActive(false);
    screens_.collectionScreen.Get()->SetActive(true);
    Frame(Shot("collection"));
    CheckDrawn("collection placeholder");
    EXPECT_NE(Find(screens_.collectionBackButton.Get()), nullptr);
}

TEST_P(MenuRenderTest, TheOpenedStoreIsLabelledInsideTheWindowAndFreeOfOverlaps) {
    game::StoreScreen* store = screens_.store.Get();
    ASSERT_NE(store, nullptr);
    store->Open();
    Frame(Shot("store"));
    CheckDrawn("store");
    // Packs count from 1, as a failure prints them, while the array counts from 0: pack 5 is
    // packButtons[4].
    for (int pack = 1; pack <= 5; ++pack) {
        EXPECT_NE(Find(store->packButtons[static_cast<std::size_t>(pack - 1)].Get()), nullptr)
            << pack;
    }
    EXPECT_NE(Find(store->statusText.Get()), nullptr);
    EXPECT_NE(Find(store->closeButton.Get()), nullptr);
}

// Every test above runs once for each shape, so five tests and ten sizes make fifty runs. The
// width to height ratio goes from about 2.37 down to 0.5625.
INSTANTIATE_TEST_SUITE_P(WindowSizes, MenuRenderTest,
                         // From the widest to the tallest, with the squarish shapes
                         // between, where neither the top row fits side by side nor
                         // is there room to stack it.
                         ::testing::Values(Size{2560, 1080}, Size{1280, 720}, Size{1152, 720},
                                           Size{1024, 768}, Size{1200, 1000}, Size{1100, 1000},
                                           Size{1000, 1000}, Size{800, 1000}, Size{900, 1200},
                                           Size{720, 1280}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             // Names the run after its window, such as "1280x720". GoogleTest
                             // accepts only letters, digits and underscores here and wants each
                             // name to be unique, so a size must not be listed twice.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
