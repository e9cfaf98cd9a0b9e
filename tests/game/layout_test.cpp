/*
 * Starts the offline match in a test runtime, lets simulated time pass and then reads the widget
 * tree to see where the interface stands. A constructor cannot use the ASSERT macros, so
 * OfflineScene records a failure and leaves its scene pointer null, and the tests that build one
 * check that pointer first. World positions are projected through the camera into canvas units and
 * held against widget rectangles in the same units, so expectations do not depend on the window's
 * size. A widget has a resting rectangle and a pose that animation can change; tests read the one
 * that suits layout or motion, or compare both.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "engine/ui/UiMotion.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/economy/Collection.h"
#include "game/persistence/CloudSaver.h"
#include "game/presentation/HealthPips.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
#include "game/turn/UnitTooltip.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/Definitions.h"
#include "game/units/Health.h"
#include "game/units/StatusText.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace {

using engine::UiRect;
using engine::Widget;
using game::UnitTeam;

// Turns a parameter's name field into the last part of the test's name, such as
// CoversTheBoardWithItsTextsAndOnlyItsButtonsLabelled/WinOnAPhone. GoogleTest needs these names
// unique within a suite and made of letters and digits, so a new case must not use spaces or
// dashes.
struct NamedCase {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};

// Rectangles here are in canvas units measured from the top left corner with y growing downwards,
// not in window pixels.
constexpr float kW = engine::kReferenceCanvasWidth;
constexpr float kH = engine::kReferenceCanvasHeight;

// The offline match as the game starts it: the scene, the player's save in
// memory, the match under way.
struct OfflineScene {
    // Every early exit records a failure and leaves scene null, which is how a test learns that
    // the setup did not finish.
    explicit OfflineScene(int width = 1280, int height = 720,
                          game::GameBoard::Palette palette = game::GameBoard::Palette::Standard,
                          bool headless = false) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        options.headless = headless;
        options.screenWidth = width;
        options.screenHeight = height;
        rt = std::make_unique<engine::Runtime>(options);
        // A fixed seed gives each scene the same random sequence, so a result can be repeated and
        // two scenes built alike can be compared unit by unit.
        rt->Rng().InitState(1);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        if (assets.empty() || game::Definitions::Load(*rt, assets) == nullptr) {
            ADD_FAILURE() << "the content did not load " << error;
            return;
        }
        // Paired with DeInit in the destructor.
        game::CloudSaver::Of(*rt).Initialize({nullptr, nullptr});
        auto& collection = game::Collection::Of(*rt);
        collection.Initialize();
        collection.SetMyCollection();
        // Set before the scene is loaded, so the palette is already in place when the match starts
        // and colours its parts.
        game::GameBoard::SetCurrentPalette(*rt, palette);
        // The callback keeps a pointer to this object. That pointer stays good because the
        // unique_ptr member and the declared destructor leave the type neither copyable nor
        // movable.
        rt->RegisterScene("Game Board",
                          [this](engine::Runtime& r) { scene = &game::OfflineMatch::Start(r, 1); });
        // The callback has to run inside this call, since scene is tested straight after it.
        rt->LoadScene("Game Board");
        if (scene == nullptr) {
            ADD_FAILURE() << "no scene";
        }
    }
    // The body runs before the members are destroyed, so the saver is shut down while its runtime
    // still exists.
    ~OfflineScene() {
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
    }

    const game::MatchScreens& Screens() const { return scene->Screens(); }

    // Returns the first living unit of the side in registry order: its King when king is true,
    // otherwise the first unit of another tier. The result is null when none is left, and it can
    // change from call to call as units die.
    game::UnitEntity* First(UnitTeam team, bool king) const {
        for (game::UnitEntity* unit : scene->Board().Registry().AllUnits()) {
            if (unit != nullptr && unit->Team() == team && unit->IsAlive() &&
                (unit->Unit()->Tier() == game::UnitTier::King) == king) {
                return unit;
            }
        }
        return nullptr;
    }

    // Where a world point shows on the canvas, worked out from the camera alone.
    engine::Vec3 CanvasPoint(engine::Vec3 world) const {
        // Screen y grows upwards and canvas y downwards, so x is only scaled while y is scaled and
        // flipped. A point a quarter of the way across and a quarter of the way up the window
        // lands at kW / 4 and kH * 3 / 4, in a window of whatever size.
        const engine::Vec3 screen = engine::FindMainCamera(*rt)->WorldToScreenPoint(world);
        return {screen.x / static_cast<float>(rt->ScreenWidth()) * kW,
                kH - screen.y / static_cast<float>(rt->ScreenHeight()) * kH, 0.0f};
    }

    // The turn's plan given up: the computer plans and the turn plays out.
    void Pass() const {
        // The ASSERT macros return from this method alone, so a failure here is recorded but the
        // calling test carries on to its next statement.
        engine::Button* pass = Screens().localPanel->PassTurnButton();
        ASSERT_NE(pass, nullptr);
        ASSERT_TRUE(pass->Click());
    }

    std::unique_ptr<engine::Runtime> rt;
    // Not owned here. Filled in by the scene callback, and null until that has run.
    game::OfflineMatch* scene = nullptr;
};

// Asks for the visible flag and for a posed alpha above 0.01, because an animation can fade a
// widget out while the flag stays set. Whether the object is active is not asked here; Collect
// does that when it gathers only what is shown.
bool Shows(const Widget& w) {
    return w.Visible() && engine::PoseWidget(w).alpha > 0.01f;
}

// Walks depth first and adds an object's own widgets before those of its children, which gives the
// tree order that the end screen test treats as drawing order. A destroyed object ends its branch
// in either mode, an inactive one only when shownOnly is set. A widget that fails Shows is left
// out, but its children are still visited.
void Collect(const engine::SceneObject& object, bool shownOnly, std::vector<const Widget*>& out) {
    if (object.IsDestroyed() || (shownOnly && !object.ActiveInHierarchy())) {
        return;
    }
    for (const Widget* w : object.GetComponents<Widget>()) {
        if (!shownOnly || Shows(*w)) {
            out.push_back(w);
        }
    }
    for (const engine::SceneObject* child : object.Children()) {
        Collect(*child, shownOnly, out);
    }
}

// Covers the whole runtime. Passing false also brings in widgets that are hidden or on inactive
// objects.
std::vector<const Widget*> Widgets(const engine::Runtime& rt, bool shownOnly) {
    std::vector<const Widget*> out;
    for (const engine::SceneObject* root : rt.RootObjects()) {
        Collect(*root, shownOnly, out);
    }
    return out;
}

// Covers one branch and takes only what is shown, so an inactive root gives an empty list.
std::vector<const Widget*> Widgets(const engine::SceneObject& root) {
    std::vector<const Widget*> out;
    Collect(root, true, out);
    return out;
}

// Picks out one kind of widget by dynamic_cast and keeps the tree order of the input.
template <class T>
std::vector<const T*> Only(const std::vector<const Widget*>& widgets) {
    std::vector<const T*> out;
    for (const Widget* w : widgets) {
        if (const auto* t = dynamic_cast<const T*>(w)) {
            out.push_back(t);
        }
    }
    return out;
}

// The slack lets rounding through at each edge: with the default, an x of -0.4 passes and one of
// -0.6 fails.
bool Inside(float x, float y, float width, float height, float slack = 0.5f) {
    return x >= -slack && y >= -slack && x + width <= kW + slack && y + height <= kH + slack;
}

// The comparisons are strict, so rectangles that only touch do not overlap. Spans 0 to 10 and 10
// to 20 fail on 10 < 10 and count as apart.
bool Overlap(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Points on the edge are outside, in keeping with Overlap.
bool Contains(const UiRect& r, engine::Vec3 p) {
    return p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height;
}

// Rich text markup is stripped, so expectations can be written as the plain words a player reads.
std::vector<std::string> Texts(const std::vector<const Widget*>& widgets) {
    std::vector<std::string> out;
    for (const engine::Text* text : Only<engine::Text>(widgets)) {
        out.push_back(engine::StripRichText(text->GetText()));
    }
    return out;
}

// Compares whole strings, so looking for "0" is not satisfied by "10:00".
bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Every shown widget sits on the canvas, at rest where it is posed.
void ExpectLaidOut(const std::vector<const Widget*>& shown) {
    // An empty list would pass the loop below without checking anything, so it is ruled out first.
    ASSERT_FALSE(shown.empty());
    for (const Widget* w : shown) {
        SCOPED_TRACE(w->Object().Path());
        const UiRect& r = w->Rect();
        EXPECT_GT(r.width, 0.0f);
        EXPECT_GT(r.height, 0.0f);
        EXPECT_TRUE(Inside(r.x, r.y, r.width, r.height))
            << r.x << ", " << r.y << " " << r.width << " x " << r.height;
        // The pose is checked as well as the rectangle, because an animation can carry a widget
        // off the canvas while its resting place stays on it.
        const engine::PosedWidget posed = engine::PoseWidget(*w);
        EXPECT_TRUE(Inside(posed.x, posed.y, posed.width, posed.height))
            << "posed at " << posed.x << ", " << posed.y;
    }
}

// Labelled by a text of its own or marked by an icon.
bool Marked(const engine::Button& button) {
    // Only direct children count. A text must be non-empty once its markup is gone and must not be
    // a raycast target itself; an image must name a sprite.
    for (const engine::SceneObject* child : button.Object().Children()) {
        const auto* text = child->GetComponent<engine::Text>();
        if (text != nullptr && !engine::StripRichText(text->GetText()).empty() &&
            !text->RaycastTarget()) {
            return true;
        }
        const auto* image = child->GetComponent<engine::Image>();
        if (image != nullptr && !image->Sprite().empty()) {
            return true;
        }
    }
    return false;
}

// The board stays in sight: no shown widget covers a cell's centre.
void ExpectBoardClear(const OfflineScene& s, const std::vector<const Widget*>& shown) {
    // The point tested lies 0.1 above the cell's origin in the world. It is held against resting
    // rectangles, not against poses in mid animation.
    for (const game::Cell* cell : s.scene->Board().Cells()) {
        const engine::Vec3 p =
            s.CanvasPoint(cell->GetTransform().Position() + engine::Vec3{0.0f, 0.1f, 0.0f});
        for (const Widget* w : shown) {
            EXPECT_FALSE(Contains(w->Rect(), p))
                << w->Object().Path() << " covers cell " << static_cast<int>(cell->TransformId());
        }
    }
}

TEST(MatchLayout, AtTheStartEveryShownWidgetIsOnTheCanvasAndTheBoardStaysClear) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(2.0);

    const auto shown = Widgets(*s.rt, true);
    ExpectLaidOut(shown);
    ExpectBoardClear(s, shown);

    const auto texts = Texts(shown);
    // The computer's clock never runs offline.
    for (const char* text : {"Player", "Novice", "Computer", "10:00", "0", "/1", "Pass Turn"}) {
        EXPECT_TRUE(Has(texts, text)) << text;
    }
    // Both clocks are looked for by pointer, because a single "10:00" among the texts would
    // satisfy Has without telling which panel it came from.
    for (const auto* panel : {&s.Screens().localPanel, &s.Screens().opponentPanel}) {
        const engine::Text* clock = (*panel)->TimeText();
        EXPECT_NE(std::find(shown.begin(), shown.end(), clock), shown.end());
    }
    // The sides' colours on the plates.
    EXPECT_EQ(s.Screens().localPanel->namePlateBackgroundImage->GetColor(),
              game::PlayerPanel::YellowSide());
    EXPECT_EQ(s.Screens().opponentPanel->timeBackgroundImage->GetColor(),
              game::PlayerPanel::PurpleSide());

    // Nothing the match only shows later is up yet.
    for (const auto* object : {&s.Screens().victoryScreen, &s.Screens().startTurnBanner,
                               &s.Screens().connectingDisplay, &s.Screens().overlay}) {
        // The objects must exist already and merely be inactive; a null reference would mean
        // something else than a screen waiting its turn.
        ASSERT_NE(object->Get(), nullptr);
        EXPECT_FALSE(object->Get()->ActiveInHierarchy()) << object->Get()->Name();
    }
}

TEST(MatchLayout, ASelectedUnitShowsItsPanelBesideTheBoardWithEveryButtonMarked) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(2.0);
    game::UnitEntity* unit = nullptr;
    // Looks for a Yellow unit with one ability more than the panel has buttons, so that the whole
    // row is in use and the layout is tried at its fullest.
    for (game::UnitEntity* candidate : s.scene->Board().Registry().AllUnits()) {
        if (candidate != nullptr && candidate->Team() == UnitTeam::Yellow &&
            candidate->Abilities().size() == game::AbilityUI::kAbilityButtons + 1) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr) << "a unit with a full row of abilities";
    s.scene->Input().SetSelectedUnit(unit);
    // Index 1 here is the same index as Abilities()[1], whose description, name and cooldown are
    // expected below.
    s.scene->Input().HotKeyAbility(1);
    s.rt->RunFor(0.5);

    const auto shown = Widgets(*s.rt, true);
    ExpectLaidOut(shown);
    ExpectBoardClear(s, shown);
    const game::AbilityUI& panel = s.scene->Panel();
    for (const engine::Button* button : panel.buttons) {
        EXPECT_TRUE(Shows(*button));
    }
    const auto texts = Texts(shown);
    EXPECT_TRUE(Has(texts, unit->Unit()->Name()));
    EXPECT_TRUE(Has(texts, panel.healthText->GetText()));
    EXPECT_TRUE(Has(texts, unit->Abilities()[1]->Description()));
    // The tooltip names the ability and its cooldown over the description,
    // the three apart.
    const game::AbilityEntity& chosen = *unit->Abilities()[1];
    ASSERT_NE(chosen.Ability(), nullptr);
    EXPECT_TRUE(Has(texts, chosen.Ability()->Data().name));
    EXPECT_TRUE(Has(texts, game::CooldownLine(chosen.BaseCoolDown(), chosen.CurrentCooldown())));
    const std::vector<const engine::Text*> tooltip = {
        panel.abilityNameText, panel.abilityCooldownText, panel.descriptionText};
    // Starting j at i + 1 compares each pair once: name with cooldown, name with description, then
    // cooldown with description.
    for (std::size_t i = 0; i < tooltip.size(); ++i) {
        ASSERT_NE(tooltip[i], nullptr);
        EXPECT_TRUE(Shows(*tooltip[i]));
        for (std::size_t j = i + 1; j < tooltip.size(); ++j) {
            EXPECT_FALSE(Overlap(tooltip[i]->Rect(), tooltip[j]->Rect()))
                << tooltip[i]->Object().Path() << " and " << tooltip[j]->Object().Path();
        }
    }

    // Every button shown is marked, and no two buttons anywhere share a spot,
    // shown or not, so no mix of them can collide.
    const auto buttons = Only<engine::Button>(shown);
    EXPECT_GE(buttons.size(), 5u) << "exit, pass and three abilities";
    for (const engine::Button* button : buttons) {
        EXPECT_TRUE(Marked(*button)) << button->Object().Path();
    }
    // Takes hidden buttons too, which the list above leaves out, and compares their resting
    // rectangles.
    const auto all = Only<engine::Button>(Widgets(*s.rt, false));
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(Overlap(all[i]->Rect(), all[j]->Rect()))
                << all[i]->Object().Path() << " and " << all[j]->Object().Path();
        }
    }
}

// One way for the match to end. The loser is the side whose King is struck down, and buttonsShown
// holds the names of the button objects, not the words on them.
struct EndCase {
    const char* name;
    UnitTeam loser;
    bool phone;
    const char* victory;
    std::vector<const char*> buttonsShown;
};
// GoogleTest finds this by argument lookup and prints the case's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndScreen : public ::testing::TestWithParam<EndCase> {};

// The King falls in a real play-out; the end screen covers the board, its
// texts as the match wrote them, the victory text the largest on it.
TEST_P(EndScreen, CoversTheBoardWithItsTextsAndOnlyItsButtonsLabelled) {
    const EndCase& c = GetParam();
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    auto& hooks = s.scene->Match().Hooks();
    // The hooks are replaced before the King falls, so the end screen is built from these answers.
    // The capture of c by reference holds because the parameter outlives the test body.
    hooks.internetReachable = [] { return true; };
    hooks.isPhone = [&c] { return c.phone; };
    s.rt->Prefs().SetInt("FirstLaunch", 1);
    s.rt->RunFor(1.0);
    game::UnitEntity* king = s.First(c.loser, true);
    ASSERT_NE(king, nullptr);
    // The damage is far beyond what a unit's health comes to, but the match is not over yet: it
    // has to end by itself in the play-out that Pass sets going.
    king->UnitHealth()->ReduceHealth(10000, {}, true, nullptr, false);
    s.Pass();
    ASSERT_TRUE(s.rt->RunUntil([&] { return s.scene->Ended(); }, 60.0));
    s.rt->RunFor(1.0);

    engine::SceneObject* screen = s.Screens().victoryScreen.Get();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->ActiveInHierarchy());
    // Gathers from the end screen's own branch, so texts and buttons elsewhere in the scene cannot
    // satisfy or upset the checks on it.
    const auto shown = Widgets(*screen);
    ExpectLaidOut(shown);
    const auto texts = Texts(shown);
    EXPECT_TRUE(Has(texts, c.victory));
    EXPECT_TRUE(Has(texts, "by Regicide"));
    // The gold on offer shows only beside the button that claims it.
    EXPECT_EQ(Has(texts, "30"), c.loser == UnitTeam::Purple);

    const engine::Widget* dim = screen->GetComponent<engine::Widget>();
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->Rect(), (UiRect{0.0f, 0.0f, kW, kH}));
    EXPECT_TRUE(dim->ReceivesPointer()) << "taps must not reach the board behind it";
    // Widgets draw in tree order: the end screen goes over the unit panel.
    const auto all = Widgets(*s.rt, false);
    // Gives a widget's index in tree order, where a larger index is drawn later and so lies on
    // top. A pointer that is not in the list gets the size of the list.
    const auto at = [&all](const engine::Widget* w) {
        return std::find(all.begin(), all.end(), w) - all.begin();
    };
    EXPECT_GT(at(dim), at(s.scene->Panel().buttons.front()));
    EXPECT_GT(at(dim), at(s.scene->Panel().healthText));

    const engine::Text* victory = s.Screens().victoryText.Get();
    // Takes the texts shown in the whole scene, not only those of the end screen. The victory text
    // is among them, which is why an equal size is allowed.
    for (const engine::Text* text : Only<engine::Text>(Widgets(*s.rt, true))) {
        EXPECT_LE(text->FontSize(), victory->FontSize()) << text->Object().Path();
    }

    std::vector<std::string> labels;
    for (const engine::Button* button : Only<engine::Button>(shown)) {
        EXPECT_TRUE(Marked(*button)) << button->Object().Path();
        labels.push_back(button->Object().Name());
    }
    // Both lists are sorted, so the order of the buttons does not matter, while a missing, extra
    // or doubled button still makes them differ.
    std::vector<std::string> expected(c.buttonsShown.begin(), c.buttonsShown.end());
    std::sort(labels.begin(), labels.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);
}

// The local player is on the Yellow side, so a fallen Purple King reads as a victory and a fallen
// Yellow one as a defeat.
INSTANTIATE_TEST_SUITE_P(
    MatchLayout, EndScreen,
    ::testing::Values(
        EndCase{"WinOnAPhone", UnitTeam::Purple, true, "Victory!", {"Reward", "Ad Reward"}},
        EndCase{"Loss", UnitTeam::Yellow, false, "Defeat!", {"Continue"}}),
    NamedCase{});

// The name plate stands for its whole panel when the panel's movement is followed.
engine::PosedWidget Posed(const engine::Ref<game::PlayerPanel>& panel) {
    return engine::PoseWidget(*panel->namePlateBackgroundImage);
}

// Through one play-out: the panels and the bar leave the canvas, the banner
// pops up at the end of it and fades as planning opens, and all come back.
TEST(MatchLayout, APlayOutMovesThePanelsAwayAndTheBannerInAndBackAgain) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(2.0);
    const auto& screens = s.Screens();
    const auto* bar = screens.actionBar->Object().GetComponent<engine::Widget>();
    ASSERT_NE(bar, nullptr);
    const auto* banner = screens.startTurnBanner->GetComponent<engine::Widget>();
    ASSERT_NE(banner, nullptr);
    const engine::Animator* bannerState = screens.startTurnAnimator.Get();

    s.Pass();
    ASSERT_TRUE(s.rt->RunUntil([&] { return s.scene->Match().TurnInProgress(); }, 10.0));
    s.rt->Tick();
    // The banner's object is active while its widget does not pass Shows, so the two checks
    // together pin down a banner that is present but invisible.
    EXPECT_TRUE(screens.startTurnBanner->ActiveInHierarchy());
    EXPECT_FALSE(Shows(*banner)) << "up all through the play-out, seen only at its end";
    s.rt->RunFor(0.6);
    // With y as the top edge growing downwards, y >= kH puts the whole plate under the canvas. The
    // opponent's panel leaves over the top instead, so there the bottom edge, y plus height, must
    // be at or above 0.
    EXPECT_GE(Posed(screens.localPanel).y, kH) << "below the canvas";
    EXPECT_LE(Posed(screens.opponentPanel).y + Posed(screens.opponentPanel).height, 0.0f);
    EXPECT_GE(engine::PoseWidget(*bar).y, kH);

    ASSERT_TRUE(s.rt->RunUntil([&] { return bannerState->IsInState("StartTurn"); }, 60.0));
    // Gives the pop time to finish. The state is asserted again afterwards, since the pose below
    // means nothing if the banner has already moved on to fading.
    s.rt->RunFor(0.5);
    ASSERT_TRUE(bannerState->IsInState("StartTurn"));
    EXPECT_TRUE(Shows(*banner));
    const engine::PosedWidget popped = engine::PoseWidget(*banner);
    EXPECT_FLOAT_EQ(popped.scale, 1.0f);
    // At full scale with the pose equal to the rectangle, the animation has brought the banner
    // exactly to its laid out place.
    EXPECT_EQ((UiRect{popped.x, popped.y, popped.width, popped.height}), banner->Rect());

    ASSERT_TRUE(s.rt->RunUntil([&] { return !s.scene->Match().TurnInProgress(); }, 10.0));
    s.rt->RunFor(0.6);
    EXPECT_FALSE(Shows(*banner));
    EXPECT_FALSE(banner->ReceivesPointer()) << "the faded banner must let taps reach the board";
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one from image and widget pointers together.
    for (const engine::Widget* w :
         {static_cast<const engine::Widget*>(screens.localPanel->namePlateBackgroundImage),
          static_cast<const engine::Widget*>(screens.opponentPanel->namePlateBackgroundImage),
          bar}) {
        const engine::PosedWidget at = engine::PoseWidget(*w);
        EXPECT_EQ((UiRect{at.x, at.y, at.width, at.height}), w->Rect()) << w->Object().Path();
    }
}

// The resign control waits out of sight until the exit button slides it out.
TEST(MatchLayout, TheResignControlSlidesOutBesideTheExitButtonAndBackOffTheCanvas) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(1.0);
    engine::SceneObject* exit = s.Screens().exitButton.Get();
    ASSERT_NE(exit, nullptr);
    ASSERT_FALSE(exit->Children().empty());
    // The sliding group is the first child of the exit button's object, so a child put in front of
    // it would make this test pick up the wrong one.
    engine::SceneObject& group = *exit->Children().front();
    auto* slide = group.GetComponent<engine::Animator>();
    ASSERT_NE(slide, nullptr);
    const engine::Button* resign = group.GetComponentInChildren<engine::Button>();
    ASSERT_NE(resign, nullptr);
    EXPECT_TRUE(Marked(*resign));
    EXPECT_FALSE(Shows(*resign));

    // Plays the animation by its state name and does not click the exit button, so this covers the
    // movement and not the wiring of the click.
    slide->Play("Slide Out");
    s.rt->RunFor(0.5);
    EXPECT_TRUE(Shows(*resign));
    engine::PosedWidget at = engine::PoseWidget(*resign);
    // Slid out, the control stands at its resting rectangle; the hidden position is the one the
    // animation makes.
    EXPECT_EQ((UiRect{at.x, at.y, at.width, at.height}), resign->Rect());
    EXPECT_FALSE(Overlap(resign->Rect(), exit->GetComponent<engine::Button>()->Rect()));

    slide->Play("Slide In");
    s.rt->RunFor(0.5);
    at = engine::PoseWidget(*resign);
    EXPECT_LE(at.x + at.width, 0.0f) << "tucked past the left edge";
}

struct WindowCase {
    const char* name;
    int width;
    int height;
};

class FloatingText : public ::testing::TestWithParam<WindowCase> {};

// A hit on a unit shows its signed number over the unit's health bar,
// centred on the unit and clear of the bar, whatever the window's size,
// popping in.
TEST_P(FloatingText, SitsAboveItsUnitsHealthBarAndPopsIn) {
    const WindowCase& c = GetParam();
    OfflineScene s(c.width, c.height);
    ASSERT_NE(s.scene, nullptr);
    // The opening camera move has ended.
    s.rt->RunFor(3.0);
    game::UnitEntity* unit = s.First(UnitTeam::Purple, false);
    ASSERT_NE(unit, nullptr);
    const engine::Vec3 head =
        s.CanvasPoint(unit->GetTransform().Position() +
                      engine::Vec3{0.0f, game::HealthPips::HeadHeight(*unit), 0.0f});
    // Makes sure the unit's head is in view first, as a label placed for a point off the canvas
    // would prove little.
    ASSERT_TRUE(head.x > 0.0f && head.x < kW && head.y > 0.0f && head.y < kH);

    unit->UnitHealth()->ReduceHealth(3, {}, false, nullptr, false);
    const game::StatusText* text = nullptr;
    // Stops as soon as the label turns up, early enough to catch it while it is still small. The
    // text begins with the Unicode minus sign U+2212, not with a hyphen, so searching for "-3"
    // would not find it.
    ASSERT_TRUE(s.rt->RunUntil(
        [&] {
            for (const game::StatusText* t :
                 unit->Object().GetComponentsInChildren<game::StatusText>()) {
                if (t->Label() != nullptr && t->Label()->GetText() == "\u22123") {
                    text = t;
                    return true;
                }
            }
            return false;
        },
        2.0));
    const engine::Text& label = *text->Label();
    // A copy of the resting rectangle. The pose starts small and grows, so position and size are
    // measured here and the scale is checked separately.
    const UiRect r = label.Rect();
    EXPECT_NEAR(r.x + r.width * 0.5f, head.x, 1.5f);
    EXPECT_NEAR(r.y + r.height, game::HealthPips::TextBottom(head.y), 1.5f);
    // Clear of the bar it stands on.
    const engine::SceneObject* bar = s.Screens().healthPips->BarObject(*unit);
    ASSERT_NE(bar, nullptr);
    for (const Widget* part : Widgets(*bar)) {
        SCOPED_TRACE(part->Object().Path());
        EXPECT_FALSE(Overlap(part->Rect(), r));
        // Stronger than not overlapping: each part of the bar must begin below the label's bottom
        // edge, so the label cannot pass by standing beside the bar.
        EXPECT_GT(part->Rect().y, r.y + r.height);
    }
    // Fits its text: wider than a line of it would be at its size, yet not a
    // fixed box.
    EXPECT_GE(r.height, static_cast<float>(label.FontSize()));
    // The limits scale with the font: at size 20 the label must be at least 10 and less than 60
    // wide.
    EXPECT_GE(r.width, static_cast<float>(label.FontSize()) * 0.5f);
    EXPECT_LT(r.width, static_cast<float>(label.FontSize()) * 3.0f);
    EXPECT_LT(engine::PoseWidget(label).scale, 1.0f) << "starts small";

    s.rt->RunFor(0.5);
    const engine::PosedWidget settled = engine::PoseWidget(label);
    EXPECT_FLOAT_EQ(settled.scale, 1.0f);
    EXPECT_NEAR(settled.x + settled.width * 0.5f, head.x, 1.5f);
}

// ---------------------------------------------------------------- health bars

const engine::Image* BarPart(const engine::SceneObject& bar, const char* name) {
    for (const engine::SceneObject* child : bar.Children()) {
        if (child->Name() == name) {
            return child->GetComponent<engine::Image>();
        }
    }
    return nullptr;
}

// Keeps registry order. The batch test depends on that, as it pairs the units of two scenes by
// index.
std::vector<game::UnitEntity*> LiveUnits(const OfflineScene& s) {
    std::vector<game::UnitEntity*> out;
    for (game::UnitEntity* unit : s.scene->Board().Registry().AllUnits()) {
        if (unit != nullptr && unit->IsAlive()) {
            out.push_back(unit);
        }
    }
    return out;
}

TEST(HealthBars, EveryUnitOfBothSidesHasOneInItsSideColourThatFollowsItsHealth) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(1.0);
    const game::HealthPips& pips = *s.Screens().healthPips;
    const auto units = LiveUnits(s);
    // Fixes the number of units at the start for both sides together, so the loop below cannot
    // pass on a short list.
    ASSERT_EQ(units.size(), 12u);
    EXPECT_EQ(pips.BarCount(), units.size());
    for (const game::UnitEntity* unit : units) {
        SCOPED_TRACE(unit->Object().Path());
        const engine::SceneObject* bar = pips.BarObject(*unit);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->ActiveInHierarchy());
        const engine::Image* fill = BarPart(*bar, "Fill");
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->GetColor(), game::HealthPips::TeamColor(*unit));
        EXPECT_FLOAT_EQ(fill->FillAmount(), 1.0f);
        // Centred over the unit's head.
        const engine::Vec3 head =
            s.CanvasPoint(unit->GetTransform().Position() +
                          engine::Vec3{0.0f, game::HealthPips::HeadHeight(*unit), 0.0f});
        EXPECT_NEAR(fill->Rect().x + fill->Rect().width * 0.5f, head.x, 0.5f);
        // The bar's bottom edge is above the head point, since a smaller y is higher on the
        // canvas.
        EXPECT_LT(fill->Rect().y + fill->Rect().height, head.y);
    }
    // The loop would also pass if both sides shared one colour, so the two are compared here.
    EXPECT_NE(game::HealthPips::TeamColor(*s.First(UnitTeam::Yellow, false)),
              game::HealthPips::TeamColor(*s.First(UnitTeam::Purple, false)));

    // A hit, a heal past the maximum, and a value set by the brawl.
    game::UnitEntity* hurt = s.First(UnitTeam::Purple, false);
    game::Health& health = *hurt->UnitHealth();
    const engine::Image* fill = BarPart(*pips.BarObject(*hurt), "Fill");
    const float max = static_cast<float>(health.MaxHealth);
    // No tick runs between these changes, so the fill has to follow the health events themselves.
    // With a maximum of 5 it would go to 0.4, then 0.6, then stop at 1 because the heal of 9 is
    // capped, and end at 0.2.
    health.ReduceHealth(3, {}, true, nullptr, false);
    EXPECT_FLOAT_EQ(fill->FillAmount(), (max - 3.0f) / max) << "at once, on the event";
    health.IncreaseHealth(1, false);
    EXPECT_FLOAT_EQ(fill->FillAmount(), (max - 2.0f) / max);
    health.IncreaseHealth(9, false);
    EXPECT_FLOAT_EQ(fill->FillAmount(), 1.0f);
    // The field is written directly and the change is then announced by hand, which is the other
    // way a bar can learn of new health.
    health.CurrentHealth = 1;
    health.NotifyHealthChanged();
    EXPECT_FLOAT_EQ(fill->FillAmount(), 1.0f / max);
    // One pip per point: a tick between each two.
    std::size_t ticks = 0;
    for (const engine::SceneObject* child : pips.BarObject(*hurt)->Children()) {
        ticks += child->Name() == "Tick" ? 1u : 0u;
    }
    // A maximum of 5 needs 4 ticks, because the two ends of the bar have none.
    EXPECT_EQ(ticks, static_cast<std::size_t>(health.MaxHealth - 1));
}

// Whatever shows a side by its colour (its pips, its panel, its name in the
// caption, the tooltip's stripe) takes it from the palette chosen before the
// match.
TEST(TeamColours, EveryMarkOfASideFollowsThePalette) {
    using Palette = game::GameBoard::Palette;
    for (const Palette palette : {Palette::Standard, Palette::ColourBlind}) {
        SCOPED_TRACE(palette == Palette::Standard ? "standard" : "colour-blind");
        // A new scene for each palette, because the palette is chosen while the scene is being set
        // up.
        OfflineScene s(1280, 720, palette);
        ASSERT_NE(s.scene, nullptr);
        s.rt->RunFor(1.0);
        for (const UnitTeam team : {UnitTeam::Yellow, UnitTeam::Purple}) {
            SCOPED_TRACE(team == UnitTeam::Yellow ? "Yellow" : "Purple");
            const engine::Color side = game::GameBoard::TeamColor(team, palette);
            game::UnitEntity* unit = s.First(team, false);
            ASSERT_NE(unit, nullptr);
            const engine::SceneObject* bar = s.Screens().healthPips->BarObject(*unit);
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(BarPart(*bar, "Fill")->GetColor(), side) << "the pips";

            const game::PlayerPanel* panel = team == UnitTeam::Yellow
                                                 ? s.Screens().localPanel.Get()
                                                 : s.Screens().opponentPanel.Get();
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->namePlateBackgroundImage->GetColor(), side) << "the panel";

            // The caption's side word: the side's colour, lightened for purple.
            const engine::Color word =
                team == UnitTeam::Purple ? engine::Color::Lerp(side, engine::Color::White(), 0.35f)
                                         : side;
            // The colour is searched for as hex text inside the caption. For purple it is first
            // moved 35 percent of the way to white, so a channel of 0.4 becomes 0.4 + 0.35 * 0.6 =
            // 0.61.
            EXPECT_NE(game::TurnPhase::CaptionLine(unit, nullptr).find(word.ToHex()),
                      std::string::npos)
                << "the caption";

            game::UnitTooltip* tooltip = game::UnitTooltip::Find(*s.rt);
            ASSERT_NE(tooltip, nullptr);
            // Points at a spot half a unit above the unit's origin, through the same camera the
            // player sees through.
            tooltip->PointerMoved(engine::FindMainCamera(*s.rt)->WorldToScreenPoint(
                                      unit->GetTransform().Position() + engine::Vec3{0, 0.5f, 0}),
                                  false);
            ASSERT_NE(tooltip->ShownUnit(), nullptr);
            // The expected tint is looked up for the unit the tooltip reports, so the stripe is
            // held against what the tooltip really shows.
            EXPECT_EQ(tooltip->stripe->GetColor(),
                      game::Unit::TeamTint(*s.rt, tooltip->ShownUnit()->Team()))
                << "the tooltip";
        }
    }
}

TEST(HealthBars, AKingWarnsAtAThirdOfItsHealthAndNoOtherUnitDoes) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(1.0);
    const game::HealthPips& pips = *s.Screens().healthPips;
    struct Case {
        const char* name;
        // Chooses between the side's King and its first other unit, by way of First.
        bool king;
        // Health left as a function of the maximum.
        int (*left)(int max);
        bool warns;
    };
    const std::vector<Case> cases = {
        {"king full", true, [](int max) { return max; }, false},
        {"king just above a third", true, [](int max) { return max / 3 + 1; }, false},
        {"king at a third", true, [](int max) { return max / 3; }, true},
        {"king at 1", true, [](int) { return 1; }, true},
        {"another unit at 1", false, [](int) { return 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case brings health below 1, so the unit stays alive and First finds the same King
        // each time.
        game::UnitEntity* unit = s.First(UnitTeam::Yellow, c.king);
        ASSERT_NE(unit, nullptr);
        game::Health& health = *unit->UnitHealth();
        // A maximum a third of which is whole, so the boundary itself is tried.
        health.MaxHealth = 12;
        // With a maximum of 12 the cases come to 12, 5, 4 and 1, so 5 lies just above the third
        // and 4 exactly on it.
        const int target = c.left(health.MaxHealth);
        // Filling up first makes the hit below land on the target whatever the health was before:
        // 12 - 5 = 7 points of damage leave 5.
        health.IncreaseHealth(health.MaxHealth, false);
        health.ReduceHealth(health.CurrentHealth - target, {}, true, nullptr, false);
        ASSERT_EQ(health.CurrentHealth, target);
        const engine::Image* warning = BarPart(*pips.BarObject(*unit), "Warning");
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->Object().ActiveSelf(), c.warns);
        EXPECT_EQ(game::HealthPips::LowHealthKing(*unit), c.warns);
        if (c.warns) {
            s.rt->RunFor(0.1);
            // A red ring round the bar, outside its frame.
            const UiRect frame = warning->Rect();
            const UiRect backing = BarPart(*pips.BarObject(*unit), "Backing")->Rect();
            // The ring has to reach past the backing on both the left and the right.
            EXPECT_LT(frame.x, backing.x);
            EXPECT_GT(frame.x + frame.width, backing.x + backing.width);
            EXPECT_GT(warning->GetColor().r, 0.9f);
            EXPECT_LT(warning->GetColor().g, 0.2f);
        }
        // Back to full, so the next case on the same unit starts without a warning left over.
        health.IncreaseHealth(health.MaxHealth, false);
    }
}

// A batch run draws nothing, so its bars are not placed tick by tick; a
// frame drawn after all puts every part where a window's bars stand.
TEST(HealthBars, InABatchRunTheyArePlacedOnlyForADrawnFrameJustAsInAWindow) {
    // Both scenes use the same seed, size and palette and differ only in being headless, so a
    // difference between their bars comes from how they are placed.
    OfflineScene window;
    OfflineScene batch(1280, 720, game::GameBoard::Palette::Standard, true);
    ASSERT_NE(window.scene, nullptr);
    ASSERT_NE(batch.scene, nullptr);
    window.rt->RunFor(1.0);
    batch.rt->RunFor(1.0);
    const auto units = LiveUnits(window);
    const auto batchUnits = LiveUnits(batch);
    ASSERT_EQ(units.size(), batchUnits.size());
    // Lists the rectangles of a bar's shown parts in tree order, so that the same index means the
    // same part in both scenes.
    const auto parts = [](const OfflineScene& s, const game::UnitEntity& unit) {
        std::vector<UiRect> rects;
        for (const Widget* part : Widgets(*s.Screens().healthPips->BarObject(unit))) {
            rects.push_back(part->Rect());
        }
        return rects;
    };
    // Compares exactly, without a tolerance: the batch run must arrive at the very numbers the
    // window does. The asserts return from this lambda only.
    const auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto a = parts(window, *units[i]);
            const auto b = parts(batch, *batchUnits[i]);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t j = 0; j < a.size(); ++j) {
                EXPECT_EQ(a[j].x, b[j].x);
                EXPECT_EQ(a[j].y, b[j].y);
                EXPECT_EQ(a[j].width, b[j].width);
                EXPECT_EQ(a[j].height, b[j].height);
            }
        }
    };
    // Copied before any frame is announced, so it keeps the unplaced position after the bars have
    // been moved.
    const UiRect unplaced =
        BarPart(*batch.Screens().healthPips->BarObject(*batchUnits[0]), "Fill")->Rect();
    const UiRect placed =
        BarPart(*window.Screens().healthPips->BarObject(*units[0]), "Fill")->Rect();
    EXPECT_NE(unplaced.x, placed.x) << "not placed without a frame";
    // As a window draws: the render hook runs before each frame in both.
    window.rt->NotifyBeforeRender();
    batch.rt->NotifyBeforeRender();
    same("first frame");

    // A unit moves; the batch's bar stays put until the next frame.
    const engine::Image* movedFill = BarPart(
        *batch.Screens().healthPips->BarObject(*batch.First(UnitTeam::Purple, false)), "Fill");
    // Kept by value, because movedFill goes on pointing at the live image.
    const float before = movedFill->Rect().x;
    for (OfflineScene* s : {&window, &batch}) {
        game::UnitEntity* unit = s->First(UnitTeam::Purple, false);
        unit->GetTransform().SetPosition(unit->GetTransform().Position() +
                                         engine::Vec3{0.0f, 0.0f, 1.0f});
        // A tick alone, without the render hook, moves the window's bar but must leave the batch's
        // bar where it was.
        s->rt->Tick();
    }
    EXPECT_EQ(movedFill->Rect().x, before);
    window.rt->NotifyBeforeRender();
    batch.rt->NotifyBeforeRender();
    EXPECT_NE(movedFill->Rect().x, before);
    same("after a move");
}

TEST(HealthBars, FollowTheirUnitAndGoWhenItStartsDying) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(1.0);
    const game::HealthPips& pips = *s.Screens().healthPips;
    game::UnitEntity* unit = s.First(UnitTeam::Purple, false);
    const engine::SceneObject* bar = pips.BarObject(*unit);
    const engine::Image* fill = BarPart(*bar, "Fill");
    const float before = fill->Rect().x;

    // A move along z is enough, because the check below expects it to shift the bar sideways on
    // the canvas.
    unit->GetTransform().SetPosition(unit->GetTransform().Position() +
                                     engine::Vec3{0.0f, 0.0f, 1.0f});
    s.rt->Tick();
    const engine::Vec3 head =
        s.CanvasPoint(unit->GetTransform().Position() +
                      engine::Vec3{0.0f, game::HealthPips::HeadHeight(*unit), 0.0f});
    EXPECT_NE(fill->Rect().x, before);
    EXPECT_NEAR(fill->Rect().x + fill->Rect().width * 0.5f, head.x, 0.5f);

    game::Health& health = *unit->UnitHealth();
    // Takes exactly the health that is left, so the fill reaches 0 while the death itself has not
    // begun.
    health.ReduceHealth(health.CurrentHealth, {}, true, nullptr, false);
    s.rt->Tick();
    EXPECT_TRUE(bar->ActiveSelf()) << "an empty bar until the death starts";
    EXPECT_FLOAT_EQ(fill->FillAmount(), 0.0f);
    health.StartDeathNoStagger();
    s.rt->Tick();
    EXPECT_FALSE(bar->ActiveSelf());
    // Lets the death run its course, to see that the bar does not come back once the unit counts
    // as dead.
    s.rt->RunFor(1.0);
    EXPECT_TRUE(health.IsDead());
    EXPECT_FALSE(bar->ActiveSelf());
}

TEST(AbilityTooltip, CooldownLineSaysTheCooldownAndHowLongUntilReady) {
    struct Case {
        int base;
        int current;
        const char* line;
    };
    // The first number is the full cooldown and the second the turns still to wait. A base of 0
    // has its own wording, a wait of 0 drops the second half, and each number chooses between turn
    // and turns for itself, as 2 and 1 in the last row show.
    const std::vector<Case> cases = {
        {0, 0, "No cooldown"},
        {1, 0, "Cooldown: 1 turn"},
        {3, 0, "Cooldown: 3 turns"},
        {3, 2, "Cooldown: 3 turns \u00B7 ready in 2 turns"},
        {2, 1, "Cooldown: 2 turns \u00B7 ready in 1 turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(game::CooldownLine(c.base, c.current), c.line);
    }
}

// The shapes are 16:9, 4:3 and 9:16. The middle one is also smaller in pixels, so a mix-up between
// pixels and canvas units would show.
INSTANTIATE_TEST_SUITE_P(MatchLayout, FloatingText,
                         ::testing::Values(WindowCase{"Reference", 1280, 720},
                                           WindowCase{"SmallSquarer", 800, 600},
                                           WindowCase{"Upright", 720, 1280}),
                         NamedCase{});

}  // namespace
