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
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/MatchScreens.h"
#include "game/turn/StateManager.h"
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

struct NamedCase {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};

constexpr float kW = engine::kReferenceCanvasWidth;
constexpr float kH = engine::kReferenceCanvasHeight;

// The offline match as the game starts it: the scene, the player's save in
// memory, the match under way.
struct OfflineScene {
    explicit OfflineScene(int width = 1280, int height = 720) {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        options.screenWidth = width;
        options.screenHeight = height;
        rt = std::make_unique<engine::Runtime>(options);
        rt->Rng().InitState(1);
        std::string error;
        const auto assets = game::FindAssetsDir(&error);
        if (assets.empty() || game::Definitions::Load(*rt, assets) == nullptr) {
            ADD_FAILURE() << "the content did not load " << error;
            return;
        }
        game::CloudSaver::Of(*rt).Initialize({nullptr, nullptr});
        auto& collection = game::Collection::Of(*rt);
        collection.Initialize();
        collection.SetMyCollection();
        rt->RegisterScene("Game Board",
                          [this](engine::Runtime& r) { scene = &game::OfflineMatch::Start(r, 1); });
        rt->LoadScene("Game Board");
        if (scene == nullptr) {
            ADD_FAILURE() << "no scene";
        }
    }
    ~OfflineScene() {
        if (rt) {
            game::CloudSaver::Of(*rt).DeInit();
        }
    }

    const game::MatchScreens& Screens() const { return scene->Screens(); }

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
        const engine::Vec3 screen = engine::FindMainCamera(*rt)->WorldToScreenPoint(world);
        return {screen.x / static_cast<float>(rt->ScreenWidth()) * kW,
                kH - screen.y / static_cast<float>(rt->ScreenHeight()) * kH, 0.0f};
    }

    // The turn's plan given up: the computer plans and the turn plays out.
    void Pass() const {
        engine::Button* pass = Screens().localPanel->PassTurnButton();
        ASSERT_NE(pass, nullptr);
        ASSERT_TRUE(pass->Click());
    }

    std::unique_ptr<engine::Runtime> rt;
    game::OfflineMatch* scene = nullptr;
};

bool Shows(const Widget& w) {
    return w.Visible() && engine::PoseWidget(w).alpha > 0.01f;
}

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

std::vector<const Widget*> Widgets(const engine::Runtime& rt, bool shownOnly) {
    std::vector<const Widget*> out;
    for (const engine::SceneObject* root : rt.RootObjects()) {
        Collect(*root, shownOnly, out);
    }
    return out;
}

std::vector<const Widget*> Widgets(const engine::SceneObject& root) {
    std::vector<const Widget*> out;
    Collect(root, true, out);
    return out;
}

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

bool Inside(float x, float y, float width, float height, float slack = 0.5f) {
    return x >= -slack && y >= -slack && x + width <= kW + slack && y + height <= kH + slack;
}

bool Overlap(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

bool Contains(const UiRect& r, engine::Vec3 p) {
    return p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height;
}

std::vector<std::string> Texts(const std::vector<const Widget*>& widgets) {
    std::vector<std::string> out;
    for (const engine::Text* text : Only<engine::Text>(widgets)) {
        out.push_back(engine::StripRichText(text->GetText()));
    }
    return out;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Every shown widget sits on the canvas, at rest where it is posed.
void ExpectLaidOut(const std::vector<const Widget*>& shown) {
    ASSERT_FALSE(shown.empty());
    for (const Widget* w : shown) {
        SCOPED_TRACE(w->Object().Path());
        const UiRect& r = w->Rect();
        EXPECT_GT(r.width, 0.0f);
        EXPECT_GT(r.height, 0.0f);
        EXPECT_TRUE(Inside(r.x, r.y, r.width, r.height))
            << r.x << ", " << r.y << " " << r.width << " x " << r.height;
        const engine::PosedWidget posed = engine::PoseWidget(*w);
        EXPECT_TRUE(Inside(posed.x, posed.y, posed.width, posed.height))
            << "posed at " << posed.x << ", " << posed.y;
    }
}

// Labelled by a text of its own or marked by an icon.
bool Marked(const engine::Button& button) {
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
        ASSERT_NE(object->Get(), nullptr);
        EXPECT_FALSE(object->Get()->ActiveInHierarchy()) << object->Get()->Name();
    }
}

TEST(MatchLayout, ASelectedUnitShowsItsPanelBesideTheBoardWithEveryButtonMarked) {
    OfflineScene s;
    ASSERT_NE(s.scene, nullptr);
    s.rt->RunFor(2.0);
    game::UnitEntity* unit = nullptr;
    for (game::UnitEntity* candidate : s.scene->Board().Registry().AllUnits()) {
        if (candidate != nullptr && candidate->Team() == UnitTeam::Yellow &&
            candidate->Abilities().size() == game::AbilityUI::kAbilityButtons + 1) {
            unit = candidate;
            break;
        }
    }
    ASSERT_NE(unit, nullptr) << "a unit with a full row of abilities";
    s.scene->Input().SetSelectedUnit(unit);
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

    // Every button shown is marked, and no two buttons anywhere share a spot,
    // shown or not, so no mix of them can collide.
    const auto buttons = Only<engine::Button>(shown);
    EXPECT_GE(buttons.size(), 5u) << "exit, pass and three abilities";
    for (const engine::Button* button : buttons) {
        EXPECT_TRUE(Marked(*button)) << button->Object().Path();
    }
    const auto all = Only<engine::Button>(Widgets(*s.rt, false));
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(Overlap(all[i]->Rect(), all[j]->Rect()))
                << all[i]->Object().Path() << " and " << all[j]->Object().Path();
        }
    }
}

