// The collection screen from the main menu, driven as a player drives it:
// buttons by path where a pointer reaches them, models by a press and a
// release at the point where they stand on screen.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Camera.h"
#include "engine/ui/Animator.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "flows/FlowDriver.h"
#include "game/board/Cell.h"
#include "game/economy/Collection.h"
#include "game/economy/Currency.h"
#include "game/presentation/PatternPreview.h"
#include "game/scene/CollectionScreen.h"
#include "game/units/Ability.h"
#include "game/units/Definitions.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/Unit.h"
#include "support/TempDir.h"

namespace {

using flowtest::FlowDriver;
using game::BoardFlow;
using game::CollectionScroll;
using State = game::GameBoard::GameState;

// Past the battle tutorial, the storage notice and the menu's tour; with
// firstEggDone also past the first-egg guidance, which otherwise starts in
// the egg shop as the menu opens.
void MarkReturningPlayer(const testsupport::TempDir& dir, bool firstEggDone) {
    // This runtime exists only to write the preferences and closes on return, before the driver
    // opens the same directory.
    engine::RuntimeOptions ro;
    ro.dataDir = dir.path();
    ro.logToStderr = false;
    engine::Runtime rt(ro);
    for (const char* key : {BoardFlow::FirstLaunchKey, BoardFlow::FirstNotificationKey,
                            BoardFlow::OverviewLaunchKey}) {
        rt.Prefs().SetInt(key, 1);
    }
    if (firstEggDone) {
        rt.Prefs().SetInt(BoardFlow::FirstEggKey, 1);
    }
    ASSERT_TRUE(rt.Prefs().Save());
}

// A returning player in the main menu, the account loaded.
struct Menu {
    // Declared before the driver so that it is destroyed after it; the runtime never outlives the
    // directory it saves into.
    testsupport::TempDir dir;
    std::unique_ptr<FlowDriver> d;

    explicit Menu(bool firstEggDone = true) {
        MarkReturningPlayer(dir, firstEggDone);
        FlowDriver::Options options;
        options.dataDir = dir.path();
        d = std::make_unique<FlowDriver>(options);
        d->Launch();
        d->Run(1.0);
    }

    engine::Runtime& Rt() { return d->Rt(); }
    // Throws because ASSERT cannot be used in a function that returns a value. The tests compare
    // the addresses of these references with what the screen reports, so a match means the same
    // catalogue entry and not just an equal name.
    const game::Unit& Unit(const char* name) {
        const game::Unit* unit = game::Collection::Of(Rt()).FindUnit(name);
        if (unit == nullptr) {
            throw std::logic_error(std::string("no unit ") + name);
        }
        return *unit;
    }
    // The count is stored under the unit's own name. The tests set it before opening the screen,
    // so the labels are built from it.
    void SetCopies(const char* name, int copies) {
        ASSERT_TRUE(game::CloudSaver::Of(Rt()).SetInt(name, copies));
    }
    int Copies(const char* name) { return game::CloudSaver::Of(Rt()).GetInt(name); }
    void SetDust(int dust) { ASSERT_TRUE(game::CloudSaver::Of(Rt()).SetInt("Dust", dust)); }
    // Dust is written through the saver but read back through Currency, so a check on it also
    // covers the path between the two.
    int Dust() { return game::Currency::Of(Rt()).Dust(); }

    // The reference is good only while this scene lives. Leaving the collection reloads the scene,
    // and the screen then has to be opened again to get the new object.
    CollectionScroll& Open() {
        EXPECT_TRUE(d->Click(d->Flow().Objects().menu.collectionButton));
        d->Run(0.1);
        CollectionScroll* scroll = CollectionScroll::Find(Rt());
        if (scroll == nullptr) {
            throw std::logic_error("the collection did not open");
        }
        return *scroll;
    }

