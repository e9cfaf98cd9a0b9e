// The match's reading aids drawn through the front end into a hidden
// offscreen window: health bars over every unit, a King's warning, the
// floating numbers and words, the turn's phase and the play-out caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Camera.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Runtime.h"
#include "engine/render/FrontEnd.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "game/board/GameBoard.h"
#include "game/presentation/HealthPips.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchLayout.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Health.h"
#include "game/units/StatusText.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::render::Pixels;
using Drawn = engine::render::UiRenderer::DrawnWidget;

using rendertest::Rgb;
using rendertest::UseOffscreenVideo;

// Window pixels, origin top-left, as the UI renderer reports rects.
Rgb Pixel(const Pixels& pixels, int x, int y) {
    // UI rectangles count rows from the top and the capture counts them from the bottom, so the
    // row is flipped: in a picture 720 high, y = 0 reads row 719 and y = 719 reads row 0.
    const std::uint8_t* p = pixels.At(x, pixels.height - 1 - y);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

// Pixels inside [min, max) that pass the test.
int Count(const Pixels& pixels, ImVec2 min, ImVec2 max, const std::function<bool(Rgb)>& test) {
    int n = 0;
    // Rounding the start up and the end down keeps to pixels that lie wholly inside. A span from
    // 10.4 to 14.6 visits 11, 12 and 13, so half-covered edges don't count, and an empty rectangle
    // gives 0.
    for (int y = static_cast<int>(std::ceil(min.y)); y < static_cast<int>(max.y); ++y) {
        for (int x = static_cast<int>(std::ceil(min.x)); x < static_cast<int>(max.x); ++x) {
            n += test(Pixel(pixels, x, y)) ? 1 : 0;
        }
    }
    return n;
}

// The colour's alpha plays no part. A distance equal to the tolerance already counts as different.
bool Near(Rgb p, engine::Color c, float tolerance = 0.25f) {
    return rendertest::Distance(p, Rgb{c.r, c.g, c.b}) < tolerance;
}
// Above 0.9 means a byte of at least 230 in all three channels, so blended glyph edges are left
// out.
bool White(Rgb p) {
    return p.r > 0.9f && p.g > 0.9f && p.b > 0.9f;
}
// The low limit on green matters as much as the high one on red: it keeps yellow and orange from
// passing as red.
bool Red(Rgb p) {
    return p.r > 0.55f && p.g < 0.25f && p.b < 0.25f;
}
bool Green(Rgb p) {
    return p.g > 0.7f && p.r < 0.5f && p.b < 0.5f;
}
bool Dark(Rgb p) {
    return p.Peak() < 0.12f;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at x = 100 is clear of one starting at 100.
bool Overlap(const Drawn& a, ImVec2 min, ImVec2 max) {
    return a.min.x < max.x && min.x < a.max.x && a.min.y < max.y && min.y < a.max.y;
}

// The root counts as being under itself, and a null object is under nothing.
bool Under(const engine::SceneObject* object, const engine::SceneObject* root) {
    for (; object != nullptr; object = object->Parent()) {
        if (object == root) {
            return true;
        }
    }
    return false;
}

// Loads the offline match into a hidden window and keeps the first settled picture. Tests then
// change the match, call Frame to tick and draw, and read the result two ways: from the renderer's
// list of drawn widgets and from the captured pixels inside their rectangles.
class HudRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseOffscreenVideo();
        auto loaded = rendertest::LoadContentRuntime();
        ASSERT_NE(loaded.definitions, nullptr) << loaded.error;
        rt_ = std::move(loaded.rt);
        engine::render::FrontEndOptions options;
        options.window.hidden = true;
        options.window.vsync = false;
        options.window.resizable = false;
        // The size comes from members so that a derived fixture can set another shape in its
        // constructor, which googletest runs before SetUp.
        options.window.width = width_;
        options.window.height = height_;
        std::string error;
        front_ = engine::render::FrontEnd::Open(options, &error);
        ASSERT_NE(front_, nullptr) << "no offscreen GL window: " << error;
        engine::DisplaySettings::Of(*rt_).vSync = false;
        match_ = rendertest::LoadOfflineMatch(*rt_);
        ASSERT_NE(match_, nullptr);
        // The match camera has eased into its shot.
        pixels_ = Frame(90);
    }

    void TearDown() override {
        // TearDown runs even when SetUp failed early, so the runtime may not exist yet. The saver
        // is reached through the runtime and has to be shut down before that goes.
        if (rt_) {
            game::CloudSaver::Of(*rt_).DeInit();
        }
        rt_.reset();
        front_.reset();
    }

    // Runs all the ticks but draws once, after the last, so Frame(90) shows the state 90 ticks on
    // and what happened in between is never seen. A test that must not miss a moment calls it one
    // tick at a time.
    Pixels Frame(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            front_->PumpEvents(*rt_);
            rt_->Tick();
        }
        front_->Render(*rt_, engine::Clock::kTickSeconds);
        // The picture is taken before Present, while the frame just drawn is still the current
        // one.
        Pixels pixels = front_->Capture();
        front_->Present();
        return pixels;
    }

    void Keep(const Pixels& pixels, const char* name) const {
        if (const char* dir = std::getenv("TARNHOLLOW_SHOTS_DIR")) {
            engine::render::WritePng(pixels, std::filesystem::path(dir) / name);
        }
    }

    // Returns a copy, so the rectangles stay usable after later frames but also go stale: ask
    // again after each Frame that matters. Passing null finds nothing, which lets callers hand
    // over the result of Part unchecked.
    std::optional<Drawn> DrawnOf(const engine::Widget* widget) const {
        for (const Drawn& d : front_->Ui().Drawn()) {
            if (d.widget == widget) {
                return d;
            }
        }
        return std::nullopt;
    }
    std::optional<Drawn> DrawnText(const std::string& shown) const {
        for (const Drawn& d : front_->Ui().Drawn()) {
            const auto* text = dynamic_cast<const engine::Text*>(d.widget);
            // Tags are stripped first, so the visible words are enough to find a coloured or
            // resized label.
            if (text != nullptr && engine::StripRichText(text->GetText()) == shown) {
                return d;
            }
        }
        return std::nullopt;
    }

    const game::HealthPips& Pips() const { return *match_->Screens().healthPips; }
    // Looks among the direct children of the unit's bar. Null means no bar, no child of that name,
    // or a child without an image.
    const engine::Image* Part(const game::UnitEntity& unit, const char* name) const {
        const engine::SceneObject* bar = Pips().BarObject(unit);
        if (bar == nullptr) {
            return nullptr;
        }
        for (const engine::SceneObject* child : bar->Children()) {
            if (child->Name() == name) {
                return child->GetComponent<engine::Image>();
            }
        }
        return nullptr;
    }
    // Skips empty entries and dead units and keeps the registry's order. The list is built afresh
    // on each call, so a unit that dies drops out of the next one.
    std::vector<game::UnitEntity*> Units() const {
        std::vector<game::UnitEntity*> out;
        for (game::UnitEntity* unit : match_->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->IsAlive()) {
                out.push_back(unit);
            }
        }
        return out;
    }
    game::UnitEntity* First(game::UnitTeam team, bool king) const {
        for (game::UnitEntity* unit : Units()) {
            // Comparing the two truth values lets one condition serve both ways: with king false
            // it picks the first unit that is not a King. The result is null when the side has no
            // such unit.
            if (unit->Team() == team && (unit->Unit()->Tier() == game::UnitTier::King) == king) {
                return unit;
            }
        }
        return nullptr;
    }
    // Pixels of the unit's side colour in its bar's pips.
    int TeamPixels(const Pixels& pixels, const game::UnitEntity& unit) const {
        const engine::Image* drained = Part(unit, "Drained");
        const auto d = drained != nullptr ? DrawnOf(drained) : std::nullopt;
        if (!d) {
            // A bar that was not drawn gives -1, which keeps it apart from 0, a bar that was drawn
            // without any of the side's colour.
            return -1;
        }
        const engine::Color team = game::HealthPips::TeamColor(unit);
        return Count(pixels, d->min, d->max, [&](Rgb p) { return Near(p, team); });
    }
    // Measures the same rectangle that TeamPixels counts in, so dividing the one by the other
    // gives a share of the bar.
    float PipArea(const game::UnitEntity& unit) const {
        const auto d = DrawnOf(Part(unit, "Drained"));
        return !d ? 0.0f : (d->max.x - d->min.x) * (d->max.y - d->min.y);
    }

    // Declared before the runtime and therefore destroyed after it, the same order TearDown uses.
    std::unique_ptr<engine::render::FrontEnd> front_;
    std::unique_ptr<engine::Runtime> rt_;
    // Not owned here; it must not be used once the runtime has been reset.
    game::OfflineMatch* match_ = nullptr;
    void CheckPhaseAndCaption(const char* shotName);

    // The picture taken at the end of SetUp. Later frames go into locals, so this one stays as the
    // state before a test touched anything.
    Pixels pixels_;
    // The window's shape; the upright fixture sets 9:16.
    int width_ = 1280;
    int height_ = 720;
};