struct EndCase {
    const char* name;
    UnitTeam loser;
    bool phone;
    const char* victory;
    std::vector<const char*> buttonsShown;
};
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
    hooks.internetReachable = [] { return true; };
    hooks.isPhone = [&c] { return c.phone; };
    s.rt->Prefs().SetInt("FirstLaunch", 1);
    s.rt->RunFor(1.0);
    game::UnitEntity* king = s.First(c.loser, true);
    ASSERT_NE(king, nullptr);
    king->UnitHealth()->ReduceHealth(10000, {}, true, nullptr, false);
    s.Pass();
    ASSERT_TRUE(s.rt->RunUntil([&] { return s.scene->Ended(); }, 60.0));
    s.rt->RunFor(1.0);

    engine::SceneObject* screen = s.Screens().victoryScreen.Get();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->ActiveInHierarchy());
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
    const auto at = [&all](const engine::Widget* w) {
        return std::find(all.begin(), all.end(), w) - all.begin();
    };
    EXPECT_GT(at(dim), at(s.scene->Panel().buttons.front()));
    EXPECT_GT(at(dim), at(s.scene->Panel().healthText));

    const engine::Text* victory = s.Screens().victoryText.Get();
    for (const engine::Text* text : Only<engine::Text>(Widgets(*s.rt, true))) {
        EXPECT_LE(text->FontSize(), victory->FontSize()) << text->Object().Path();
    }

    std::vector<std::string> labels;
    for (const engine::Button* button : Only<engine::Button>(shown)) {
        EXPECT_TRUE(Marked(*button)) << button->Object().Path();
        labels.push_back(button->Object().Name());
    }
    std::vector<std::string> expected(c.buttonsShown.begin(), c.buttonsShown.end());
    std::sort(labels.begin(), labels.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(labels, expected);
}