    // A press and a release on screen, routed as the window routes them: the
    // widget under the press is the one the interface has there.
    void Press(CollectionScroll& scroll, engine::Vec3 from, engine::Vec3 to) {
        const engine::CanvasMapping mapping = engine::CanvasMapping::Of(Rt());
        const float height = static_cast<float>(Rt().ScreenHeight());
        // Screen points count y from the bottom while the hit test counts from the top, hence the
        // flip: on a screen 720 high, a y of 700 becomes 20.
        const engine::Widget* under =
            engine::WidgetAtWindow(Rt(), mapping, from.x, height - from.y);
        scroll.PointerDown(from, under);
        Rt().Tick();
        // The move is split into quarters with a tick after each, so a 60 pixel drag arrives as
        // 15, 30, 45 and 60. A tap sends the same point four times and so never counts as a drag.
        for (int step = 1; step <= 4; ++step) {
            const float t = static_cast<float>(step) / 4.0f;
            scroll.PointerMove(from + (to - from) * t);
            Rt().Tick();
        }
        scroll.PointerUp(to);
        Rt().Tick();
    }
    void Tap(CollectionScroll& scroll, const engine::SceneObject* model) {
        ASSERT_NE(model, nullptr);
        // An inactive model still has a position, so without this check the press would land on
        // whatever else is there and fail in a confusing way.
        ASSERT_TRUE(model->ActiveInHierarchy()) << model->Name() << " is not on screen";
        const engine::Vec3 at = scroll.ScreenPointOf(*model);
        Press(scroll, at, at);
    }
    // Turns the wheel until the unit's cell is wholly in the grid's area (as
    // far as the wheel goes).
    void ScrollTo(CollectionScroll& scroll, const char* name) {
        // The loop ends when the cell is in view, when Scroll reports that it could not move, or
        // after 20 turns. Half a unit of slack keeps rounding at the edge from asking for another
        // turn, and the tick lets the layout follow before the cell is measured again.
        engine::ScrollArea& area = *scroll.Scroll();
        for (int turns = 0; turns < 20; ++turns) {
            const engine::UiRect cell = scroll.GridCellRect(Unit(name));
            const engine::UiRect view = area.Rect();
            const bool above = cell.y < view.y - 0.5f;
            const bool below = cell.y + cell.height > view.y + view.height + 0.5f;
            if ((!above && !below) || !area.Scroll(above ? 1.0f : -1.0f)) {
                break;
            }
            Rt().Tick();
        }
    }
    void TapUnit(CollectionScroll& scroll, const char* name) {
        ScrollTo(scroll, name);
        Tap(scroll, scroll.GridModel(Unit(name)));
    }
    std::string Text(const engine::Text* text) { return text != nullptr ? text->GetText() : "?"; }
};

// ---------------------------------------------------------------- crafting

TEST(CollectionCraft, NeedsTheDustStopsAtTheMaximumAndUpdatesTheCount) {
    // The rows sit on both sides of the price: an Archer costs 40, so 39 dust is refused and 40
    // leaves nothing; a Deer Devil costs 80, with 79 refused. The Priest row starts one below its
    // maximum and shows the change from a larger purse, 500 - 80 = 420.
    const struct {
        const char* unit;
        int copies;
        int dust;
        bool crafted;
        std::string countAfter;
        int dustAfter;
    } cases[] = {
        {"Archer", 1, 39, false, "1/3", 39},   {"Archer", 1, 40, true, "2/3", 0},
        {"Deer Devil", 0, 80, true, "1/2", 0}, {"Deer Devil", 0, 79, false, "0/2", 79},
        {"Priest", 1, 500, true, "2/2", 420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " with " + std::to_string(c.dust) + " dust");
        // A fresh menu in its own directory for each row, so copies and dust from one case cannot
        // reach the next.
        Menu m;
        m.SetCopies(c.unit, c.copies);
        m.SetDust(c.dust);
        CollectionScroll& scroll = m.Open();
        EXPECT_EQ(m.Text(scroll.QuantityLabel(m.Unit(c.unit))),
                  std::to_string(c.copies) + "/" + std::to_string(m.Unit(c.unit).MaxQuantity()));
        m.TapUnit(scroll, c.unit);
        ASSERT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit(c.unit)));
        ASSERT_TRUE(
            m.d->Shown("Collection Screen/Content/Collection Scroll/Left Column/Grid "
                       "Panel/Scroll Area/Content/Craft"));
        EXPECT_EQ(m.Text(scroll.CraftText()), std::to_string(m.Unit(c.unit).CraftValue()));
        // The press succeeds even in the rows with too little dust. The refusal comes from the
        // crafting itself and not from a locked button, so the counts below are what tells the two
        // outcomes apart.
        EXPECT_EQ(m.d->Click(scroll.CraftButton()), true) << "the button is there to press";
        EXPECT_EQ(m.Copies(c.unit), c.copies + (c.crafted ? 1 : 0));
        EXPECT_EQ(m.Dust(), c.dustAfter);
        EXPECT_EQ(m.Text(scroll.QuantityLabel(m.Unit(c.unit))), c.countAfter);
        // Worked out from the stored count after the press. Only the Priest row gets there, at 2
        // of 2; the other rows must keep their button.
        const bool atMaximum = m.Copies(c.unit) >= m.Unit(c.unit).MaxQuantity();
        EXPECT_EQ(scroll.CraftButton()->Object().ActiveSelf(), !atMaximum)
            << "the button goes once the maximum is reached";
        EXPECT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit(c.unit))) << "still selected";
    }
}