// ---------------------------------------------------------------- health bars

TEST_F(HudRenderTest, EveryUnitShowsItsSidesPipsAndTheyShrinkAfterAHit) {
    Keep(pixels_, "hud-start.png");
    const auto units = Units();
    ASSERT_EQ(units.size(), 12u);
    // Filled in step with units, so full[i] is the count for units[i] before the hit.
    std::vector<int> full;
    for (const game::UnitEntity* unit : units) {
        SCOPED_TRACE(unit->Object().Path());
        const int team = TeamPixels(pixels_, *unit);
        ASSERT_GE(team, 0) << "its bar was drawn";
        // Most of the bar is the side's colour; the ticks between pips take the rest.
        EXPECT_GT(static_cast<float>(team), 0.55f * PipArea(*unit));
        full.push_back(team);
    }

    game::UnitEntity* hurt = First(game::UnitTeam::Purple, false);
    game::Health& health = *hurt->UnitHealth();
    const int max = health.MaxHealth;
    // The maximum is read beforehand and 3 is the amount used again below to work out the share
    // that should remain.
    health.ReduceHealth(3, {}, true, nullptr, false);
    const Pixels after = Frame();
    Keep(after, "hud-hit.png");
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(units[i]->Object().Path());
        const int team = TeamPixels(after, *units[i]);
        if (units[i] != hurt) {
            // Allows a twentieth plus 2 pixels, in whole numbers: a bar that counted 400 may
            // differ by 22. The bars follow units on the board, so their edges need not fall on
            // the same pixels in both frames.
            EXPECT_NEAR(team, full[i], full[i] / 20 + 2) << "untouched";
            continue;
        }
        // With a maximum of 10, a hit of 3 should leave 0.7 of the coloured pixels, and anything
        // within 0.1 of that passes.
        const float share = static_cast<float>(max - 3) / static_cast<float>(max);
        EXPECT_LT(team, full[i]);
        EXPECT_NEAR(static_cast<float>(team) / static_cast<float>(full[i]), share, 0.1f);
    }
}