INSTANTIATE_TEST_SUITE_P(
    MatchLayout, EndScreen,
    ::testing::Values(
        EndCase{"WinOnAPhone", UnitTeam::Purple, true, "Victory!", {"Reward", "Ad Reward"}},
        EndCase{"Loss", UnitTeam::Yellow, false, "Defeat!", {"Continue"}}),
    NamedCase{});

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
    EXPECT_TRUE(screens.startTurnBanner->ActiveInHierarchy());
    EXPECT_FALSE(Shows(*banner)) << "up all through the play-out, seen only at its end";
    s.rt->RunFor(0.6);
    EXPECT_GE(Posed(screens.localPanel).y, kH) << "below the canvas";
    EXPECT_LE(Posed(screens.opponentPanel).y + Posed(screens.opponentPanel).height, 0.0f);
    EXPECT_GE(engine::PoseWidget(*bar).y, kH);

    ASSERT_TRUE(s.rt->RunUntil([&] { return bannerState->IsInState("StartTurn"); }, 60.0));
    s.rt->RunFor(0.5);
    ASSERT_TRUE(bannerState->IsInState("StartTurn"));
    EXPECT_TRUE(Shows(*banner));
    const engine::PosedWidget popped = engine::PoseWidget(*banner);
    EXPECT_FLOAT_EQ(popped.scale, 1.0f);
    EXPECT_EQ((UiRect{popped.x, popped.y, popped.width, popped.height}), banner->Rect());

    ASSERT_TRUE(s.rt->RunUntil([&] { return !s.scene->Match().TurnInProgress(); }, 10.0));
    s.rt->RunFor(0.6);
    EXPECT_FALSE(Shows(*banner));
    EXPECT_FALSE(banner->ReceivesPointer()) << "the faded banner must let taps reach the board";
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
    engine::SceneObject& group = *exit->Children().front();
    auto* slide = group.GetComponent<engine::Animator>();
    ASSERT_NE(slide, nullptr);
    const engine::Button* resign = group.GetComponentInChildren<engine::Button>();
    ASSERT_NE(resign, nullptr);
    EXPECT_TRUE(Marked(*resign));
    EXPECT_FALSE(Shows(*resign));

    slide->Play("Slide Out");
    s.rt->RunFor(0.5);
    EXPECT_TRUE(Shows(*resign));
    engine::PosedWidget at = engine::PoseWidget(*resign);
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

// A hit on a unit shows its number centred on the unit's place on the
// canvas, whatever the window's size, popping in.
TEST_P(FloatingText, SitsOnItsUnitsCanvasPointAndPopsIn) {
    const WindowCase& c = GetParam();
    OfflineScene s(c.width, c.height);
    ASSERT_NE(s.scene, nullptr);
    // The opening camera move has ended.
    s.rt->RunFor(3.0);
    game::UnitEntity* unit = s.First(UnitTeam::Purple, false);
    ASSERT_NE(unit, nullptr);
    const engine::Vec3 expected = s.CanvasPoint(unit->GetTransform().Position());
    ASSERT_TRUE(expected.x > 0.0f && expected.x < kW && expected.y > 0.0f && expected.y < kH);

    unit->UnitHealth()->ReduceHealth(3, {}, false, nullptr, false);
    const game::StatusText* text = nullptr;
    ASSERT_TRUE(s.rt->RunUntil(
        [&] {
            for (const game::StatusText* t :
                 unit->Object().GetComponentsInChildren<game::StatusText>()) {
                if (t->Label() != nullptr && t->Label()->GetText() == "3") {
                    text = t;
                    return true;
                }
            }
            return false;
        },
        2.0));
    const engine::Text& label = *text->Label();
    const UiRect r = label.Rect();
    // Where the window shows it: on the unit's screen point.
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(*s.rt);
    const engine::Vec3 screen =
        engine::FindMainCamera(*s.rt)->WorldToScreenPoint(unit->GetTransform().Position());
    const auto drawnCentre = [&] {
        const engine::CanvasMapping::Placed p = engine::PlacedInWindow(label, mapping);
        return engine::Vec3{(p.x0 + p.x1) * 0.5f, (p.y0 + p.y1) * 0.5f, 0.0f};
    };
    const float windowY = static_cast<float>(c.height) - screen.y;
    EXPECT_NEAR(drawnCentre().x, screen.x, 1.5f);
    EXPECT_NEAR(drawnCentre().y, windowY, 1.5f);
    // Fits its text: wider than a line of it would be at its size, yet not a
    // fixed box.
    EXPECT_GE(r.height, static_cast<float>(label.FontSize()));
    EXPECT_GE(r.width, static_cast<float>(label.FontSize()) * 0.5f);
    EXPECT_LT(r.width, static_cast<float>(label.FontSize()) * 3.0f);
    EXPECT_LT(engine::PoseWidget(label).scale, 1.0f) << "starts small";

    s.rt->RunFor(0.5);
    const engine::PosedWidget settled = engine::PoseWidget(label);
    EXPECT_FLOAT_EQ(settled.scale, 1.0f);
    EXPECT_NEAR(drawnCentre().x, screen.x, 1.5f);
}

INSTANTIATE_TEST_SUITE_P(MatchLayout, FloatingText,
                         ::testing::Values(WindowCase{"Reference", 1280, 720},
                                           WindowCase{"SmallSquarer", 800, 600},
                                           WindowCase{"Upright", 720, 1280}),
                         NamedCase{});

}  // namespace
