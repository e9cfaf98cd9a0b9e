// The main-menu tour and the skill book as the renderer draws them in the
// real game at window shapes from 21:9 to 9:16: each overlay lies exactly on
// what it stands for, the pointer beside its target, the tour's and the
// book's texts inside their rects and the window, nothing of theirs
// overlapping. Screenshots of a tour step and of the book at 1280 x 720 go to
// /work/shots/ (or $TARNHOLLOW_SHOTS_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/FrontEnd.h"
#include "engine/render/Screenshot.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "flows/FlowDriver.h"
#include "game/progression/PlayerLevel.h"
#include "game/progression/Skills.h"
#include "game/scene/OverviewTour.h"
#include "game/scene/SkillUI.h"
#include "render/RenderTestSupport.h"
#include "support/TempDir.h"

namespace {

using Drawn = engine::render::UiRenderer::DrawnWidget;
using flowtest::FlowDriver;
using game::BoardFlow;

// One pixel of tolerance for rounding, used in opposite ways: Within lets a box stick out by it,
// Overlap lets two boxes share it. Both therefore err towards passing.
constexpr float kSlack = 1.0f;

// The test parameter: one window size in pixels, which SetUp opens and CheckLayer uses as the
// outer bounds.
struct Size {
    int width;
    int height;
};

// The slack widens the outer box on all four sides. With an outer right edge at 1280, a box ending
// at 1281 still passes and one ending at 1281.5 fails.
bool Within(ImVec2 min, ImVec2 max, ImVec2 outerMin, ImVec2 outerMax) {
    return min.x >= outerMin.x - kSlack && min.y >= outerMin.y - kSlack &&
           max.x <= outerMax.x + kSlack && max.y <= outerMax.y + kSlack;
}

// Boxes overlap only when they do so on both axes by more than the slack. If a ends at x 100, a b
// starting at 99 merely touches it (99 < 99 is false), while one starting at 98.5 overlaps.
bool Overlap(ImVec2 aMin, ImVec2 aMax, ImVec2 bMin, ImVec2 bMax) {
    return aMin.x < bMax.x - kSlack && bMin.x < aMax.x - kSlack && aMin.y < bMax.y - kSlack &&
           bMin.y < aMax.y - kSlack;
}

std::string PathOf(const engine::Widget& widget) {
    return widget.Object().Path();
}

// The order of calls matters: Prepare writes a save into dir_, Launch starts the game on that same
// folder and draws it, and only then do Find and CheckLayer have a drawn list to read. Frames must
// run again after each click, since both look at what the renderer last drew and not at the live
// scene.
class SkillTourRenderTest : public ::testing::TestWithParam<Size> {
  protected:
    void SetUp() override {
        rendertest::UseOffscreenVideo();
        engine::render::FrontEndOptions options;
        // Filled by position, so the values depend on the order in which WindowOptions declares
        // its members.
        options.window = {"skills", GetParam().width, GetParam().height, false, false, true};
        options.followDisplaySettings = false;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
    }

    // Uses a runtime of its own that ends with this function, so the game started by Launch learns
    // of these values only through the saved preferences. The ASSERT inside returns from this
    // function alone, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    void Prepare(bool tourDone, int points, const std::string& skills) {
        engine::RuntimeOptions ro;
        ro.dataDir = dir_.path();
        ro.logToStderr = false;
        engine::Runtime rt(ro);
        for (const char* key :
             {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey, BoardFlow::FirstEggKey}) {
            rt.Prefs().SetInt(key, 1);
        }
        // Left unset rather than set to 0 when the tour is still to come; the tour test relies on
        // this to find the tour running after Launch.
        if (tourDone) {
            rt.Prefs().SetInt(BoardFlow::OverviewLaunchKey, 1);
        }
        rt.Prefs().SetInt(game::PlayerLevel::kLevelKey, 23);
        rt.Prefs().SetInt(game::PlayerLevel::kSkillPointsKey, points);
        // An empty argument leaves the key out altogether instead of storing an empty string.
        if (!skills.empty()) {
            rt.Prefs().SetString(game::kSavedSkillsPlayerKey, skills);
        }
        // Without a successful save Launch would start on a folder lacking these values, and later
        // checks would fail for a misleading reason.
        ASSERT_TRUE(rt.Prefs().Save());
    }