TEST(CollectionCraft, AnOwnedKingShowsNoCraftButtonAndCraftingAtTheMaximumSpendsNothing) {
    Menu m;
    m.SetDust(1000);
    CollectionScroll& scroll = m.Open();
    m.TapUnit(scroll, "Mage");
    ASSERT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit("Mage")));
    EXPECT_FALSE(scroll.CraftButton()->Object().ActiveSelf());
    // Called directly, because Click returns false on an inactive button. The rule has to hold in
    // Craft itself: the single copy and all 1000 dust stay.
    scroll.Craft();
    EXPECT_EQ(m.Copies("Mage"), 1);
    EXPECT_EQ(m.Dust(), 1000);
}

// ---------------------------------------------------------------- slots

TEST(CollectionSlots, ASlotTakesOnlyItsTierAndAFreeCopy) {
    // Two rules are tried separately. For the tier, slots 1 to 3 take Pawns, 4 and 6 Knights, and
    // 5 Kings. For the free copy, what counts is owned copies minus those already standing in
    // slots: an Archer with three copies and two placed has one left for slot 2, with two copies
    // it has none.
    const struct {
        const char* unit;
        int copies;
        int slot;
        bool placed;
    } cases[] = {
        {"Bomber", 2, 6, true},                              // a Knight into the other Knight slot
        {"Bomber", 2, 5, false},                             // slot 5 takes Kings only
        {"Bomber", 2, 1, false},                             // nor a Pawn slot
        {"Barbarian", 1, 5, true},                           // the King slot
        {"Barbarian", 1, 4, false}, {"Archer", 3, 2, true},  // three copies, two in slots 1 and 3
        {"Archer", 2, 2, false},                             // both copies already stand in slots
        {"Warlord", 1, 1, false},                            // its one copy stands in slot 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " into slot " + std::to_string(c.slot));
        Menu m;
        m.SetCopies(c.unit, c.copies);
        CollectionScroll& scroll = m.Open();
        // Both the unit on screen and the stored name are remembered, since a refused press must
        // leave each of them as it was.
        const game::Unit* before = scroll.SlotUnit(c.slot);
        const std::string storedBefore = m.Rt().Prefs().GetString("slot" + std::to_string(c.slot));
        m.TapUnit(scroll, c.unit);
        ASSERT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit(c.unit)));
        auto& audio = engine::AudioPlayer::Of(m.Rt().Services());
        // Selecting the unit may have made sounds of its own; clearing the history here leaves
        // only what the slot press plays.
        audio.ClearHistory();
        // The press itself goes through whether or not the slot accepts the unit, so the return
        // sound and the slot's content are what show a placement.
        ASSERT_TRUE(m.d->Click(scroll.SlotButton(c.slot)));
        const bool returned =
            !audio.History().empty() && audio.History().back().clip == m.d->Board().returnSound;
        if (c.placed) {
            // A placement has to reach three places: the slot on screen, the preference that
            // survives a restart, and the army the next match is built from. It also uses up the
            // selection.
            EXPECT_EQ(scroll.SlotUnit(c.slot), &m.Unit(c.unit));
            EXPECT_EQ(m.Rt().Prefs().GetString("slot" + std::to_string(c.slot)), c.unit);
            EXPECT_EQ(game::Collection::Of(m.Rt()).MyUnits().at(c.slot), &m.Unit(c.unit))
                << "the army is rebuilt";
            EXPECT_TRUE(returned) << "choosing a slot plays the return sound";
            EXPECT_EQ(scroll.SelectedUnit(), nullptr);
        } else {
            EXPECT_EQ(scroll.SlotUnit(c.slot), before);
            EXPECT_EQ(m.Rt().Prefs().GetString("slot" + std::to_string(c.slot)), storedBefore);
            EXPECT_FALSE(returned);
        }
    }
}

