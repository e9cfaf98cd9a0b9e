/*
 * Creates the match's on-screen displays and drives the player panels, the action bar and the turn
 * strip. BuildMatchScreens makes everything under one parent and hands it out as refs in a
 * MatchScreens. From then on the action bar reads counts from the match it is bound to and passes
 * them to the turn strip, while its undo button sends a cancel back to that match. SetPlayerPanels
 * and ArrangeEndButtons work on the finished set, once the local team and the end buttons to show
 * are known. The three components test their widget pointers before use, so a partly wired display
 * shows what it has.
 */
#include "game/turn/MatchScreens.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/board/GameBoard.h"
#include "game/online/Elo.h"
#include "game/presentation/HealthPips.h"
#include "game/turn/MatchLayout.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

void PlayerPanel::SetNameText(const std::string& name) {
    if (nameText != nullptr) {
        nameText->SetText(name);
    }
}

// The rating is kept even without a rank label, so MyElo() reports the last value set.
void PlayerPanel::SetRankText(int myElo) {
    myElo_ = myElo;
    if (rankingText != nullptr) {
        rankingText->SetText(std::string(Elo::RankTitle(myElo)));
    }
}

void PlayerPanel::SetNameColor(engine::Color color) {
    for (engine::Image* image : {namePlateBackgroundImage, timeBackgroundImage}) {
        if (image != nullptr) {
            image->SetColor(color);
        }
    }
}

void PlayerPanel::OnDestroy() {
    if (Elo* elo = GetRuntime().Services().Find<Elo>()) {
        elo->Release(*this);
    }
}

// A request made while the ping icon is inactive is dropped, not remembered, so it has to be
// repeated once the icon is active. AnimatePanel does the same, judging by the panel's own object.
void PlayerPanel::PlayPing(bool play) {
    if (pingAnimator != nullptr && pingAnimator->Object().ActiveInHierarchy()) {
        pingAnimator->Play(play ? "Ping" : "Default");
    }
}

void PlayerPanel::AnimatePanel(bool animateIn) {
    if (panelAnimator != nullptr && Object().ActiveInHierarchy()) {
        panelAnimator->Play(animateIn ? "In" : "Out");
    }
}

// May be called again for another match: match_ is replaced, but the click handler is subscribed
// once. A null match leaves the bar unbound, and the counter methods and undo then do nothing.
void ActionBar::Bind(StateManager* match) {
    match_ = match ? match->SelfRef<StateManager>() : engine::Ref<StateManager>();
    if (undoButton != nullptr && !undoToken_.Valid()) {
        // The handler holds a ref to the bar and looks up match_ at click time, so a later Bind
        // redirects undo without a new subscription.
        auto self = SelfRef<ActionBar>();
        undoToken_ = undoButton->OnClick().Subscribe([self] {
            if (ActionBar* bar = self.Get()) {
                bar->CancelLastAction();
            }
        });
    }
}

void ActionBar::OnDestroy() {
    undoToken_.Unsubscribe();
}

void ActionBar::FadeIn(bool fade) {
    if (actionBarAnimator != nullptr) {
        actionBarAnimator->Play(fade ? "In" : "Out");
    }
}

void ActionBar::Shake() {
    if (actionBarAnimator != nullptr) {
        actionBarAnimator->Play("Shake");
    }
}