    void Launch() {
        FlowDriver::Options options;
        options.dataDir = dir_.path();
        d_ = std::make_unique<FlowDriver>(options);
        front_->PumpEvents(d_->Rt());
        d_->Rt().LoadScene(game::LoadingSceneName);
        // Gives up after 10 seconds of run time, so a scene that never loads fails here instead of
        // hanging the test.
        ASSERT_TRUE(
            d_->Rt().RunUntil([&] { return d_->Rt().SceneName() == BoardFlow::SceneName; }, 10.0));
        // RunUntil drives the runtime without the front end, so nothing has been rendered yet.
        // These frames fill the drawn list and give the menu time to settle.
        Frames(60);
    }

    // Events come before the tick so that the tick sees them, and the render follows so that it
    // shows the tick's result. Each frame advances by the fixed tick length, so the outcome
    // depends on the count and not on the machine's speed.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            front_->PumpEvents(d_->Rt());
            d_->Rt().Tick();
            front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
            front_->Present();
        }
    }

    // Saves a screenshot at one window size only; the other sizes would write to the same file
    // name.
    void Keep(const std::string& name) {
        if (GetParam().width != 1280 || GetParam().height != 720) {
            return;
        }
        const char* chosen = std::getenv("TARNHOLLOW_SHOTS_DIR");
        const std::filesystem::path dir = chosen != nullptr ? chosen : "/work/shots";
        // The error code is not looked at: if the folder can't be made, WritePng fails and reports
        // it.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // Drawn afresh and captured before Present, because a back buffer's content can't be
        // relied on after a swap. No tick runs in between, so the game stays as the test left it.
        front_->Render(d_->Rt(), engine::Clock::kTickSeconds);
        std::string error;
        EXPECT_TRUE(engine::render::WritePng(front_->Capture(), dir / name, &error)) << error;
        front_->Present();
    }

    // Matches by address in the list of the last render, so null means the widget was not drawn,
    // whatever its state in the scene.
    const Drawn* Find(const engine::Widget* widget) {
        drawn_ = front_->Ui().Drawn();
        for (const Drawn& d : drawn_) {
            if (d.widget == widget) {
                return &d;
            }
        }
        return nullptr;
    }
    // Null stands both for a path that finds no object and for an object without a widget.
    const engine::Widget* WidgetAt(const std::string& path) {
        engine::SceneObject* object = d_->Find(path);
        return object != nullptr ? object->GetComponent<engine::Widget>() : nullptr;
    }

    // Every widget drawn under root: inside the window, texts inside their
    // rects, buttons (but the listed backdrops) labelled, and no text or
    // button covered by another of root's widgets drawn after it that is
    // neither part of it nor holds it.
    void CheckLayer(const engine::SceneObject& root,
                    const std::vector<const engine::Widget*>& bare) {
        const ImVec2 corner(static_cast<float>(GetParam().width),
                            static_cast<float>(GetParam().height));
        const std::vector<Drawn> all = front_->Ui().Drawn();
        std::vector<Drawn> drawn;
        for (const Drawn& d : all) {
            // The second test lets in a widget that sits on root itself.
            if (d.widget->Object().IsDescendantOf(root) || &d.widget->Object() == &root) {
                drawn.push_back(d);
            }
        }
        // An empty list would pass every check below without looking at anything.
        ASSERT_FALSE(drawn.empty());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const Drawn& d = drawn[i];
            SCOPED_TRACE(PathOf(*d.widget));
            EXPECT_TRUE(Within(d.min, d.max, {0, 0}, corner)) << "outside the window";
            const auto* text = dynamic_cast<const engine::Text*>(d.widget);
            // Rich text tags are stripped first, so a text made of nothing but tags counts as
            // empty.
            const bool hasText = text != nullptr && !engine::StripRichText(text->GetText()).empty();
            if (hasText) {
                EXPECT_TRUE(Within(d.inkMin, d.inkMax, d.min, d.max)) << "text spills out";
            }
            const bool button = dynamic_cast<const engine::Button*>(d.widget) != nullptr;
            if (button && std::find(bare.begin(), bare.end(), d.widget) == bare.end()) {
                // A label may be nested at any depth below the button. Its ink has to fit, not its
                // rect, which may be larger than the button.
                const bool labelled = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& t) {
                    const auto* label = dynamic_cast<const engine::Text*>(t.widget);
                    return label != nullptr &&
                           t.widget->Object().IsDescendantOf(d.widget->Object()) &&
                           !engine::StripRichText(label->GetText()).empty() &&
                           Within(t.inkMin, t.inkMax, d.min, d.max);
                });
                EXPECT_TRUE(labelled) << "no label that fits the button";
            }
            // Plain images, empty texts and the listed backdrops may be covered, so they skip the
            // search below. They can still count as the covering widget for something drawn
            // earlier.
            if (!hasText &&
                !(button && std::find(bare.begin(), bare.end(), d.widget) == bare.end())) {
                continue;
            }
            // For a text only the ink matters: another widget may lie over the blank part of its
            // rect.
            const ImVec2 min = hasText ? d.inkMin : d.min;
            const ImVec2 max = hasText ? d.inkMax : d.max;
            // The list is in drawing order, so only later widgets can hide this one. They count
            // with their whole rect, even when they are texts.
            for (std::size_t j = i + 1; j < drawn.size(); ++j) {
                const engine::SceneObject& over = drawn[j].widget->Object();
                const engine::SceneObject& shown = d.widget->Object();
                // A button's own label lies on it by design, and so does a panel's content; two
                // widgets on one object belong together as well.
                if (over.IsDescendantOf(shown) || shown.IsDescendantOf(over) || &over == &shown) {
                    continue;
                }
                EXPECT_FALSE(Overlap(min, max, drawn[j].min, drawn[j].max))
                    << PathOf(*drawn[j].widget) << " covers it";
            }
        }
    }

    // Declared first and so destroyed last: the folder outlives the game and the front end that
    // were running on it.
    testsupport::TempDir dir_;
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<FlowDriver> d_;
    // The copy that Find searches and its result points into; each call to Find refills it.
    std::vector<Drawn> drawn_;
};