TEST(CollectionSlots, TheSlotsOfTheSelectedTierLightUpOnlyWithAFreeCopy) {
    Menu m;
    m.SetCopies("Bomber", 2);
    CollectionScroll& scroll = m.Open();
    // With nothing chosen there is nothing to place, so all six slots are locked.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_FALSE(scroll.SlotButton(n)->Interactable()) << "slot " << n << " before a choice";
    }
    m.TapUnit(scroll, "Bomber");
    // One Bomber already stands in slot 4 and the second copy is free, so both Knight slots light
    // up, including the one it occupies. The light is only a hint: every slot becomes pressable,
    // and a wrong tier is turned away by the press.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(scroll.SlotHighlight(n)->CurrentStateName(), (n == 4 || n == 6) ? "On" : "Off")
            << "slot " << n;
        EXPECT_TRUE(scroll.SlotButton(n)->Interactable());
    }
    m.TapUnit(scroll, "Priest");  // one copy, standing in slot 6
    // The Knight slots stay dark although the tier fits, because the only Priest is already
    // placed. Choosing it also has to put out the lights left by the Bomber.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(scroll.SlotHighlight(n)->CurrentStateName(), "Off") << "slot " << n;
    }
}

TEST(CollectionSlots, ASlotModelPicksItsUnitAndScrollsTheGridToIt) {
    Menu m;
    CollectionScroll& scroll = m.Open();
    // Starts from the top so that reaching the last row is a real movement and not where the grid
    // already stood.
    scroll.Scroll()->SetScrollOffset(0.0f);
    m.d->Run(0.1);
    m.Tap(scroll, scroll.SlotModel(2));  // the Warlord, on the grid's last row
    ASSERT_EQ(scroll.SelectedUnit(), scroll.SlotModel(2));
    EXPECT_EQ(m.Text(scroll.NameTxt()), "Warlord");
    // What is selected is the model in the slot and not the one in the grid, and that alone keeps
    // the slots locked.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_FALSE(scroll.SlotButton(n)->Interactable()) << "a slot model fills no slot";
    }
    m.d->Run(0.6);
    // The Warlord is on the last row, so bringing it into view means the very end of the range.
    EXPECT_FLOAT_EQ(scroll.Scroll()->ScrollOffset(), scroll.Scroll()->MaxScrollOffset());
}

// ---------------------------------------------------------------- the panel

TEST(CollectionPanel, SelectingShowsNameDescriptionHealthAndAbilitiesAndNothingClearsIt) {
    Menu m;
    CollectionScroll& scroll = m.Open();
    EXPECT_EQ(m.Text(scroll.NameTxt()), "Build Your Army");
    EXPECT_EQ(m.Text(scroll.DescriptionText()), "Select a unit from Collection.");
    const game::Unit& mage = m.Unit("Mage");
    m.TapUnit(scroll, "Mage");
    EXPECT_EQ(m.Text(scroll.NameTxt()), "Mage");
    EXPECT_EQ(m.Text(scroll.DescriptionText()), mage.Description());
    EXPECT_TRUE(scroll.HealthPanel()->ActiveSelf());
    EXPECT_EQ(m.Text(scroll.HealthText()), std::to_string(mage.BaseHealth()));
    ASSERT_TRUE(scroll.Preview()->Shown());
    // The buttons cover abilities 1 to 3. Ability 0 has none, and LastAbilityId uses 0 to mean
    // that the unit itself is shown.
    for (int id = 1; id < 4; ++id) {
        // A list that is too short and a null entry both mean no ability here, and in either case
        // the button has to be hidden.
        const bool has = id < static_cast<int>(mage.Abilities().size()) &&
                         mage.Abilities()[static_cast<std::size_t>(id)] != nullptr;
        EXPECT_EQ(scroll.AbilityButton(id)->Object().ActiveSelf(), has) << "ability " << id;
        if (!has) {
            continue;
        }
        const game::Ability& ability = *mage.Abilities()[static_cast<std::size_t>(id)];
        ASSERT_TRUE(m.d->Click(scroll.AbilityButton(id)));
        EXPECT_EQ(m.Text(scroll.NameTxt()), ability.Data().name);
        EXPECT_EQ(m.Text(scroll.DescriptionText()), ability.Data().entity.description);
        EXPECT_EQ(scroll.LastAbilityId(), id);
    }
    // The ability shown last, pressed again, goes back to the unit.
    const int last = scroll.LastAbilityId();
    ASSERT_TRUE(m.d->Click(scroll.AbilityButton(last)));
    EXPECT_EQ(m.Text(scroll.NameTxt()), "Mage");
    EXPECT_EQ(scroll.LastAbilityId(), 0);

    // A tap on nothing clears the choice; a tap on the chosen one too.
    m.Press(scroll, {640.0f, 700.0f, 0.0f}, {640.0f, 700.0f, 0.0f});
    EXPECT_EQ(scroll.SelectedUnit(), nullptr);
    EXPECT_EQ(m.Text(scroll.NameTxt()), "Build Your Army");
    EXPECT_FALSE(scroll.HealthPanel()->ActiveSelf());
    m.TapUnit(scroll, "Mage");
    m.TapUnit(scroll, "Mage");
    EXPECT_EQ(scroll.SelectedUnit(), nullptr);
}

