/*
 * Runs a one-time guided tour over the main menu: a lit overlay button marks one menu place at a
 * time, while two text panels and a pulsing pointer explain it. BuildOverviewTour creates the
 * parts hidden, and OnStart shows them only when the saved keys allow it, then schedules
 * DelayedStart for the first explanation. After that each accepted press runs a Select handler,
 * which shows the text for the next place and then calls ProgressStage to move the light there.
 * The handlers share stage_ and started_ to turn away presses out of turn. EndTutorial stores the
 * key that keeps the tour from running again, hides the parts and disables the component.
 */
#include "game/scene/OverviewTour.h"

#include <array>
#include <string>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasMapping.h"
#include "engine/ui/CanvasRoom.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiHitTest.h"
#include "game/online/TogglePrivateMatch.h"
#include "game/presentation/DailyWins.h"
#include "game/progression/PlayerLevel.h"
#include "game/scene/BoardFlow.h"
#include "game/scene/EggShop.h"
#include "game/scene/MenuLayout.h"
#include "game/scene/MenuScreens.h"
#include "game/scene/PlayerInfoMain.h"

namespace game {

namespace {

namespace names = tour_names;
namespace palette = menu_layout::palette;
using engine::UiRect;
using layout::AddImage;
using layout::AddLooks;
using layout::AddText;
using layout::Align;
using layout::Kind;
using layout::StateLook;
using layout::TextStyle;
using Side = TourPanels::Side;

// Under the menu's column, clear of every place the tour names.
constexpr UiRect kMainPanel{240, 540, 800, 84};
// Inset from the panel by 16 units at the sides and 4 above and below: 240 + 16 = 256, 800 - 32 =
// 768, 84 - 8 = 76. Moving or resizing the panel means changing this rect too; the second pair
// follows the same rule.
constexpr UiRect kMainText{256, 544, 768, 76};
// Starts 8 units under the main panel, which ends at 540 + 84 = 624.
constexpr UiRect kSecondPanel{240, 632, 800, 68};
constexpr UiRect kSecondText{256, 636, 768, 60};
constexpr TextStyle kMainStyle{24, Align::Center, true};
constexpr TextStyle kSecondStyle{20, Align::Center, false, palette::Muted};
constexpr float kPointerSize = 48.0f;
// From the target's edge to the pointer's middle, canvas units.
constexpr float kPointerGap = 30.0f;
constexpr TextStyle kPointerStyle{44, Align::Center, true, palette::Gold};

// The low alpha keeps the menu part under the lit overlay visible.
constexpr engine::Color kHighlight{1.0f, 0.95f, 0.75f, 0.16f};
constexpr engine::Color kFrame{1.0f, 0.80f, 0.25f, 1.0f};
constexpr engine::Color kPanelColor{0.09f, 0.10f, 0.14f, 0.96f};

// SetTexts and HideAll play these states by name, so a renamed state must be changed there as
// well.
constexpr std::array<StateLook, 2> kPanelLooks{{
    {"In", 0.3f, false, Kind::SlideIn, 0.0f, 220.0f},
    {"Out", 0.3f, false, Kind::SlideOut, 0.0f, 220.0f},
}};
constexpr std::array<StateLook, 1> kPointerLooks{{
    {"Point", 0.8f, true, Kind::Pulse, 0.2f},
}};

// The side says where the pointer stands, so the arrow faces the other way: standing left of the
// target it points right. Above leaves the switch and shares the final return, the down arrow.
const char* ArrowFor(Side side) {
    switch (side) {
        case Side::Left:
            return "\u2192";
        case Side::Right:
            return "\u2190";
        case Side::Below:
            return "\u2191";
        case Side::Above:
            break;
    }
    return "\u2193";
}

void SetShown(engine::SceneObject* object, bool shown) {
    if (object != nullptr) {
        object->SetActive(shown);
    }
}

// Null both for a missing object and for one without a widget; OverlayOver accepts either.
const engine::Widget* WidgetOf(const engine::SceneObject* object) {
    return object != nullptr ? object->GetComponent<engine::Widget>() : nullptr;
}

// An overlay button lying exactly where the target is drawn: its rect and
// its move for narrow windows.
engine::Button& OverlayOver(engine::Runtime& rt, engine::SceneObject& root, const char* name,
                            const engine::Widget* target) {
    // The button is created even without a target, so the tour's overlay pointers are set whatever
    // the menu lacks; it then simply keeps its default rect. Rect and shift are copied once, here
    // at build time.
    auto& button = rt.CreateObject(name, &root).AddComponent<engine::Button>();
    if (target != nullptr) {
        button.SetRect(target->Rect());
        button.SetNarrowShift(target->GetNarrowShift());
    }
    button.SetColor(palette::Blocker);
    // ActivateCorrectStage finds this child by the name "Frame" to switch it with the highlight.
    // It starts hidden and takes the button's narrow shift, so the two stay together in narrow
    // windows.
    auto& frame = AddImage(rt, &button.Object(), "Frame", button.Rect(), kFrame, "border");
    frame.SetNarrowShift(button.GetNarrowShift());
    frame.Object().SetActive(false);
    return button;
}

}  // namespace

// ---------------------------------------------------------------- panels

void TourPanels::PointAt(const engine::Widget& target, Side side, float dx, float dy) {
    // Kept as a Ref, not a raw pointer, because Place reads the target again on every update and
    // render and must be able to find it gone.
    target_ = const_cast<engine::Widget&>(target).SelfRef<engine::Widget>();
    side_ = side;
    dx_ = dx;
    dy_ = dy;
    if (pointer != nullptr) {
        pointer->SetText(ArrowFor(side));
        // Has to come before Place, which returns early while the pointer is inactive.
        pointer->Object().SetActive(true);
        if (auto* animator = pointer->Object().GetComponent<engine::Animator>()) {
            animator->Play("Point");
        }
    }
    Place();
}

// Recomputed from the target's current place each time, so nothing accumulates between calls. Does
// nothing without a pointer, without a target or while the pointer is hidden.
void TourPanels::Place() {
    const engine::Widget* target = target_.Get();
    if (pointer == nullptr || target == nullptr || !pointer->Object().ActiveInHierarchy()) {
        return;
    }
    // Where the target is drawn in this window, so the pointer keeps beside
    // it whatever the window's shape.
    const engine::CanvasMapping mapping = engine::CanvasMapping::Of(GetRuntime());
    // The placed edges are in window coordinates with y growing downward, and unit scales canvas
    // units to them. The pointer starts at the target's centre, and the side then replaces one of
    // the two coordinates.
    const engine::CanvasMapping::Placed placed = engine::PlacedInWindow(*target, mapping);
    const float unit = placed.unit;
    float x = (placed.x0 + placed.x1) * 0.5f;
    float y = (placed.y0 + placed.y1) * 0.5f;
    switch (side_) {
        case Side::Left:
            x = placed.x0 - kPointerGap * unit;
            break;
        case Side::Right:
            x = placed.x1 + kPointerGap * unit;
            break;
        case Side::Below:
            y = placed.y1 + kPointerGap * unit;
            break;
        case Side::Above:
            y = placed.y0 - kPointerGap * unit;
            break;
    }
    // The offset is given with y up, hence the minus for y. With edges x 400 to 500 and y 100 to
    // 140, unit 2, side Left and offset (-35, -35): x = 400 - 60 - 70 = 270 and y = 120 + 70 =
    // 190, so the pointer lands further left and lower.
    x += dx_ * unit;
    y -= dy_ * unit;
    pointer->SetRect(mapping.RectCentredAt(x, y, kPointerSize, kPointerSize));
}

void TourPanels::SetTexts(std::string main, std::string second) {
    if (mainText != nullptr) {
        mainText->SetText(std::move(main));
    }
    if (secondText != nullptr) {
        secondText->SetText(std::move(second));
    }
    for (engine::SceneObject* panel : {mainPanel, secondPanel}) {
        if (panel == nullptr) {
            continue;
        }
        // The build and HideAll leave panels inactive, so each is activated before its slide is
        // played. The slide plays again on each call, also for a panel already showing.
        panel->SetActive(true);
        if (auto* animator = panel->GetComponent<engine::Animator>()) {
            animator->Play("In");
        }
    }
}

void TourPanels::HideAll(bool slide) {
    // Dropping the target first makes later Place calls return at once.
    target_ = {};
    if (pointer != nullptr) {
        pointer->Object().SetActive(false);
    }
    for (engine::SceneObject* panel : {mainPanel, secondPanel}) {
        if (panel == nullptr) {
            continue;
        }
        auto* animator = panel->GetComponent<engine::Animator>();
        // Only a visible panel with an animator can slide out; otherwise it is switched off
        // directly, whatever was asked for.
        if (slide && animator != nullptr && panel->ActiveInHierarchy()) {
            animator->Play("Out");
        } else {
            panel->SetActive(false);
        }
    }
}

// ---------------------------------------------------------------- tour

void OverviewTour::OnStart() {
    engine::PrefsStore& prefs = GetRuntime().Prefs();
    gameBoard = BoardFlow::Find(GetRuntime());
    // Only a player past the battle tutorial, the storage notice and the
    // first egg sees it, and only once.
    if (gameBoard == nullptr || !prefs.HasKey(BoardFlow::FirstLaunchKey) ||
        !prefs.HasKey(BoardFlow::FirstNotificationKey) || !prefs.HasKey(BoardFlow::FirstEggKey) ||
        prefs.HasKey(OverviewLaunchKey)) {
        // The build left the tour's parts inactive, so disabling the component is enough to keep
        // the menu as it is.
        SetEnabled(false);
        return;
    }
    SetShown(overlay, true);
    SetShown(darken, true);
    for (engine::Button* button : {overlay1, overlay2, overlay3, overlay4, overlay5}) {
        if (button != nullptr) {
            button->Object().SetActive(true);
        }
    }
    running_ = true;
    if (EggShop* shop = gameBoard->Objects().menu.eggShop.Get()) {
        auto self = SelfRef<OverviewTour>();
        // The shop keeps this callback, so it holds a Ref instead of the raw this pointer and
        // answers false once the tour is gone.
        shop->tourInProgress = [self] {
            const OverviewTour* tour = self.Get();
            return tour != nullptr && tour->Running();
        };
    }
    AttachHandlers();
    // started_ is still false here, so this makes all five overlays refuse presses until
    // DelayedStart has shown the first text.
    ActivateCorrectStage();
    CallLater("DelayedStart", StartDelay, [this] { DelayedStart(); });
}

// Both calls can be repeated without harm. stage_ and started_ survive a disable, so the light
// returns to the place where the tour stood.
void OverviewTour::OnEnable() {
    ActivateCorrectStage();
    AttachHandlers();
}

// Subscribes only when no handlers are held. OnEnable and OnStart both call this, and a second set
// would run each press twice, taking stage 0 through to a second handler call.
void OverviewTour::AttachHandlers() {
    if (!handlers_.empty()) {
        return;
    }
    const auto on = [this](engine::Button* button, void (OverviewTour::*handler)()) {
        if (button != nullptr) {
            handlers_.emplace_back(button->OnClick().Subscribe([this, handler] {
                // Checked at the press and not at subscription, because OnEnable may attach the
                // handlers before OnStart has found the board.
                if (gameBoard != nullptr) {
                    gameBoard->Board().PlayButtonClickedSound();
                }
                (this->*handler)();
            }));
        }
    };
    on(overlay5, &OverviewTour::SelectBattleStage);
    on(overlay3, &OverviewTour::SelectCurrencyStage);
    on(overlay4, &OverviewTour::SelectDailyWinStage);
    on(overlay1, &OverviewTour::SelectPrivateMatchStage);
    on(overlay2, &OverviewTour::SelectUserProfileStage);
}

// Dropping the subscriptions also empties the list, which is what lets AttachHandlers subscribe
// again on the next enable.
void OverviewTour::OnDisable() {
    handlers_.clear();
}

// The order is battle, currency, daily wins, private match, profile, then battle again to finish.
// Any other stage gives null, which lights nothing.
engine::Button* OverviewTour::EnabledAt(int stage) const {
    switch (stage) {
        case 0:
        case 5:
            return overlay5;
        case 1:
            return overlay3;
        case 2:
            return overlay4;
        case 3:
            return overlay1;
        case 4:
            return overlay2;
        default:
            return nullptr;
    }
}

void OverviewTour::ActivateCorrectStage() {
    // Nothing takes a press until the first explanation is up.
    engine::Button* enabled = started_ ? EnabledAt(stage_) : nullptr;
    for (engine::Button* button : {overlay1, overlay2, overlay3, overlay4, overlay5}) {
        if (button == nullptr) {
            continue;
        }
        // Every overlay is set on each pass, so the previous one goes dark in the same call that
        // lights the next.
        const bool on = button == enabled;
        button->SetInteractable(on);
        button->SetColor(on ? kHighlight : palette::Blocker);
        if (engine::SceneObject* frame = button->Object().FindChild("Frame")) {
            frame->SetActive(on);
        }
    }
}

// Callers show the next explanation first and then call this, so the lit overlay matches the text.
// There is no upper limit here; past stage 5 EnabledAt answers null.
void OverviewTour::ProgressStage() {
    ++stage_;
    ActivateCorrectStage();
}

// Changes only what is shown, never the stage. Without panels the presses still carry the tour
// forward.
void OverviewTour::Step(const engine::Widget& target, Side side, float dx, float dy,
                        std::string main, std::string second) {
    if (tutorialUi != nullptr) {
        tutorialUi->PointAt(target, side, dx, dy);
        tutorialUi->SetTexts(std::move(main), std::move(second));
    }
}

void OverviewTour::DelayedStart() {
    // The tour may have ended during the delay, and overlay5 is dereferenced below.
    if (!running_ || overlay5 == nullptr) {
        return;
    }
    // Must be set before ActivateCorrectStage, which otherwise keeps every overlay off. The stage
    // stays 0: this text belongs to the battle overlay that the first press lands on.
    started_ = true;
    const std::string tap = gameBoard->TapText();
    Step(*overlay5, Side::Left, 0.0f, 35.0f,
         "Battle mode is where online matches happen. " + tap + " it to continue!",
         "Here you will play against a computer while you wait. When someone else joins, the "
         "online match begins!");
    ActivateCorrectStage();
}

// The battle overlay serves two stages: at 0 it opens the explanations, at 5 it closes the tour.
// At other stages a press does nothing.
void OverviewTour::SelectBattleStage() {
    if (!started_) {
        return;
    }
    if (stage_ == 0) {
        BattleDescription();
    } else if (stage_ == 5) {
        EndTutorial();
    }
}

// Each handler explains the place of the following stage. Here stage 0 is answered, the text
// describes the currency display, and ProgressStage then lights overlay3 for stage 1.
void OverviewTour::BattleDescription() {
    Step(*overlay3, Side::Below, 5.0f, 25.0f, "You can buy more gold to acquire more eggs.",
         "Sometimes when you buy eggs you'll collect dust. Dust is used to craft new units.");
    ProgressStage();
}

void OverviewTour::SelectCurrencyStage() {
    // The stage test makes a call out of turn harmless: it neither changes the text nor skips a
    // stage.
    if (!started_ || stage_ != 1) {
        return;
    }
    Step(*overlay4, Side::Left, -35.0f, -35.0f, "You can earn up to 3 daily win gold rewards.",
         "Any win counts, against a computer or player online.");
    ProgressStage();
}

void OverviewTour::SelectDailyWinStage() {
    if (!started_ || stage_ != 2) {
        return;
    }
    Step(*overlay1, Side::Right, 55.0f, -15.0f,
         "You can press this and enter a password to enable private matches.",
         "You can match up with friends who have the same password, or play by yourself.");
    ProgressStage();
}

void OverviewTour::SelectPrivateMatchStage() {
    if (!started_ || stage_ != 3) {
        return;
    }
    // gameBoard needs no check here, since started_ can only be set after OnStart has found the
    // board.
    Step(*overlay2, Side::Right, 50.0f, 0.0f,
         "This is your user profile. " + gameBoard->TapText() + " on it to view the Leaderboard.",
         "You only get rating by playing public matches against online opponents.");
    ProgressStage();
}

void OverviewTour::SelectUserProfileStage() {
    if (!started_ || stage_ != 4) {
        return;
    }
    // The pointer goes to the skill book itself, or to the profile overlay if the menu has no
    // book. The book has no overlay of its own: the press that ends the tour is taken by the
    // battle overlay, lit for stage 5.
    const engine::Widget* book = skillButton.Get();
    Step(book != nullptr ? *book : static_cast<const engine::Widget&>(*overlay2), Side::Below, 0.0f,
         0.0f, "This is your Skill Book. Level up to acquire more skills!",
         "Skills are disabled in online matches for fairness.");
    ProgressStage();
}

void OverviewTour::EndTutorial() {
    if (!running_) {
        return;
    }
    // Cleared first, so a second call returns early and the shop's callback reports the tour as
    // over.
    running_ = false;
    if (tutorialUi != nullptr) {
        tutorialUi->HideAll(false);
    }
    engine::Runtime& rt = GetRuntime();
    // Set before the save is tried, so a failed save only logs a warning and the tour still
    // closes.
    rt.Prefs().SetInt(OverviewLaunchKey, 1);
    if (!rt.Prefs().Save()) {
        rt.Logger().Warning("\"OverviewLaunch\" could not be saved now; it is kept for this run");
    }
    SetShown(darken, false);
    SetShown(overlay, false);
    for (engine::Button* button : {overlay1, overlay2, overlay3, overlay4, overlay5}) {
        if (button != nullptr) {
            button->Object().SetActive(false);
        }
    }
    SetShown(experienceBar.Get(), true);
    // Last, after the parts are hidden; disabling drops the press handlers through OnDisable.
    SetEnabled(false);
}

// ---------------------------------------------------------------- building

OverviewTour& BuildOverviewTour(engine::Runtime& rt, engine::SceneObject* parent,
                                const MenuScreens& menu) {
    // The root itself is left active so that the tour component can start; only the parts under it
    // are hidden. OnStart decides whether they appear.
    auto& root = rt.CreateObject(names::Tour, parent);
    // The same room as the menu, so the overlays land where the menu's parts do.
    root.AddComponent<engine::CanvasRoom>(menu_layout::kMenuRowWidth,
                                          menu_layout::kMenuStackedHeight);
    auto& tour = root.AddComponent<OverviewTour>();

    auto& blocker = AddImage(rt, &root, names::Overlay, layout::kFullCanvas, palette::Blocker);
    // Takes the presses that miss the overlays, so the menu beneath does not react during the
    // tour.
    blocker.SetRaycastTarget(true);
    blocker.Object().SetActive(false);
    tour.overlay = &blocker.Object();
    auto& darken = AddImage(rt, &root, names::Darken, layout::kFullCanvas, palette::Dim);
    darken.Object().SetActive(false);
    tour.darken = &darken.Object();

    const engine::Widget* battle = menu.battleButton.Get();
    const engine::Widget* currency = WidgetOf(menu.currencyPanel.Get());
    // The reference is tested before Object() is called on it, and a missing menu part becomes a
    // null target, which OverlayOver accepts.
    const engine::Widget* crowns =
        menu.dailyWins.Get() != nullptr ? WidgetOf(&menu.dailyWins.Get()->Object()) : nullptr;
    const engine::Widget* toggle =
        menu.privateMatch.Get() != nullptr ? WidgetOf(&menu.privateMatch.Get()->Object()) : nullptr;
    const engine::Widget* profile =
        menu.playerInfo.Get() != nullptr ? WidgetOf(&menu.playerInfo.Get()->Object()) : nullptr;
    tour.overlay5 = &OverlayOver(rt, root, names::BattleOverlay, battle);
    tour.overlay3 = &OverlayOver(rt, root, names::CurrencyOverlay, currency);
    tour.overlay4 = &OverlayOver(rt, root, names::DailyWinsOverlay, crowns);
    tour.overlay1 = &OverlayOver(rt, root, names::PrivateMatchOverlay, toggle);
    tour.overlay2 = &OverlayOver(rt, root, names::ProfileOverlay, profile);
    for (engine::Button* button :
         {tour.overlay1, tour.overlay2, tour.overlay3, tour.overlay4, tour.overlay5}) {
        button->Object().SetActive(false);
    }
    // Both stay empty Refs when the menu lacks the part; the last step and EndTutorial check for
    // that.
    if (engine::Button* book = menu.skillButton.Get()) {
        tour.skillButton = book->SelfRef<engine::Widget>();
    }
    if (ExpBar* bar = menu.experienceBar.Get()) {
        tour.experienceBar = bar->Object().SelfRef();
    }

    auto& panels = root.AddComponent<TourPanels>();
    auto& main = AddImage(rt, &root, names::MainPanel, kMainPanel, kPanelColor, "panel");
    AddLooks(main.Object(), kPanelLooks);
    panels.mainText = &AddText(rt, &main.Object(), names::Text, kMainText, kMainStyle);
    main.Object().SetActive(false);
    panels.mainPanel = &main.Object();
    auto& second = AddImage(rt, &root, names::SecondPanel, kSecondPanel, kPanelColor, "panel");
    AddLooks(second.Object(), kPanelLooks);
    panels.secondText = &AddText(rt, &second.Object(), names::Text, kSecondText, kSecondStyle);
    second.Object().SetActive(false);
    panels.secondPanel = &second.Object();
    // Rect and arrow are only starting values: PointAt sets the arrow for its side and Place sets
    // the rect.
    auto& pointer = AddText(rt, &root, names::Pointer, {0, 0, kPointerSize, kPointerSize},
                            kPointerStyle, "\u2193");
    pointer.SetFollowsWorld(true);
    AddLooks(pointer.Object(), kPointerLooks).Play("Point");
    pointer.Object().SetActive(false);
    panels.pointer = &pointer;
    tour.tutorialUi = &panels;
    return tour;
}

}  // namespace game