TEST_P(SkillTourRenderTest, TheTourOverlaysLieOnTheirPlacesWithThePointerBesideEachTarget) {
    ASSERT_NO_FATAL_FAILURE(Prepare(false, 1, ""));
    ASSERT_NO_FATAL_FAILURE(Launch());
    game::OverviewTour* tour = d_->Flow().Objects().menu.overviewTour.Get();
    ASSERT_NE(tour, nullptr);
    ASSERT_TRUE(tour->Running());
    const game::MenuScreens& menu = d_->Flow().Objects().menu;

    // Each overlay and the menu's own part under it, drawn the same.
    struct Pair {
        const engine::Widget* overlay;
        const engine::Widget* target;
    };
    const std::vector<Pair> pairs{
        {tour->overlay5, menu.battleButton.Get()},
        {tour->overlay3, WidgetAt("Currency")},
        {tour->overlay4, WidgetAt("Main Menu/Daily Wins")},
        {tour->overlay1, WidgetAt("Main Menu/Private Match")},
        {tour->overlay2, WidgetAt("Main Menu/Player Info")},
    };
    // The press that leads to each step after the first, and what it names.
    const std::vector<const engine::Widget*> presses{tour->overlay5, tour->overlay3, tour->overlay4,
                                                     tour->overlay1, tour->overlay2};
    // One entry longer than presses, as the last step names the real skill button, which has no
    // overlay. Step index 1 presses overlay5 and expects the pointer at overlay3; index 5 presses
    // overlay2 and expects it at the skill button.
    const std::vector<const engine::Widget*> targets{tour->overlay5, tour->overlay3,
                                                     tour->overlay4, tour->overlay1,
                                                     tour->overlay2, menu.skillButton.Get()};
    for (std::size_t step = 0; step < targets.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        if (step > 0) {
            // The list holds const widgets while Click takes a mutable button, hence the two
            // casts.
            ASSERT_TRUE(d_->Click(const_cast<engine::Button*>(
                dynamic_cast<const engine::Button*>(presses[step - 1]))));
            Frames(30);
        }
        if (step == 1) {
            Keep("tour-step.png");
        }
        // All five pairs are compared again at every step, so an overlay that shifts or vanishes
        // later in the tour is caught too.
        for (const Pair& pair : pairs) {
            ASSERT_NE(pair.target, nullptr);
            const Drawn* target = Find(pair.target);
            ASSERT_NE(target, nullptr) << PathOf(*pair.target) << " not drawn";
            // Copied out because the next Find refills the list that target points into.
            const ImVec2 tMin = target->min;
            const ImVec2 tMax = target->max;
            const Drawn* overlay = Find(pair.overlay);
            ASSERT_NE(overlay, nullptr) << PathOf(*pair.overlay) << " not drawn";
            EXPECT_NEAR(overlay->min.x, tMin.x, 1.0f) << PathOf(*pair.overlay);
            EXPECT_NEAR(overlay->min.y, tMin.y, 1.0f) << PathOf(*pair.overlay);
            EXPECT_NEAR(overlay->max.x, tMax.x, 1.0f) << PathOf(*pair.overlay);
            EXPECT_NEAR(overlay->max.y, tMax.y, 1.0f) << PathOf(*pair.overlay);
        }
        const Drawn* pointerDrawn = Find(tour->tutorialUi->pointer);
        ASSERT_NE(pointerDrawn, nullptr);
        const ImVec2 pMin = pointerDrawn->min;
        const ImVec2 pMax = pointerDrawn->max;
        const Drawn* target = Find(targets[step]);
        ASSERT_NE(target, nullptr);
        const ImVec2 c((pMin.x + pMax.x) * 0.5f, (pMin.y + pMax.y) * 0.5f);
        const bool onTarget = c.x > target->min.x && c.x < target->max.x && c.y > target->min.y &&
                              c.y < target->max.y;
        EXPECT_FALSE(onTarget) << "the pointer hides what it names";
        // Distance from the pointer's centre to the target's nearest edge on each axis, 0 while
        // level with it, both added up. For a target spanning x 100 to 200 and y 50 to 90, a
        // centre at (230, 110) gives 30 + 20 = 50.
        const float gap = std::max({target->min.x - c.x, c.x - target->max.x, 0.0f}) +
                          std::max({target->min.y - c.y, c.y - target->max.y, 0.0f});
        // Measured in pointer heights so that the limit scales with the window: a pointer 40
        // pixels high may be less than 80 away.
        EXPECT_LT(gap, 2.0f * (pMax.y - pMin.y)) << "the pointer is far from its target";
        for (const engine::SceneObject* panel :
             {tour->tutorialUi->mainPanel, tour->tutorialUi->secondPanel}) {
            const Drawn* p = Find(panel->GetComponent<engine::Widget>());
            ASSERT_NE(p, nullptr);
            EXPECT_FALSE(Overlap(p->min, p->max, target->min, target->max))
                << PathOf(*panel->GetComponent<engine::Widget>()) << " hides the target";
        }
        // Overlays are unlabelled stand-ins for the parts under them.
        CheckLayer(tour->Object(), {tour->overlay1, tour->overlay2, tour->overlay3, tour->overlay4,
                                    tour->overlay5});
    }
}