TEST(CollectionGrid, ADragOfMoreThanTenPixelsScrollsWithoutSelecting) {
    Menu m;
    CollectionScroll& scroll = m.Open();
    engine::ScrollArea& area = *scroll.Scroll();
    // Without room to scroll, the drag below would prove nothing.
    ASSERT_GT(area.MaxScrollOffset(), 0.0f) << "the whole catalogue does not fit at once";
    const engine::Vec3 from = scroll.ScreenPointOf(*scroll.GridModel(m.Unit("Mage")));
    m.Press(scroll, from, from + engine::Vec3{0.0f, 60.0f, 0.0f});
    EXPECT_EQ(scroll.SelectedUnit(), nullptr);
    // The grid follows the drag one to one, up to its end: 60 pixels give an offset of 60, or the
    // maximum if that is smaller.
    EXPECT_NEAR(area.ScrollOffset(), std::min(60.0f, area.MaxScrollOffset()), 1.0f);
    // A small wobble still selects: pressed where the model stands now.
    const engine::Vec3 scrolled = scroll.ScreenPointOf(*scroll.GridModel(m.Unit("Mage")));
    // The wobble is about 6.4 pixels long (4 across, 5 up), under the limit of ten, so it still
    // counts as a tap.
    m.Press(scroll, scrolled, scrolled + engine::Vec3{4.0f, 5.0f, 0.0f});
    EXPECT_EQ(scroll.UnitOf(scroll.SelectedUnit()), &m.Unit("Mage"));
    // The wheel moves it too.
    area.SetScrollOffset(0.0f);
    // A negative turn moves down the list, which raises the offset; ScrollTo relies on the same
    // sign.
    EXPECT_TRUE(area.Scroll(-1.0f));
    EXPECT_GT(area.ScrollOffset(), 0.0f);
}

// ---------------------------------------------------------------- new units

TEST(CollectionMarks, NewUnitsAreMarkedUntilLookedAt) {
    Menu m;
    // This is a reference to the live list and not a copy, so the removal made by looking at a
    // unit can be read from it further down.
    auto& fresh = game::Collection::Of(m.Rt()).NewlyAddedUnits();
    fresh.push_back(&m.Unit("Warlord"));
    fresh.push_back(&m.Unit("Bomber"));
    CollectionScroll& scroll = m.Open();
    // Goes through the whole catalogue so that a mark on a unit that is not new is caught as well.
    for (const game::Unit* unit : game::Collection::Of(m.Rt()).AllUnits()) {
        EXPECT_EQ(scroll.HasMark(*unit), unit->Name() == "Warlord" || unit->Name() == "Bomber")
            << unit->Name();
    }
    m.TapUnit(scroll, "Bomber");
    EXPECT_FALSE(scroll.HasMark(m.Unit("Bomber")));
    EXPECT_TRUE(scroll.HasMark(m.Unit("Warlord")));
    // Looking at the Bomber takes it off the list itself and does not merely hide the mark;
    // otherwise it would be back after the reload.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front(), &m.Unit("Warlord"));

    // Leaving reloads the scene; the list lives on with the run.
    const auto loads = m.Rt().SceneLoadCount();
    ASSERT_TRUE(m.d->Click(m.d->Flow().Objects().menu.collectionBackButton));
    m.d->Run(0.2);
    EXPECT_EQ(m.Rt().SceneLoadCount(), loads + 1);
    EXPECT_EQ(m.d->State(), State::MainMenu);
    m.d->Run(1.0);
    // The first screen went with the old scene, so its marks are read from a newly opened one.
    CollectionScroll& again = m.Open();
    EXPECT_FALSE(again.HasMark(m.Unit("Bomber")));
    EXPECT_TRUE(again.HasMark(m.Unit("Warlord")));
}