// The team argument says whom the call concerns, not whose numbers are shown: those are read for
// the local team. A call for the other team still refreshes the texts, but leaves undo alone and
// does not shake the bar.
void ActionBar::SetMinString(bool dontShake, UnitTeam team) {
    StateManager* match = match_.Get();
    if (match == nullptr) {
        return;
    }
    const UnitTeam myTeam = match->MyTeam();
    const bool yellow = myTeam == UnitTeam::Yellow;
    const int count = yellow ? match->YellowActionCount() : match->PurpleActionCount();
    const int max = yellow ? match->YellowMaxActions() : match->PurpleMaxActions();
    // With 1 of 3 actions the bar is open, so the count is cyan and undo shows. At 0 of 3 undo is
    // hidden, and at 3 of 3 it is hidden again and the count turns orange.
    const bool open = count < max;
    if (team == myTeam && undoButton != nullptr) {
        undoButton->Object().SetActive(open && count > 0);
    }
    if (minText != nullptr) {
        minText->SetColor(open ? Cyan() : Orange());
        minText->SetText(std::to_string(count));
    }
    // The strip keeps its own copy of both numbers. SetMaxString does not update it, so a new
    // maximum reaches the strip with the next SetMinString.
    if (TurnPhase* phase = turnPhase.Get()) {
        phase->SetCount(count, max);
    }
    if (!dontShake && team == myTeam) {
        Shake();
    }
}

void ActionBar::SetMaxString() {
    StateManager* match = match_.Get();
    if (match == nullptr || maxText == nullptr) {
        return;
    }
    const bool yellow = match->MyTeam() == UnitTeam::Yellow;
    maxText->SetText(
        "/" + std::to_string(yellow ? match->YellowMaxActions() : match->PurpleMaxActions()));
}

void TurnPhase::SetTurn(int turn) {
    if (turnText != nullptr) {
        // A turn number below 1 is shown as 1.
        turnText->SetText(layout::kTurnPrefix + std::to_string(std::max(turn, 1)));
    }
}

void TurnPhase::ShowPlanText() {
    if (phaseText == nullptr) {
        return;
    }
    std::string text = layout::kPlanningText;
    // Both start at -1, which keeps numbers off the label until SetCount has run. Zero counts as
    // known: 0 of 3 adds 0/3.
    if (count_ >= 0 && max_ >= 0) {
        text += " " + std::to_string(count_) + "/" + std::to_string(max_);
    }
    phaseText->SetText(std::move(text));
}

void TurnPhase::ShowPlanning(int turn) {
    planning_ = true;
    SetTurn(turn);
    ShowPlanText();
    HideCaption();
}

// Stores the numbers in either phase but redraws only while planning, or a count arriving during
// the play-out would overwrite the resolving label. ShowPlanning picks the stored numbers up
// later.
void TurnPhase::SetCount(int count, int max) {
    count_ = count;
    max_ = max;
    if (planning_) {
        ShowPlanText();
    }
}

void TurnPhase::ShowResolving(int turn) {
    planning_ = false;
    SetTurn(turn);
    if (phaseText != nullptr) {
        phaseText->SetText(layout::kResolvingText);
    }
    HideCaption();
}