TEST_P(SkillTourRenderTest, TheSkillBookIsLabelledInsideTheWindowAndFreeOfOverlaps) {
    ASSERT_NO_FATAL_FAILURE(
        Prepare(true, 4,
                R"({"Skills":[{"skillType":0,"rank":4},{"skillType":1,"rank":3},)"
                R"({"skillType":2,"rank":20},{"skillType":3,"rank":5},)"
                R"({"skillType":4,"rank":2},{"skillType":5,"rank":1},)"
                R"({"skillType":6,"rank":3},{"skillType":7,"rank":4},)"
                R"({"skillType":8,"rank":5}]})"));
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(d_->Click("Main Menu/Skills"));
    Frames(30);
    game::SkillUI* screen = game::SkillUI::Find(d_->Rt());
    ASSERT_NE(screen, nullptr);
    // One icon for each of the nine skills in the save above.
    ASSERT_EQ(screen->SkillIcons().size(), 9u);
    ASSERT_TRUE(d_->Click("Skill Screen/Panel/Content/Skill Icon 3"));
    Frames(20);
    // Rank 20 occurs once in the save, at skillType 2, so this title shows that the click picked
    // the third icon and that its saved rank was read.
    EXPECT_EQ(screen->skillTitle->GetText(), "Precision \n (Rank 20)");
    Keep("skill-screen.png");
    const engine::SceneObject& root = screen->Object();
    // Both are exempt from needing a label and from being covered, as the book's content is drawn
    // over them.
    CheckLayer(root, {WidgetAt("Skill Screen/Outside"), WidgetAt("Skill Screen/Panel/Backing")});
    // CheckLayer judges only what was drawn and would not notice a missing part, so the parts that
    // must be there are looked up one by one. The casts give the list a single element type.
    for (const engine::Widget* shown :
         {static_cast<const engine::Widget*>(screen->skillTitle),
          static_cast<const engine::Widget*>(screen->skillDescription),
          static_cast<const engine::Widget*>(screen->skillPoints),
          WidgetAt("Skill Screen/Panel/add"), WidgetAt("Skill Screen/Panel/Close")}) {
        EXPECT_NE(Find(shown), nullptr) << PathOf(*shown) << " not drawn";
    }
    for (const game::SkillIcon* icon : screen->SkillIcons()) {
        EXPECT_NE(Find(icon->image), nullptr) << PathOf(*icon->button) << " has no glyph drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, SkillTourRenderTest,
                         ::testing::Values(Size{2560, 1080}, Size{1280, 720}, Size{1024, 768},
                                           Size{1000, 1000}, Size{800, 1000}, Size{720, 1280}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                             // Gives test names such as 1280x720. GoogleTest requires the suffixes
                             // to be unique and without punctuation, which digits joined by an x
                             // satisfy.
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

}  // namespace
