/*
 * Checks which widget takes the pointer at a given spot and whether a given widget can be reached
 * at all. The tests build small widget trees in a Runtime and put two questions to them: WidgetAt
 * names the widget hit at a point, or null, and ReachableByPointer tells whether a pointer aimed
 * at a widget's centre would get to it. Both must agree with what is drawn, so creation order,
 * canvas sorting order, visibility and scroll clipping all matter. The order in which a test
 * creates its widgets is therefore part of its setup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "tests/engine/TestSupport.h"

namespace {

struct HitTest : ::testing::Test {
    engine::Runtime rt{enginetest::QuietOptions()};

    // Adds a button under the given parent, or at the top of the tree when none is given. The
    // rectangle is in canvas coordinates even for a child, and a button made later is drawn over
    // earlier ones unless a canvas order says otherwise.
    engine::Button& AddButton(const char* name, engine::UiRect rect,
                              engine::SceneObject* parent = nullptr) {
        auto& button = rt.CreateObject(name, parent).AddComponent<engine::Button>();
        button.SetRect(rect);
        return button;
    }
};

TEST_F(HitTest, TheLastWidgetDrawnUnderThePointerTakesIt) {
    auto& under = AddButton("Under", {0, 0, 200, 100});
    auto& over = AddButton("Over", {100, 0, 200, 100});
    // Under spans x from 0 to 200 and Over from 100 to 300, so 50 lies in the first alone, 150 in
    // both and 400 in neither.
    EXPECT_EQ(engine::WidgetAt(rt, 50, 50), &under);
    EXPECT_EQ(engine::WidgetAt(rt, 150, 50), &over);
    EXPECT_EQ(engine::WidgetAt(rt, 400, 50), nullptr);
    // Off the canvas is off the window.
    auto& away = AddButton("Away", {1300, 0, 200, 100});
    // The point lies inside Away's own rectangle, so null here comes from the canvas bounds and
    // not from a missed widget.
    EXPECT_EQ(engine::WidgetAt(rt, 1350, 50), nullptr);
    EXPECT_FALSE(engine::ReachableByPointer(rt, away));
    EXPECT_TRUE(engine::ReachableByPointer(rt, over));
    // Its centre, (200, 50), lies under the later button.
    EXPECT_FALSE(engine::ReachableByPointer(rt, under));
}

TEST_F(HitTest, WhatLetsPointersThroughIsNotHit) {
    auto& button = AddButton("Button", {0, 0, 100, 100});
    auto& cover = rt.CreateObject("Cover").AddComponent<engine::Image>();
    cover.SetRect({0, 0, 100, 100});

    struct Case {
        const char* name;
        void (*apply)(engine::Image&, engine::SceneObject&);
        bool reachable;
    };
    // The first case changes nothing and shows that a plain image does block the button. Without
    // it, the cases expecting true could pass even if covers never blocked.
    const Case cases[] = {
        {"a cover that takes the pointer", [](engine::Image&, engine::SceneObject&) {}, false},
        {"a decoration", [](engine::Image& c, engine::SceneObject&) { c.SetRaycastTarget(false); },
         true},
        {"a hidden cover", [](engine::Image&, engine::SceneObject& o) { o.SetActive(false); },
         true},
        {"a group that lets pointers through",
         [](engine::Image&, engine::SceneObject& o) {
             o.AddComponent<engine::CanvasGroup>().SetBlocksRaycasts(false);
         },
         true},
        {"a fully faded cover",
         [](engine::Image& c, engine::SceneObject&) {
             c.SetColor({0, 0, 0, 0});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& object = rt.CreateObject(std::string("Cover ") + c.name);
        auto& image = object.AddComponent<engine::Image>();
        image.SetRect({0, 0, 100, 100});
        c.apply(image, object);
        // The first cover lies over the button as well and would block it in every case, so it is
        // hidden before the check. Repeating this on later passes changes nothing.
        cover.Object().SetActive(false);
        EXPECT_EQ(engine::ReachableByPointer(rt, button), c.reachable);
        // Hides this case's image so that it cannot cover the button in the next one.
        object.SetActive(false);
    }
    button.Object().SetActive(false);
    EXPECT_FALSE(engine::ReachableByPointer(rt, button)) << "a hidden button is out of reach";
}

TEST_F(HitTest, ASortedCanvasTakesThePointerAboveWhatWasMadeAfterIt) {
    // As the renderer draws them: sorted canvases after the rest of the tree,
    // higher orders over lower ones, like the end screen over a floating text
    // pooled later.
    const engine::UiRect rect{500, 300, 200, 100};
    // Made first, so by tree order alone it would lie at the bottom. Only its order of 5 puts it
    // above the canvas with 3 and the unsorted button made last.
    auto& high = rt.CreateObject("High");
    high.AddComponent<engine::Canvas>(5);
    auto& highButton = AddButton("High Button", rect, &high);
    auto& screen = rt.CreateObject("Screen");
    auto& canvas = screen.AddComponent<engine::Canvas>(3);
    auto& cover = AddButton("Cover", rect, &screen);
    auto& late = AddButton("Late", rect);
    // (600, 350) is the centre of the rectangle all three buttons share, so it is also the point
    // ReachableByPointer tries for each of them.
    EXPECT_EQ(engine::WidgetAt(rt, 600, 350), &highButton);
    EXPECT_TRUE(engine::ReachableByPointer(rt, highButton));
    EXPECT_FALSE(engine::ReachableByPointer(rt, late));

    high.SetActive(false);
    EXPECT_EQ(engine::WidgetAt(rt, 600, 350), &cover);
    EXPECT_FALSE(engine::ReachableByPointer(rt, late));

    // Without its order the tree's order holds again.
    canvas.SetSortingOrder(0);
    EXPECT_EQ(engine::WidgetAt(rt, 600, 350), &late);
    EXPECT_TRUE(engine::ReachableByPointer(rt, late));
}

TEST_F(HitTest, ALabelOnAButtonStillPressesTheButton) {
    auto& button = AddButton("Button", {0, 0, 100, 40});
    // The label is a child that covers the whole button and is drawn over it. A hit on a child has
    // to count for the button, or a captioned button could not be pressed.
    auto& label = rt.CreateObject("Label", &button.Object()).AddComponent<engine::Text>();
    label.SetRect({0, 0, 100, 40});
    EXPECT_TRUE(engine::ReachableByPointer(rt, button));
    label.SetRaycastTarget(false);
    EXPECT_TRUE(engine::ReachableByPointer(rt, button));
}

TEST_F(HitTest, AScrolledListIsHitWhereItIsDrawnAndOnlyInsideItsViewport) {
    // A viewport at 100..300 over a column of five 100-high rows, scrolled by
    // 150: row 1 is drawn at 50..150 (its top cut), row 2 at 150..250, row 3
    // at 250..350 (its foot cut), rows 0 and 4 wholly outside.
    auto& list = rt.CreateObject("List").AddComponent<engine::ScrollArea>();
    list.SetRect({100, 100, 300, 200});
    list.SetContentHeight(500);
    std::vector<engine::Button*> rows;
    for (int i = 0; i < 5; ++i) {
        // Rows are laid out at their unscrolled places, 100 to 600 down the canvas; the list moves
        // and clips them as its children.
        rows.push_back(&AddButton("Row", {100, 100 + 100.0f * i, 300, 100}, &list.Object()));
    }
    auto& below = AddButton("Below", {100, 320, 300, 60});
    list.SetScrollOffset(150);

    // Adding the offset gives the place in the layout: 120 + 150 = 270 falls in row 1 (200..300),
    // and 260 + 150 = 410 in row 3 (400..500).
    EXPECT_EQ(engine::WidgetAt(rt, 200, 120), rows[1]) << "drawn moved up by the offset";
    EXPECT_EQ(engine::WidgetAt(rt, 200, 260), rows[3]);
    EXPECT_EQ(engine::WidgetAt(rt, 200, 350), &below) << "a row under the viewport is cut off";
    // 90 + 150 = 240 would still be row 1, but the viewport starts at 100, so that part of the row
    // is cut off and nothing lies beneath it.
    EXPECT_EQ(engine::WidgetAt(rt, 200, 90), nullptr) << "and one above it";
    EXPECT_TRUE(engine::ReachableByPointer(rt, *rows[2]));
    EXPECT_TRUE(engine::ReachableByPointer(rt, below)) << "rows laid out over it are scrolled away";
    // Row 0 has its centre at 150, drawn at 0, and row 4 at 550, drawn at 400. Both are outside
    // 100..300, while row 2's centre is drawn at 200.
    EXPECT_FALSE(engine::ReachableByPointer(rt, *rows[0])) << "scrolled out of the viewport";
    EXPECT_FALSE(engine::ReachableByPointer(rt, *rows[4]));

    // Unscrolled, row 0 is drawn at 100..200, so its centre at 150 is back inside the viewport.
    list.SetScrollOffset(0);
    EXPECT_EQ(engine::WidgetAt(rt, 200, 120), rows[0]);
    EXPECT_TRUE(engine::ReachableByPointer(rt, *rows[0]));
}

}  // namespace