// ---------------------------------------------------------------- the army-slot step

TEST(CollectionGuidance, TheFirstEggsWarlordGoesIntoSlotTwoAndTheGuidanceEnds) {
    Menu m(false);
    // One copy stands in slot 2 from the start, so the second is the free one that the guidance
    // asks the player to place.
    m.SetCopies("Warlord", 2);
    game::Collection::Of(m.Rt()).NewlyAddedUnits().push_back(&m.Unit("Warlord"));
    // Without "First Egg" the egg shop has started the guidance.
    ASSERT_TRUE(m.d->Board().MenuTutorialInProgress);
    CollectionScroll& scroll = m.Open();
    const auto& menu = m.d->Flow().Objects().menu;
    EXPECT_FALSE(menu.currencyPanel.Get()->ActiveInHierarchy());
    m.d->Run(0.7);
    EXPECT_FLOAT_EQ(scroll.Scroll()->ScrollOffset(), scroll.Scroll()->MaxScrollOffset());
    ASSERT_TRUE(scroll.Guide()->ActiveSelf());
    EXPECT_EQ(m.Text(scroll.GuideText()), "Click on the unit you just unlocked.");
    // The guidance locks the way back, so the player cannot leave the step half done.
    EXPECT_FALSE(m.d->Click(menu.collectionBackButton)) << "no way out yet";
    // The player cannot move the grid either; the guidance has already scrolled it to the
    // Warlord's row.
    EXPECT_FALSE(scroll.Scroll()->CanInteract());

    // Anything but the Warlord is refused.
    m.TapUnit(scroll, "Archer");
    EXPECT_EQ(scroll.SelectedUnit(), nullptr);
    m.TapUnit(scroll, "Warlord");
    ASSERT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit("Warlord")));
    EXPECT_EQ(m.Text(scroll.GuideText()),
              "Click the matching green <color=#42D32B>Pawn</color> slot to use your unit.");
    EXPECT_EQ(m.Text(scroll.GuideSecondText()),
              "You can have up to 3 of each <color=#42D32B>Pawn</color> unit.");
    // It holds on to the Warlord, and only the Pawn slots take it.
    m.TapUnit(scroll, "Archer");
    EXPECT_EQ(scroll.SelectedUnit(), scroll.GridModel(m.Unit("Warlord")));
    // The press goes through, but a Knight slot does not take a Pawn: the Bomber stays and the
    // guidance goes on waiting for the right slot.
    ASSERT_TRUE(m.d->Click(scroll.SlotButton(4)));
    EXPECT_EQ(scroll.SlotUnit(4), &m.Unit("Bomber"));
    EXPECT_TRUE(m.d->Board().MenuTutorialInProgress);

    ASSERT_TRUE(m.d->Click(scroll.SlotButton(2)));
    EXPECT_EQ(scroll.SlotUnit(2), &m.Unit("Warlord"));
    // Checked with no tick after the press, so the guidance has to end within the click itself.
    EXPECT_FALSE(m.d->Board().MenuTutorialInProgress);
    EXPECT_EQ(m.Text(scroll.GuideText()), "Click here to exit when you're ready.");
    EXPECT_EQ(m.Text(scroll.GuideSecondText()), "Come back as you unlock more units!");
    {
        // A second runtime on the same directory reads what is really on disk. Asking the running
        // game would only show the values it holds in memory.
        engine::RuntimeOptions ro;
        ro.dataDir = m.dir.path();
        ro.logToStderr = false;
        engine::Runtime disk(ro);
        EXPECT_TRUE(disk.Prefs().HasKey(BoardFlow::FirstEggKey)) << "written to disk";
        EXPECT_EQ(disk.Prefs().GetString("slot2"), "Warlord");
    }
    m.d->Run(0.1);
    EXPECT_TRUE(m.d->Click(menu.collectionBackButton)) << "the way out opens";
    m.d->Run(0.2);
    EXPECT_EQ(m.d->State(), State::MainMenu);
}