// Packs the non-empty lines towards the first slot, yellow before purple. With an empty yellow
// line and a filled purple one, the purple text goes into slot 0, slot 1 is cleared and hidden,
// and the box is sized for one line.
void TurnPhase::ShowCaption(const std::string& yellowLine, const std::string& purpleLine) {
    std::vector<const std::string*> lines;
    for (const std::string* line : {&yellowLine, &purpleLine}) {
        if (!line->empty()) {
            lines.push_back(line);
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (engine::Text* text = captionLines[i]) {
            text->SetText(i < lines.size() ? *lines[i] : std::string());
            // With no lines the size is raised to 1, so the layout is not asked for a caption of
            // zero lines; the box is hidden below in that case.
            text->SetRect(layout::CaptionLine(i, std::max<std::size_t>(lines.size(), 1)));
            text->Object().SetActive(i < lines.size());
        }
    }
    if (caption != nullptr) {
        // Only as tall as its lines, so it hides no more of the board than needed.
        if (auto* box = caption->GetComponent<engine::Image>()) {
            box->SetRect(layout::CaptionBox(std::max<std::size_t>(lines.size(), 1)));
        }
        caption->SetActive(!lines.empty());
    }
}

void TurnPhase::HideCaption() {
    if (caption != nullptr) {
        caption->SetActive(false);
    }
}

// Returns rich text, with the side's word inside a colour tag. A missing or unnamed ability just
// shortens the line, while a missing unit gives an empty string, which ShowCaption leaves out.
std::string TurnPhase::CaptionLine(const UnitEntity* unit, const AbilityEntity* ability) {
    if (unit == nullptr || unit->Unit() == nullptr) {
        return {};
    }
    const bool purple = unit->Team() == UnitTeam::Purple;
    const engine::Color side =
        GameBoard::TeamColor(unit->GetRuntime(), purple ? UnitTeam::Purple : UnitTeam::Yellow);
    // The purple of the panels is too dark for a word on the caption's backing.
    const engine::Color word =
        purple ? engine::Color::Lerp(side, engine::Color::White(), 0.35f) : side;
    // For purple, the word's colour lies 35% of the way to white: a channel of 0.2 becomes 0.2 +
    // 0.8 * 0.35 = 0.48.
    std::string line = "<color=" + word.ToHex() + ">" + (purple ? "Purple" : "Yellow") +
                       "</color> " + unit->Unit()->Name();
    if (ability != nullptr && ability->Ability() != nullptr &&
        !ability->Ability()->Data().name.empty()) {
        line += layout::kCaptionDash + ability->Ability()->Data().name;
    }
    return line;
}

void ActionBar::CancelLastAction() {
    if (StateManager* match = match_.Get()) {
        match->CancelAction();
    }
}

namespace {

using namespace layout;

// The colours set here are provisional: local starts yellow and the opponent purple, until
// SetPlayerPanels repaints both by team. The Inset images on the plate and clock are not
// repainted.
PlayerPanel& BuildPanel(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                        const PanelLayout& at, bool local) {
    auto& root = rt.CreateObject(name, parent);
    auto& panel = root.AddComponent<PlayerPanel>();
    panel.panelAnimator = &AddLooks(root, PanelLooks(at.slideY));

    TextStyle nameStyle = kNameStyle;
    TextStyle rankStyle = kRankStyle;
    nameStyle.alignment = at.textAlignment;
    rankStyle.alignment = at.textAlignment;
    const engine::Color side = local ? PlayerPanel::YellowSide() : PlayerPanel::PurpleSide();
    auto& plate = AddImage(rt, &root, "Name Plate", at.plate, side);
    // Shields the board under it, as the rest of the panel does.
    plate.SetRaycastTarget(true);
    panel.namePlateBackgroundImage = &plate;
    AddImage(rt, &plate.Object(), "Inset", at.plateInset, palette::Panel);
    panel.nameText = &AddText(rt, &plate.Object(), "Name Text", at.name, nameStyle);
    panel.rankingText = &AddText(rt, &plate.Object(), "Ranking Text", at.rank, rankStyle);

    auto& clock = AddImage(rt, &root, "Time Background", at.clock, side);
    clock.SetRaycastTarget(true);
    panel.timeBackgroundImage = &clock;
    AddImage(rt, &clock.Object(), "Inset", at.clockInset, palette::Panel);
    AddImage(rt, &clock.Object(), "Clock Icon", at.clockIcon, palette::Muted, "clock");
    panel.timeText = &AddText(rt, &clock.Object(), "Time Text", at.time, kTimeStyle, "10:00");

    auto& ping = AddImage(rt, &root, "Ping", at.ping, palette::Ping, "ping");
    panel.pingAnimator = &AddLooks(ping.Object(), kPingLooks);
    // On the opponent's panel passTurnButton stays null, so users of PassTurnButton() must check
    // it.
    if (local) {
        panel.passTurnButton =
            &AddButton(rt, &root, "Pass Turn Button", at.pass, palette::PassButton, "pass",
                       at.passIcon, kPassLabel, at.passLabel);
    }
    return panel;
}

// Leaves the bar wired but inactive, with 0 and /1 as starting texts. Whoever shows the bar has to
// activate its object, as FadeIn only plays an animation.
ActionBar& BuildActionBar(engine::Runtime& rt, engine::SceneObject* parent) {
    auto& background = AddImage(rt, parent, screen_names::ActionBar, kActionBar, palette::Panel);
    background.SetRaycastTarget(true);
    engine::SceneObject& object = background.Object();
    auto& bar = object.AddComponent<ActionBar>();
    bar.actionBarAnimator = &AddLooks(object, kActionBarLooks);
    bar.minText = &AddText(rt, &object, "Min Text", kActionCount, kActionCountStyle, "0");
    bar.maxText = &AddText(rt, &object, "Max Text", kActionMax, kActionMaxStyle, "/1");
    bar.undoButton = &AddButton(rt, &object, "Undo Button", kUndoButton, palette::Button, "undo",
                                kUndoIcon, kUndoText, kUndoLabel, kSmallButtonLabelStyle);
    bar.undoButton->Object().SetActive(false);
    object.SetActive(false);
    return bar;
}

TurnPhase& BuildTurnPhase(engine::Runtime& rt, engine::SceneObject* parent) {
    auto& strip = AddImage(rt, parent, screen_names::TurnPhase, kTurnPhase, palette::Panel);
    strip.SetNarrowShift(kTurnPhaseNarrow);
    // Shields the board under it, as the panels do.
    strip.SetRaycastTarget(true);
    engine::SceneObject& object = strip.Object();
    auto& phase = object.AddComponent<TurnPhase>();
    phase.turnText = &AddText(rt, &object, "Turn Text", kTurnText, kTurnStyle);
    phase.phaseText = &AddText(rt, &object, "Phase Text", kPhaseText, kPhaseStyle);
    // Beside the strip, not in it: a panel of its own, it keeps to the bottom
    // corner in any window rather than following the strip at the top.
    auto& caption = AddImage(rt, parent, screen_names::ActionCaption, kCaption, palette::Panel);
    phase.caption = &caption.Object();
    // CaptionLine here is the layout function that places a line, not TurnPhase::CaptionLine,
    // which makes its text. Both slots start out placed for two lines, and ShowCaption places them
    // again.
    phase.captionLines[0] =
        &AddText(rt, &caption.Object(), "Caption 1", CaptionLine(0, 2), kCaptionStyle);
    phase.captionLines[1] =
        &AddText(rt, &caption.Object(), "Caption 2", CaptionLine(1, 2), kCaptionStyle);
    caption.Object().SetActive(false);
    // Comes after the texts are assigned, since unassigned ones would be skipped. No count is
    // known yet, so the label shows the planning words without numbers.
    phase.ShowPlanning(1);
    return phase;
}

engine::SceneObject& BuildBanner(engine::Runtime& rt, engine::SceneObject* parent,
                                 MatchScreens& screens) {
    // The strip lets taps through: the banner stays up, faded, while planning.
    auto& strip =
        AddImage(rt, parent, screen_names::StartTurnBanner, kBanner, palette::BannerStrip);
    engine::SceneObject& banner = strip.Object();
    banner.AddComponent<engine::CanvasGroup>();
    screens.startTurnAnimator = AddLooks(banner, kBannerLooks).SelfRef<engine::Animator>();
    AddImage(rt, &banner, "Edge Top", kBannerEdgeTop, palette::Gold);
    AddImage(rt, &banner, "Edge Bottom", kBannerEdgeBottom, palette::Gold);
    AddText(rt, &banner, "Banner Text", kBanner, kBannerStyle, kBannerText);
    banner.SetActive(false);
    return banner;
}

engine::SceneObject& BuildExit(engine::Runtime& rt, engine::SceneObject* parent,
                               MatchScreens& screens) {
    // The button is created without icon or label. Those are added after Resign, which keeps
    // Resign the first child and lets them draw over it.
    auto& exit = AddButton(rt, parent, screen_names::ExitButton, kExitButton, palette::Button, {},
                           {}, {}, {});
    // The first child: the game flow takes the resign slide animation from there.
    auto& resign = rt.CreateObject("Resign", &exit.Object());
    AddLooks(resign, kResignLooks);
    screens.exitDisplayGroup =
        resign.AddComponent<engine::CanvasGroup>().SelfRef<engine::CanvasGroup>();
    AddButton(rt, &resign, "Resign Button", kResignButton, palette::ResignButton, "flag",
              kResignIcon, kResignText, kResignLabel);
    AddImage(rt, &exit.Object(), "Icon", kExitIcon, palette::Text, "exit");
    AddText(rt, &exit.Object(), "Label", kExitLabel, kButtonLabelStyle, kExitText);
    return exit.Object();
}

engine::SceneObject& BuildVictory(engine::Runtime& rt, engine::SceneObject* parent,
                                  MatchScreens& screens) {
    namespace names = screen_names;
    // Full-canvas dimming that also keeps taps off the board.
    auto& dim = AddImage(rt, parent, names::VictoryScreen, kFullCanvas, palette::Dim);
    dim.SetRaycastTarget(true);
    engine::SceneObject& victory = dim.Object();
    // Floating texts are pooled after the screens are built; the end screen
    // still covers those of the final blow.
    victory.AddComponent<engine::Canvas>(kEndScreenSortingOrder);
    AddLooks(victory, kVictoryLooks);
    AddImage(rt, &victory, "Panel", kVictoryPanel, palette::PanelSolid);
    AddImage(rt, &victory, "Accent", kVictoryAccent, palette::Gold);
    screens.victoryText = AddText(rt, &victory, names::VictoryText, kVictoryText, kVictoryStyle)
                              .SelfRef<engine::Text>();
    screens.winConditionText =
        AddText(rt, &victory, names::WinConditionText, kWinConditionText, kWinConditionStyle)
            .SelfRef<engine::Text>();
    // The icon sits under the amount's object, so the two show and hide together.
    screens.goldRewardText =
        AddText(rt, &victory, names::GoldRewardText, kGoldRewardText, kGoldStyle)
            .SelfRef<engine::Text>();
    AddImage(rt, &screens.goldRewardText.Get()->Object(), "Gold Icon", kGoldIcon, palette::Gold,
             "gold");
    auto& group = rt.CreateObject(names::Continue, &victory);
    // Passes the rectangle twice, so the label covers the whole button. The ref is to the button's
    // object, because that is what gets shown or hidden; ArrangeEndButtons fetches the Button from
    // it.
    const auto button = [&](const char* name, UiRect rect, engine::Color color, const char* label) {
        return AddButton(rt, &group, name, rect, color, {}, {}, label, rect).Object().SelfRef();
    };
    screens.continueButton =
        button(names::Continue, kContinueButton, palette::ContinueButton, kContinueText);
    screens.rewardButton = button(names::Reward, kRewardButton, palette::RewardButton, kRewardText);
    screens.adRewardButton =
        button(names::AdReward, kAdRewardButton, palette::RewardButton, kAdRewardText);
    victory.SetActive(false);
    return victory;
}

}  // namespace

// Creation order decides what covers what among these siblings, with later ones on top, so moving
// a block changes the picture. The victory screen is the exception, as its own canvas carries a
// sorting order.
MatchScreens BuildMatchScreens(engine::Runtime& rt, engine::SceneObject* parent) {
    namespace names = screen_names;
    MatchScreens screens;
    // First, so every other display draws over the bars.
    auto& pips = rt.CreateObject(HealthPips::kObjectName, parent);
    screens.healthPips = pips.AddComponent<HealthPips>().SelfRef<HealthPips>();
    screens.localPanel =
        BuildPanel(rt, parent, names::LocalPanel, kLocalPanel, true).SelfRef<PlayerPanel>();
    screens.opponentPanel =
        BuildPanel(rt, parent, names::OpponentPanel, kOpponentPanel, false).SelfRef<PlayerPanel>();
    screens.actionBar = BuildActionBar(rt, parent).SelfRef<ActionBar>();
    screens.turnPhase = BuildTurnPhase(rt, parent).SelfRef<TurnPhase>();
    // Needs both components to exist already. Without this link the bar still works, but the
    // strip's planning label gets no count from it.
    screens.actionBar->turnPhase = screens.turnPhase;
    screens.startTurnBanner = BuildBanner(rt, parent, screens).SelfRef();
    screens.exitButton = BuildExit(rt, parent, screens).SelfRef();
    screens.victoryScreen = BuildVictory(rt, parent, screens).SelfRef();

    // The overlay goes first so the connecting display draws over it.
    auto& overlay = AddImage(rt, parent, names::Overlay, kFullCanvas, palette::Overlay);
    overlay.SetRaycastTarget(true);
    overlay.Object().SetActive(false);
    screens.overlay = overlay.Object().SelfRef();
    auto& connecting =
        AddImage(rt, parent, names::ConnectingDisplay, kConnectingPanel, palette::PanelSolid);
    connecting.SetRaycastTarget(true);
    AddText(rt, &connecting.Object(), "Connecting Text", kConnectingPanel, kConnectingStyle,
            kConnectingText);
    connecting.Object().SetActive(false);
    screens.connectingDisplay = connecting.Object().SelfRef();
    return screens;
}

// Anything but Purple is treated as yellow. For a purple player the local panel turns purple and
// the opponent's yellow. The opponent's name and rank are not set here.
void SetPlayerPanels(const MatchScreens& screens, engine::Runtime& rt, UnitTeam myTeam) {
    const bool purple = myTeam == UnitTeam::Purple;
    if (PlayerPanel* local = screens.localPanel.Get()) {
        Elo::Of(rt).Initialize(*local);
        local->SetNameColor(GameBoard::TeamColor(rt, purple ? UnitTeam::Purple : UnitTeam::Yellow));
    }
    if (PlayerPanel* other = screens.opponentPanel.Get()) {
        other->SetNameColor(GameBoard::TeamColor(rt, purple ? UnitTeam::Yellow : UnitTeam::Purple));
    }
}

// Call it after the buttons have been switched on or off, and again when that changes, since
// hidden ones take no room in the row.
void ArrangeEndButtons(const MatchScreens& screens) {
    std::vector<engine::SceneObject*> shown;
    for (const auto& ref : {screens.rewardButton, screens.continueButton, screens.adRewardButton}) {
        engine::SceneObject* object = ref.Get();
        // ActiveSelf looks at the button's own switch, so the row can be arranged while the
        // victory screen around it is still hidden.
        if (object != nullptr && object->ActiveSelf()) {
            shown.push_back(object);
        }
    }
    if (shown.empty()) {
        return;
    }
    // One row, centred under the panel, in the order reward, continue, advert.
    const float gap =
        layout::kContinueButton.x - (layout::kRewardButton.x + layout::kRewardButton.width);
    // The continue button's width stands for all three, so they are expected to be equally wide.
    const float width = layout::kContinueButton.width;
    const float row =
        static_cast<float>(shown.size()) * width + static_cast<float>(shown.size() - 1) * gap;
    // Three buttons 200 wide with gaps of 20 make a row of 3 * 200 + 2 * 20 = 640. In a panel at x
    // 100 that is 800 wide, it starts at 100 + 80 = 180; a single button would start at 400.
    float x = layout::kVictoryPanel.x + (layout::kVictoryPanel.width - row) * 0.5f;
    for (engine::SceneObject* object : shown) {
        auto* button = object->GetComponent<engine::Button>();
        if (button == nullptr) {
            continue;
        }
        // The button and the widgets under it are shifted by the same offset, which keeps the
        // label in place on its button. The offset is measured from the present position, so a row
        // arranged earlier can be arranged again.
        const float dx = x - button->Rect().x;
        for (engine::Widget* widget : object->GetComponentsInChildren<engine::Widget>(true)) {
            engine::UiRect rect = widget->Rect();
            rect.x += dx;
            widget->SetRect(rect);
        }
        x += width + gap;
    }
}

}  // namespace game