TEST_F(HudRenderTest, AKingLowOnHealthIsRingedInRed) {
    game::UnitEntity* king = First(game::UnitTeam::Yellow, true);
    ASSERT_NE(king, nullptr);
    const engine::Image* ringImage = Part(*king, "Warning");
    // The ring's image exists from the start; what changes with the King's health is whether it is
    // drawn.
    ASSERT_NE(ringImage, nullptr);
    EXPECT_FALSE(DrawnOf(ringImage)) << "no warning at full health";

    game::Health& health = *king->UnitHealth();
    // The damage is worked out to leave exactly the maximum divided by the divisor, so the test
    // sits on the limit itself. If the maximum were 12 and the divisor 3, a full King would take 8
    // and keep 4.
    health.ReduceHealth(
        health.CurrentHealth - health.MaxHealth / game::HealthPips::kLowHealthDivisor, {}, true,
        nullptr, false);
    // Half a pulse on, so the ring is near its strongest in one of the frames.
    int most = 0;
    Pixels kept;
    // One frame could catch the pulse at its faintest, so six are taken four ticks apart and the
    // reddest one is judged.
    for (int i = 0; i < 6; ++i) {
        const Pixels pixels = Frame(4);
        const auto ring = DrawnOf(ringImage);
        ASSERT_TRUE(ring);
        const auto backing = DrawnOf(Part(*king, "Backing"));
        ASSERT_TRUE(backing);
        // The ring's pixels outside the bar's own frame.
        int red = 0;
        for (int y = static_cast<int>(ring->min.y); y < static_cast<int>(ring->max.y); ++y) {
            for (int x = static_cast<int>(ring->min.x); x < static_cast<int>(ring->max.x); ++x) {
                // The ring's rectangle also takes in the bar, so pixels over the backing are left
                // out and red inside the bar can't pass for the ring.
                const bool inside = x >= backing->min.x && x < backing->max.x &&
                                    y >= backing->min.y && y < backing->max.y;
                red += !inside && Red(Pixel(pixels, x, y)) ? 1 : 0;
            }
        }
        if (red > most) {
            most = red;
            kept = pixels;
        }
    }
    Keep(kept, "hud-king-low.png");
    EXPECT_GT(most, 60) << "a red ring round the King's bar";
}

