/*
 * Checks where rectangles laid out on a 1280 by 720 canvas land in windows of other sizes and
 * shapes. A test builds a CanvasMapping from window width, height and UI factor, takes Anchors
 * either from a bare rectangle through Nest or from a scene object through Of, and passes
 * rectangle and anchors to Map. Map returns the edges in window pixels and the unit, which is the
 * pixels per canvas unit after any shrinking. The last two tests build real objects in a Runtime,
 * because the narrow move and the request for room are set on components.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/CanvasRoom.h"
#include "engine/ui/Image.h"

namespace {

using engine::CanvasMapping;
using engine::UiRect;

// Nesting into default Anchors treats the rectangle as having no parent, so its placement follows
// from its own position alone.
CanvasMapping::Anchors Alone(const UiRect& rect) {
    return CanvasMapping::Nest({}, rect);
}

TEST(CanvasMapping, TheReferenceWindowShowsTheCanvasAsItIs) {
    const CanvasMapping mapping(1280.0f, 720.0f, 1.0f);
    const UiRect rects[] = {
        {16, 16, 112, 44}, {976, 16, 288, 64}, {560, 478, 160, 56}, {0, 0, 1280, 720}};
    for (const UiRect& r : rects) {
        SCOPED_TRACE(r.x);
        const auto placed = mapping.Map(r, Alone(r));
        EXPECT_FLOAT_EQ(placed.x0, r.x);
        EXPECT_FLOAT_EQ(placed.y0, r.y);
        EXPECT_FLOAT_EQ(placed.x1, r.x + r.width);
        EXPECT_FLOAT_EQ(placed.y1, r.y + r.height);
        EXPECT_FLOAT_EQ(placed.unit, 1.0f);
    }
}

TEST(CanvasMapping, ScalesByTheShorterSideAndKeepsCornerPanelsInTheirCorners) {
    // The expected scale is the window's shorter side over 720, times the UI factor: 2560 by 1080
    // gives 1080 / 720 = 1.5, and 720 by 1280 gives 1. A factor of 0.1 is raised to 0.75, and NaN
    // counts as 1.
    const struct {
        const char* name;
        float width;
        float height;
        float ui;
        float scale;
    } cases[] = {{"wide", 2560, 1080, 1.0f, 1.5f},
                 {"upright", 720, 1280, 1.0f, 1.0f},
                 {"squarer", 1024, 768, 1.0f, 768.0f / 720.0f},
                 {"large ui", 1280, 720, 1.5f, 1.5f},
                 {"ui below its range", 1280, 720, 0.1f, 0.75f},
                 {"ui not a number", 1280, 720, std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    // Both panels keep 16 units to their canvas edges: 976 + 288 = 1264 of 1280, and 640 + 64 =
    // 704 of 720.
    const UiRect topRight{976, 16, 288, 64};
    const UiRect bottomLeft{16, 640, 288, 64};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasMapping mapping(c.width, c.height, c.ui);
        EXPECT_FLOAT_EQ(mapping.Scale(), c.scale);
        const auto tr = mapping.Map(topRight, Alone(topRight));
        const auto bl = mapping.Map(bottomLeft, Alone(bottomLeft));
        // The panel is narrower than the window in these cases, so fit stays 1; the tightest is
        // the upright one, with 720 / 288 = 2.5 before the cap.
        const float fit = std::min(1.0f, c.width / (288.0f * c.scale));
        EXPECT_NEAR(c.width - tr.x1, 16.0f * c.scale * fit, 0.01f) << "flush right";
        EXPECT_NEAR(tr.y0, 16.0f * c.scale * fit, 0.01f) << "at the top";
        EXPECT_NEAR(bl.x0, 16.0f * c.scale * fit, 0.01f) << "flush left";
        EXPECT_NEAR(c.height - bl.y1, 16.0f * c.scale * fit, 0.01f) << "at the bottom";
        // Same shape as on the canvas.
        EXPECT_NEAR((tr.x1 - tr.x0) / (tr.y1 - tr.y0), 288.0f / 64.0f, 0.01f);
    }
}

TEST(CanvasMapping, APanelWiderThanTheWindowIsDrawnSmallerUntilItFits) {
    // At a scale of 1.5 the panel would be 1500 pixels wide, so its unit drops to 720 / 1000 =
    // 0.72 and it just fills the width.
    const CanvasMapping mapping(720.0f, 1280.0f, 1.5f);
    const UiRect panel{140, 150, 1000, 400};
    const auto placed = mapping.Map(panel, Alone(panel));
    EXPECT_GE(placed.x0, -0.01f);
    EXPECT_LE(placed.x1, 720.01f);
    EXPECT_NEAR(placed.x1 - placed.x0, 720.0f, 0.01f);
    EXPECT_NEAR(placed.unit, 0.72f, 1e-4f);
}

TEST(CanvasMapping, ALabelPlacedForAWindowPointShowsCentredOnIt) {
    const CanvasMapping windows[] = {{720, 1280, 1.0f}, {2560, 1080, 1.0f}, {1024, 768, 1.25f}};
    for (const CanvasMapping& mapping : windows) {
        for (const float fx : {0.05f, 0.3f, 0.5f, 0.7f, 0.95f}) {
            const float x = mapping.WindowWidth() * fx;
            const float y = mapping.WindowHeight() * (1.0f - fx);
            SCOPED_TRACE(mapping.WindowWidth() + fx);
            // RectCentredAt goes from window pixels back to canvas units and Map goes forward
            // again, so the two must cancel out.
            const UiRect r = mapping.RectCentredAt(x, y, 60.0f, 30.0f);
            CanvasMapping::Anchors follows = Alone(r);
            // A label tied to a window point must stay on that point rather than keep to a corner
            // as the panels do.
            follows.followsWorld = true;
            const auto placed = mapping.Map(r, follows);
            EXPECT_NEAR((placed.x0 + placed.x1) * 0.5f, x, 0.05f);
            EXPECT_NEAR((placed.y0 + placed.y1) * 0.5f, y, 0.05f);
        }
    }
}

TEST(CanvasMappingNarrow, APanelStacksOnlyWhereTheWindowShowsLessOfTheCanvasThanItNeeds) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    auto& panel = rt.CreateObject("Balances").AddComponent<engine::Image>();
    panel.SetRect({856, 16, 408, 56});
    // The values are the canvas width needed, then the move in x and y. A window shows width /
    // scale units: 1024 / (768 / 720) = 960 is enough for 900, while 720 / 1 = 720 is not, so only
    // the upright case moves.
    panel.SetNarrowShift({900.0f, -10.0f, 260.0f});
    auto& label = rt.CreateObject("Label", &panel.Object()).AddComponent<engine::Image>();
    label.SetRect({906, 16, 150, 56});
    const struct {
        const char* name;
        float width;
        float height;
        bool moved;
    } cases[] = {{"reference", 1280, 720, false},
                 {"squarer, still room", 1024, 768, false},
                 {"upright", 720, 1280, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasMapping mapping(c.width, c.height, 1.0f);
        // Of takes the label's parent into account, so the label gets the corner and the move of
        // the panel although it has no narrow shift itself.
        const CanvasMapping::Anchors anchors = CanvasMapping::Of(label.Object());
        const auto placed = mapping.Map(label.Rect(), anchors);
        // Without the move the panel keeps to the top-right corner.
        const float unit = mapping.Scale();
        // In the upright case this gives 720 - 374 - 10 = 336, and y below gives 16 + 260 = 276.
        const float x = c.width - (1280.0f - 906.0f) * unit + (c.moved ? -10.0f * unit : 0.0f);
        const float y = 16.0f * unit + (c.moved ? 260.0f * unit : 0.0f);
        EXPECT_NEAR(placed.x0, x, 0.01f);
        EXPECT_NEAR(placed.y0, y, 0.01f) << "the label moves with its panel";
    }
}

// A subtree that asks for room is drawn smaller only where the window has
// room neither for its row side by side nor for the stack, and then just
// enough that the row fits side by side: the narrow move stays off.
TEST(CanvasMapping, ASubtreeWithoutRoomForItsRowOrItsStackShrinksUntilTheRowFits) {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    engine::Runtime rt(options);
    // If neither row nor stack fits at full scale, the unit is the larger of width / rowWidth and
    // height / stackedHeight. The square window gives 1.11 against 0.83, so the row wins; 720 by
    // 1100 gives 0.8 against 0.92, so the stack wins; at 900 by 1200 both give 1 and the row is
    // preferred. A stackedHeight of 0 rules out the stack, and a rowWidth of 0 or NaN asks for
    // nothing.
    const struct {
        const char* name;
        float width;
        float height;
        float rowWidth;
        float stackedHeight;
        float unit;
        bool moved;
    } cases[] = {
        {"wide enough for the row", 1024, 768, 900, 1200, 768.0f / 720.0f, false},
        {"tall enough to stack", 720, 1280, 900, 1200, 1.0f, true},
        {"square: shrinks until the row fits", 1000, 1000, 900, 1200, 1000.0f / 900.0f, false},
        {"upright but short: the row fits first", 900, 1200, 900, 1200, 1.0f, false},
        {"stacking needs less shrink", 720, 1100, 900, 1200, 1100.0f / 1200.0f, true},
        {"never stacks", 720, 1280, 900, 0, 720.0f / 900.0f, false},
        {"no room asked for", 1000, 1000, 0, 0, 1000.0f / 720.0f, true},
        {"room not a number", 1000, 1000, std::numeric_limits<float>::quiet_NaN(), 1200,
         1000.0f / 720.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& panel = rt.CreateObject(c.name).AddComponent<engine::Image>();
        panel.SetRect({856, 16, 408, 56});
        panel.SetNarrowShift({900.0f, 0.0f, 260.0f});
        panel.Object().AddComponent<engine::CanvasRoom>(c.rowWidth, c.stackedHeight);
        const CanvasMapping mapping(c.width, c.height, 1.0f);
        const auto placed = mapping.Map(panel.Rect(), CanvasMapping::Of(panel.Object()));
        EXPECT_NEAR(placed.unit, c.unit, 1e-4f);
        EXPECT_NEAR(c.width - placed.x1, 16.0f * c.unit, 0.01f) << "flush right";
        // 276 is the top margin of 16 plus the shift of 260, both drawn at the final unit.
        EXPECT_NEAR(placed.y0, (c.moved ? 276.0f : 16.0f) * c.unit, 0.01f);
    }
}

}  // namespace