TEST(CollectionGuidance, WithoutAFreeCopySlotTwoStillEndsTheStep) {
    Menu m(false);
    ASSERT_TRUE(m.d->Board().MenuTutorialInProgress);
    CollectionScroll& scroll = m.Open();
    m.d->Run(0.7);
    m.TapUnit(scroll, "Warlord");  // its one copy already stands in slot 2
    // Nothing new can be placed here, yet the press has to end the step. If it did not, a player
    // without a spare Warlord would be held on a screen whose way back is locked.
    ASSERT_TRUE(m.d->Click(scroll.SlotButton(2)));
    EXPECT_FALSE(m.d->Board().MenuTutorialInProgress);
    EXPECT_TRUE(m.Rt().Prefs().HasKey(BoardFlow::FirstEggKey));
}

// ---------------------------------------------------------------- reach

// The preview, as colours of its 7 x 7 cells, of every shipped ability: unit
// abilities through their buttons, the others (procs) shown directly.
using Marks = std::array<bool, 49>;

// Reduces the preview to marked or not: any colour other than the default counts, and a missing
// image counts as unmarked. Cells are numbered row by row, so row 2, column 3 is index 17.
Marks Read(const game::PatternPreview& preview) {
    Marks marks{};
    for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 7; ++col) {
            const engine::Image* cell = preview.CellImage(row, col);
            marks[static_cast<std::size_t>(row * 7 + col)] =
                cell != nullptr && cell->GetColor() != game::PatternPreview::DefaultColor;
        }
    }
    return marks;
}