// ---------------------------------------------------------------- floating texts

TEST_F(HudRenderTest, HitsAndHealsReadAsSignedNumbersAndWordsAsLargeOutlinedText) {
    // Three different units, so each text has its own bar to be measured against and no unit
    // carries two of the cases.
    game::UnitEntity* hit = First(game::UnitTeam::Purple, false);
    game::UnitEntity* healed = First(game::UnitTeam::Yellow, false);
    game::UnitEntity* stunned = First(game::UnitTeam::Purple, true);
    hit->UnitHealth()->ReduceHealth(2, {}, false, nullptr, false);
    // The unit loses 3 before it gets 2 back, so the heal has a gap to fill and can show its full
    // amount.
    healed->UnitHealth()->ReduceHealth(3, {}, true, nullptr, false);
    healed->UnitHealth()->IncreaseHealth(2, false);
    stunned->UnitHealth()->CreateStatusText("Stun", false, game::StatusType::Stun, false);
    // Shown 0.15 s later, then popped in; a hit slows the clock for a while.
    const Pixels pixels = Frame(100);
    Keep(pixels, "hud-floating-texts.png");

    // One expected text: the words, the unit it floats over, tests for the glyph and outline
    // colours, and the least height its glyphs may have.
    struct Case {
        const char* shown;
        const game::UnitEntity* unit;
        std::function<bool(Rgb)> fill;
        std::function<bool(Rgb)> ring;
        float minHeight;
    };
    // The first string begins with the true minus sign, not a hyphen. DrawnText compares exactly,
    // so a hyphen here would find nothing.
    const std::vector<Case> cases = {
        {"\u22122", hit, White, Red, 30.0f},
        {"+2", healed, Green, Dark, 30.0f},
        {"Stun", stunned,
         [](Rgb p) { return Near(p, game::GameBoard::CellCrowdControlColor(), 0.35f); }, Dark,
         16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto text = DrawnText(c.shown);
        ASSERT_TRUE(text) << "drawn";
        // The ink takes the outline in; the line of glyphs inside it counts.
        const auto* label = static_cast<const engine::Text*>(text->widget);
        // Sizes mean something only once the pop-in has finished, so a scale other than 1 stops
        // the test before the height is judged.
        ASSERT_FLOAT_EQ(engine::PoseWidget(*label).scale, 1.0f) << "settled";
        // The outline adds its width above and below, so both are taken off: ink 40 high with an
        // outline of 3 leaves 34 for the glyphs.
        const float height = text->inkMax.y - text->inkMin.y - 2.0f * label->OutlineWidth();
        EXPECT_GE(height, c.minHeight);
        EXPECT_GE(height, 16.0f);
        EXPECT_GT(Count(pixels, text->inkMin, text->inkMax, c.fill), 25) << "its own colour";
        EXPECT_GT(Count(pixels, text->inkMin, text->inkMax, c.ring), 25) << "its outline";
        // Above the unit's health bar.
        const auto bar = DrawnOf(Part(*c.unit, "Backing"));
        ASSERT_TRUE(bar);
        // Rows grow downwards here, so "above" means the text's lower edge comes no further down
        // than the bar's upper edge, give or take a pixel.
        EXPECT_LE(text->inkMax.y, bar->min.y + 1.0f);
    }
    // A hit is never drawn in a side's yellow.
    const auto hitText = DrawnText("\u22122");
    const engine::Color yellow = game::PlayerPanel::YellowSide();
    // The optional can be read without a test because the loop above has already stopped the test
    // if this text was missing. Up to four matching pixels are let through.
    EXPECT_LT(Count(pixels, hitText->inkMin, hitText->inkMax,
                    [&](Rgb p) { return Near(p, yellow, 0.3f); }),
              5);
}

// ---------------------------------------------------------------- phase and caption

// A text's ink lies on the canvas and covers no drawn widget outside its own
// display; the health bars and floating texts follow units and may pass under.
void ExpectApart(const std::vector<Drawn>& drawn, const Drawn& text, const engine::SceneObject& own,
                 int width, int height) {
    EXPECT_GE(text.inkMin.x, 0.0f);
    EXPECT_GE(text.inkMin.y, 0.0f);
    EXPECT_LE(text.inkMax.x, static_cast<float>(width));
    EXPECT_LE(text.inkMax.y, static_cast<float>(height));
    // Ink with no width could meet the four limits above while showing nothing, so some width is
    // demanded.
    EXPECT_GT(text.inkMax.x - text.inkMin.x, 0.0f);
    for (const Drawn& other : drawn) {
        const engine::SceneObject* object = &other.widget->Object();
        // The text lies under its own display, so without this skip it would be reported as
        // covering itself. The caller must therefore pass an object that contains the text.
        if (Under(object, &own) || object->GetComponentInParent<game::HealthPips>() != nullptr ||
            object->GetComponentInParent<game::StatusText>() != nullptr) {
            continue;
        }
        // Sets the other widget's whole rectangle against the text's ink alone, so empty space in
        // the text's box may lie over a neighbour.
        EXPECT_FALSE(Overlap(other, text.inkMin, text.inkMax)) << object->Path();
    }
}

// The phase labels while planning, the caption while the pair plays, both
// readable and apart from the rest of the HUD; the caption hides none of
// the units on the board.
void HudRenderTest::CheckPhaseAndCaption(const char* shotName) {
    // Shared by the wide and the upright test, with the limits taken from the captured picture. A
    // fatal failure in here leaves this function but not its caller, so it should stay the last
    // thing a test does.
    const game::MatchScreens& screens = match_->Screens();
    const engine::SceneObject& phase = screens.turnPhase->Object();
    const int w = pixels_.width;
    const int h = pixels_.height;
    // The counter's label carries the count: nothing planned of one action.
    for (const char* label : {"Turn 1", "Plan your actions 0/1"}) {
        SCOPED_TRACE(label);
        const auto text = DrawnText(label);
        ASSERT_TRUE(text);
        EXPECT_GE(text->inkMax.y - text->inkMin.y, 16.0f);
        ExpectApart(front_->Ui().Drawn(), *text, phase, w, h);
    }
    // The ellipsis is a single character; three dots would never match, and this check would then
    // pass for the wrong reason.
    EXPECT_FALSE(DrawnText("Resolving\u2026"));

    // The player passes; the computer's one action plays out.
    ASSERT_TRUE(screens.localPanel->PassTurnButton()->Click());
    std::optional<Drawn> caption;
    std::string line;
    bool resolving = false;
    Pixels shot;
    // Draws after every tick and stops at the first frame with a caption, so a short one can't
    // slip by. The limit of 600 ticks turns a caption that never comes into a failure instead of a
    // hang.
    for (int i = 0; i < 600 && !caption; ++i) {
        shot = Frame();
        // Once seen it stays true, because the label may show before the caption does and the loop
        // looks at both.
        resolving = resolving || DrawnText("Resolving\u2026").has_value();
        caption = DrawnOf(screens.turnPhase->captionLines[0]);
    }
    ASSERT_TRUE(caption) << "a caption while the pair plays";
    EXPECT_TRUE(resolving);
    // The line is read at first sight, before the wait below, and the wording checks further down
    // use this copy.
    line = engine::StripRichText(screens.turnPhase->captionLines[0]->GetText());
    // Let the panels finish sliding away, then look again.
    shot = Frame(30);
    Keep(shot, shotName);
    // The rectangle found earlier is 30 ticks old by now, so the caption is looked up again to
    // match the new picture.
    caption = DrawnOf(screens.turnPhase->captionLines[0]);
    ASSERT_TRUE(caption);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with the side that is playing.
    EXPECT_EQ(line.rfind("Purple ", 0), 0u) << line;
    EXPECT_NE(line.find(" \u2014 "), std::string::npos) << line;
    EXPECT_GE(caption->inkMax.y - caption->inkMin.y, 16.0f);
    EXPECT_GT(Count(shot, caption->inkMin, caption->inkMax, White), 30) << "legible";
    const std::vector<Drawn> drawn = front_->Ui().Drawn();
    const engine::SceneObject& captionBox = *screens.turnPhase->caption;
    // The caption's box is passed as its own display; otherwise the background behind the words
    // would count as something covered.
    ExpectApart(drawn, *caption, captionBox, w, h);
    // For the units the whole background counts, not just the ink, since the box hides whatever is
    // behind it.
    const std::optional<Drawn> box = DrawnOf(captionBox.GetComponent<engine::Image>());
    ASSERT_TRUE(box);
    const engine::Camera& camera = *engine::FindMainCamera(*rt_);
    for (const game::UnitEntity* unit : match_->Board().Registry().AllUnits()) {
        if (unit == nullptr || !unit->IsAlive()) {
            continue;
        }
        SCOPED_TRACE(unit->Unit()->Name());
        // The unit's feet and its body, where a player looks for it.
        for (const float up : {0.1f, 0.5f}) {
            const engine::Vec3 p =
                camera.WorldToScreenPoint(unit->GetTransform().Position() + engine::Vec3{0, up, 0});
            // The camera measures height from the bottom of the window and the box from the top:
            // in a window 720 high, a point at 500 becomes 220.
            const float y = static_cast<float>(h) - p.y;
            // Unlike Overlap, a point exactly on the box's edge counts as hidden.
            EXPECT_FALSE(p.x >= box->min.x && p.x <= box->max.x && y >= box->min.y &&
                         y <= box->max.y)
                << "the caption hides the unit";
        }
    }
    // Checked first because the next line reads the optional without a test of its own.
    ASSERT_TRUE(DrawnText("Resolving\u2026"));
    ExpectApart(front_->Ui().Drawn(), *DrawnText("Resolving\u2026"), phase, w, h);

    // Planning opens again on the next turn, the caption gone.
    bool planning = false;
    for (int i = 0; i < 900 && !planning; ++i) {
        Frame();
        // Both labels must be in the same frame, so a turn number that changes ahead of the
        // counter does not end the wait. The counter now allows two actions where the first turn
        // allowed one.
        planning =
            DrawnText("Turn 2").has_value() && DrawnText("Plan your actions 0/2").has_value();
    }
    EXPECT_TRUE(planning);
    EXPECT_FALSE(DrawnOf(screens.turnPhase->captionLines[0]));
}

TEST_F(HudRenderTest, ThePhaseAndThePlayingPairAreLabelledAtTheRightMoments) {
    CheckPhaseAndCaption("hud-caption.png");
}

// Runs the same checks in a 720 by 1280 window, where the HUD has much less width to keep its
// parts from touching.
class UprightHudRenderTest : public HudRenderTest {
  protected:
    // The size has to be set in the constructor: the base SetUp opens the window from these
    // members, and a change made after it would have no effect.
    UprightHudRenderTest() {
        width_ = 720;
        height_ = 1280;
    }
};

TEST_F(UprightHudRenderTest, ThePhaseAndThePlayingPairAreLabelledAtTheRightMoments) {
    // A file name of its own keeps this picture from overwriting the wide window's.
    CheckPhaseAndCaption("hud-caption-upright.png");
}

TEST_F(HudRenderTest, TheChosenAbilitysTooltipNamesItAndItsCooldownApartFromTheRest) {
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : Units()) {
        // The count must match exactly, so the choice does not hang on a unit's name. The loop
        // takes the first match and the check after it reports when none exists.
        if (candidate->Team() == game::UnitTeam::Yellow &&
            candidate->Abilities().size() == game::AbilityUI::kAbilityButtons + 1) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr);
    // The unit is selected first because the hot key call is given only an index, not whose
    // ability it means.
    match_->Input().SetSelectedUnit(unit);
    match_->Input().HotKeyAbility(1);
    const Pixels pixels = Frame(30);
    Keep(pixels, "hud-selected.png");

    const game::AbilityUI& panel = match_->Panel();
    // The same index as the hot key above. Both must number abilities alike, or the name and
    // cooldown expected here belong to another ability.
    const game::AbilityEntity& chosen = *unit->Abilities()[1];
    ASSERT_NE(chosen.Ability(), nullptr);
    // The expected cooldown line is built by the game's own function from the ability's two
    // values, so rewording that line does not break the test.
    const std::vector<std::pair<const engine::Text*, std::string>> lines = {
        {panel.abilityNameText, chosen.Ability()->Data().name},
        {panel.abilityCooldownText,
         game::CooldownLine(chosen.BaseCoolDown(), chosen.CurrentCooldown())},
    };
    for (const auto& [text, shown] : lines) {
        SCOPED_TRACE(shown);
        ASSERT_NE(text, nullptr);
        // Compares the raw text, so a tag added to either line fails here even when the visible
        // words are unchanged.
        EXPECT_EQ(text->GetText(), shown);
        const auto drawn = DrawnOf(text);
        ASSERT_TRUE(drawn);
        // Its own line inside the box, clear of everything but the box.
        EXPECT_LE(drawn->inkMax.x, drawn->max.x + 1.0f) << "fits its line";
        // The description box counts as the lines' own display, so the two lines may lie on it and
        // near one another without being reported.
        ExpectApart(front_->Ui().Drawn(), *drawn, *panel.description, pixels.width, pixels.height);
        // Judges brightness rather than white, so a tinted line still passes as long as more than
        // 15 of its pixels are light.
        EXPECT_GT(
            Count(pixels, drawn->inkMin, drawn->inkMax, [](Rgb p) { return p.Luma() > 0.5f; }), 15)
            << "legible";
    }
}

}  // namespace
