/*
 * Plays the first-egg guidance through the real interface, as steps that flow tests share.
 * BreakTheGuidanceEgg comes first and ends in the menu, with the pointer at the collection button;
 * PlaceTheWarlord starts from there and ends in the main menu. Both press widgets through
 * FlowDriver and let time run between presses for the screens to move on. Their ASSERTs return
 * only from the helper itself, so a caller that must stop has to check for fatal failures.
 */
#pragma once

// The first egg's guidance as a new player follows it: the shop's free egg
// and its Warlord, then the collection's slot 2.

#include <algorithm>
#include <memory>
#include <string>

#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/economy/LotteryManager.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/CollectionScreen.h"
#include "game/scene/EggShop.h"
#include "game/units/Unit.h"
#include "support/TempDir.h"

namespace flowtest {

using game::CollectionScroll;
using game::LotteryManager;

constexpr const char* kGuidanceStart = "Click on the egg to get a reward!";
constexpr const char* kPointer = "Egg Shop/Pointer";

// Opens a second Runtime on the same data directory, so the answer comes from what has been stored
// and not from the memory of the game being played.
inline bool FirstEggOnDisk(const testsupport::TempDir& dir) {
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    return rt.Prefs().HasKey(game::BoardFlow::FirstEggKey);
}

inline game::EggShop& Shop(FlowDriver& d) {
    return *d.Flow().Objects().menu.eggShop.Get();
}

// The shop's part: the guidance's egg is there, breaks for nothing and shows
// its Warlord; the press after the reveal leads on to the collection button.
inline void BreakTheGuidanceEgg(FlowDriver& d) {
    ASSERT_EQ(Shop(d).LastFill(), LotteryManager::Fill::Guidance);
    ASSERT_TRUE(d.Board().MenuTutorialInProgress);
    ASSERT_TRUE(d.Shown(kPointer));
    EXPECT_EQ(TextAt(d, std::string(kPointer) + "/Text"), kGuidanceStart);
    // Read before the first press, so that a price taken at any point up to the end of the reveal
    // would show.
    const int gold = game::Currency::Of(d.Rt()).Gold();
    ASSERT_TRUE(d.Click("Egg Shop/Holder 1/Tile"));
    d.Run(0.3);
    // The pointer moves on to the buy button, beside it.
    EXPECT_EQ(TextAt(d, std::string(kPointer) + "/Text"),
              "Click the button to unlock the egg. The first one is on the house!");
    {
        const engine::Widget* buy = d.Find("Egg Shop/Holder 1/Buy")->GetComponent<engine::Widget>();
        const engine::Widget* pointer = d.Find(kPointer)->GetComponent<engine::Widget>();
        const engine::CanvasMapping mapping = engine::CanvasMapping::Of(d.Rt());
        // The button and the pointer may sit on different canvases, so both rectangles are mapped
        // to the window before they are compared. The unit of the button's mapping scales the
        // tolerance of 40 with the window size.
        const auto b = mapping.Map(buy->Rect(), engine::CanvasMapping::Of(buy->Object()));
        const auto p = mapping.Map(pointer->Rect(), engine::CanvasMapping::Of(pointer->Object()));
        EXPECT_GE(p.x0, b.x1) << "right of the button";
        EXPECT_LT(p.x0 - b.x1, 40.0f * b.unit) << "next to it";
        EXPECT_GT(p.y1, b.y0);
        EXPECT_LT(p.y0, b.y1 + b.unit * 40.0f);
    }
    ASSERT_TRUE(d.Click("Egg Shop/Holder 1/Buy"));
    // Waits out the three stages of the reveal by their own constants, with half a second to
    // spare, so the wait follows if their timing changes.
    d.Run(LotteryManager::EggTravelTime + LotteryManager::BreakDelay + LotteryManager::ShowDelay +
          0.5);
    EXPECT_EQ(TextAt(d, "Egg Reveal/Stage/Reveal Items/Unit Name"), "Warlord");
    EXPECT_FALSE(d.Click("Main Menu/Collection")) << "the reveal covers the menu";
    ASSERT_TRUE(d.Click("Egg Reveal/Stage/Continue"));
    d.Run(1.0);
    EXPECT_EQ(game::Currency::Of(d.Rt()).Gold(), gold) << "the first egg costs nothing";
    EXPECT_TRUE(d.Board().MenuTutorialInProgress);
    EXPECT_NE(TextAt(d, std::string(kPointer) + "/Text").find("the collection button to see!"),
              std::string::npos);
    EXPECT_FALSE(d.Click("Main Menu/Battle")) << "only the collection goes on";
    EXPECT_FALSE(d.Click("Main Menu/Skills")) << "only the collection goes on";
}

// A press and a release where the model stands, routed as the window routes them.
inline void TapModel(FlowDriver& d, CollectionScroll& scroll, const engine::SceneObject* model) {
    ASSERT_NE(model, nullptr);
    const engine::Vec3 at = scroll.ScreenPointOf(*model);
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(d.Rt());
    const float height = static_cast<float>(d.Rt().ScreenHeight());
    // The screen point counts y from the opposite edge to the window lookup, hence the flip: with
    // a height of 1080, y = 100 becomes 980. The widget found there is passed along, so anything
    // lying over the model takes part as in a real press.
    scroll.PointerDown(at, engine::WidgetAtWindow(d.Rt(), mapping, at.x, height - at.y));
    // Puts the press and the release in different ticks.
    d.Rt().Tick();
    scroll.PointerUp(at);
    d.Rt().Tick();
}

// The collection's part: the screen scrolls to the Warlord, takes it into
// slot 2, writes "First Egg" and opens the way back.
inline void PlaceTheWarlord(FlowDriver& d, const testsupport::TempDir& dir) {
    ASSERT_TRUE(d.Click("Main Menu/Collection"));
    d.Run(0.8);
    CollectionScroll* scroll = CollectionScroll::Find(d.Rt());
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scroll->Guide()->ActiveSelf());
    EXPECT_EQ(scroll->GuideText()->GetText(), "Click on the unit you just unlocked.");
    EXPECT_FALSE(d.Shown(kPointer)) << "the shop's pointer stays in the menu";
    const auto& menu = d.Flow().Objects().menu;
    // Refused while the guidance is running; the same button must work at the end of this step.
    EXPECT_FALSE(d.Click(menu.collectionBackButton)) << "no way out yet";
    const game::Unit* warlord =
        game::Collection::Of(d.Rt()).FindUnit(LotteryManager::GuidanceUnitName);
    ASSERT_NE(warlord, nullptr);
    // The wrapper is needed because a failed ASSERT inside TapModel would leave only that
    // function.
    ASSERT_NO_FATAL_FAILURE(TapModel(d, *scroll, scroll->GridModel(*warlord)));
    ASSERT_EQ(scroll->SelectedUnit(), scroll->GridModel(*warlord));
    EXPECT_FALSE(FirstEggOnDisk(dir)) << "not before the slot step ends";
    ASSERT_TRUE(d.Click(scroll->SlotButton(2)));
    EXPECT_EQ(scroll->SlotUnit(2), warlord);
    EXPECT_FALSE(d.Board().MenuTutorialInProgress);
    // Checked with no time run since the click, so the key must be stored by the slot click
    // itself.
    EXPECT_TRUE(FirstEggOnDisk(dir));
    EXPECT_EQ(scroll->GuideText()->GetText(), "Click here to exit when you're ready.");
    d.Run(0.1);
    ASSERT_TRUE(d.Click(menu.collectionBackButton));
    d.Run(1.0);
    EXPECT_EQ(d.State(), game::GameBoard::GameState::MainMenu);
}

}  // namespace flowtest