// Works in two halves. In the collection it records the preview of each ability under its id; then
// it starts a match, lays the same patterns around the middle cell and compares them cell by cell.
// The recordings are plain copies because leaving the collection replaces the scene along with its
// preview.
TEST(CollectionReach, ThePreviewOfEveryShippedAbilityMatchesItsAreaOnTheBoard) {
    Menu m;
    const auto* definitions = m.Rt().Services().Find<game::Definitions>();
    ASSERT_NE(definitions, nullptr);
    std::map<std::string, Marks> previews;
    CollectionScroll& scroll = m.Open();
    for (const game::Unit* unit : game::Collection::Of(m.Rt()).AllUnits()) {
        m.TapUnit(scroll, unit->Name().c_str());
        ASSERT_EQ(scroll.SelectedUnit(), scroll.GridModel(*unit)) << unit->Name();
        const auto& abilities = unit->Abilities();
        // Selecting a unit already shows its ability 0, which has no button, so it is read before
        // any is pressed.
        if (!abilities.empty() && abilities[0] != nullptr) {
            previews[abilities[0]->Id()] = Read(*scroll.Preview());
        }
        for (std::size_t id = 1; id < abilities.size() && id < 4; ++id) {
            if (abilities[id] == nullptr) {
                continue;
            }
            ASSERT_TRUE(m.d->Click(scroll.AbilityButton(static_cast<int>(id))));
            previews[abilities[id]->Id()] = Read(*scroll.Preview());
        }
        // The second tap on the same model clears the choice, so the next unit starts from an
        // empty panel.
        m.TapUnit(scroll, unit->Name().c_str());
    }
    // Abilities that no unit offers through a button are fed to the preview directly, so the
    // comparison covers the whole content.
    for (const auto& [id, data] : definitions->GetContent().abilities) {
        if (previews.count(id) == 0) {
            scroll.Preview()->ShowPreview(data.targetableArea, data.actionType);
            previews[id] = Read(*scroll.Preview());
        }
    }
    // Each id in the content has an entry by now, so a larger map would mean that a unit carries
    // an ability the content does not list.
    ASSERT_EQ(previews.size(), definitions->GetContent().abilities.size());
    // The shipped patterns are all the same on the left and the right; a
    // lopsided one shows which way round the preview is.
    game::AbilityData lopsided;
    lopsided.actionType = game::ActionType::Attack;
    lopsided.targetableArea.Set(5, 2);
    lopsided.targetableArea.Set(7, 1);
    lopsided.targetableArea.Set(9, 3);
    scroll.Preview()->ShowPreview(lopsided.targetableArea, lopsided.actionType);
    previews["(lopsided)"] = Read(*scroll.Preview());
    // A copy, so that the lopsided pattern can join the list without touching the game's own
    // definitions.
    std::map<std::string, game::AbilityData> patterns(definitions->GetContent().abilities.begin(),
                                                      definitions->GetContent().abilities.end());
    patterns["(lopsided)"] = lopsided;

    // The board of a match, seen from the Yellow side.
    ASSERT_TRUE(m.d->Click(m.d->Flow().Objects().menu.collectionBackButton));
    m.d->Run(1.0);
    ASSERT_TRUE(m.d->Click(m.d->Flow().Objects().menu.battleButton));
    m.d->Run(0.5);
    game::GameBoard& board = m.d->Board();
    const engine::Camera* camera = engine::FindMainCamera(m.Rt());
    ASSERT_NE(camera, nullptr);
    // Gives the place on screen of a board cell, so the directions below are the ones the player
    // sees and not those of the world axes.
    const auto screen = [&](int row, int col) {
        return camera->WorldToScreenPoint(board.CellAt(row * 7 + col)->GetTransform().Position());
    };
    // The player's forward is up in the preview; their right is to the right.
    const engine::Vec3 forward = screen(4, 3) - screen(3, 3);
    const engine::Vec3 nextColumn = screen(3, 4) - screen(3, 3);
    // The sign of this cross product tells on which side of forward the next column lies. With
    // forward (0, 50) and the next column at (40, 0) it is 2000, so columns run to the right; with
    // (-40, 0) it is -2000 and they run to the left.
    const float side = nextColumn.x * forward.y - nextColumn.y * forward.x;
    // Zero would mean that the two directions lie on one line, and then left and right could not
    // be told apart.
    ASSERT_NE(side, 0.0f);
    const int columnStep = side > 0.0f ? 1 : -1;  // board columns per preview column to the right

    // The middle of the 7 by 7 board, cell 24. From here a 7 by 7 pattern fits the board exactly,
    // so no index below leaves it.
    game::Cell* centre = board.CellAt(3 * 7 + 3);
    for (const auto& [id, data] : patterns) {
        SCOPED_TRACE(id);
        game::ShowActionableArea area(board, centre->GetTransform(), data.targetableArea,
                                      data.actionType, data.occludeArea, data.targetOnly,
                                      game::UnitTeam::None, nullptr, false);
        // The result is not taken from a return value but from the cells, which are read through
        // ActiveCell in the loop.
        area.GetWorldCoordinates(true, false, false);
        const Marks& preview = previews.at(id);
        int shown = 0;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 7; ++col) {
                // Preview rows run downwards and board rows run forward, so row 0 of the preview
                // is board row 6 and row 6 is board row 0.
                const int boardRow = 3 + (3 - row);
                // With a columnStep of 1, preview column 0 is board column 0; with -1 it is board
                // column 6.
                const int boardCol = 3 + columnStep * (col - 3);
                game::Cell* cell = board.CellAt(boardRow * 7 + boardCol);
                if (cell == nullptr || !cell->Object().ActiveSelf() ||
                    cell->Object().Layer() == game::GameBoard::BlockerLayer) {
                    continue;  // a corner, or a set-up stone: out of play here
                }
                // A cell counts as lit when its highlight object exists and is switched on; the
                // colour is not compared.
                const bool lit = cell->ActiveCell() != nullptr && cell->ActiveCell()->ActiveSelf();
                const bool marked = preview[static_cast<std::size_t>(row * 7 + col)];
                shown += lit ? 1 : 0;
                EXPECT_EQ(marked, lit) << "preview cell " << row << "," << col << " is board cell "
                                       << boardRow << "," << boardCol;
            }
        }
        // An empty preview beside an unlit board would agree in every cell, so at least one lit
        // cell is required for the match to mean something.
        EXPECT_GT(shown, 0) << "every ability reaches somewhere";
    }
}

}  // namespace
