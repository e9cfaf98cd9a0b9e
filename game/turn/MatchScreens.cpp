#include "game/turn/MatchScreens.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/online/Elo.h"
#include "game/turn/StateManager.h"

namespace game {

void PlayerPanel::SetNameText(const std::string& name) {
    if (nameText != nullptr) {
        nameText->SetText(name);
    }
}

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

void ActionBar::Bind(StateManager* match) {
    match_ = match ? match->SelfRef<StateManager>() : engine::Ref<StateManager>();
    if (undoButton != nullptr && !undoToken_.Valid()) {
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

void ActionBar::SetMinString(bool dontShake, UnitTeam team) {
    StateManager* match = match_.Get();
    if (match == nullptr) {
        return;
    }
    const UnitTeam myTeam = match->MyTeam();
    const bool yellow = myTeam == UnitTeam::Yellow;
    const int count = yellow ? match->YellowActionCount() : match->PurpleActionCount();
    const int max = yellow ? match->YellowMaxActions() : match->PurpleMaxActions();
    const bool open = count < max;
    if (team == myTeam && undoButton != nullptr) {
        undoButton->Object().SetActive(open && count > 0);
    }
    if (minText != nullptr) {
        minText->SetColor(open ? Cyan() : Orange());
        minText->SetText(std::to_string(count));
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

void ActionBar::CancelLastAction() {
    if (StateManager* match = match_.Get()) {
        match->CancelAction();
    }
}

namespace {

engine::Animator& AddAnimator(engine::SceneObject& object,
                              std::initializer_list<const char*> states) {
    auto& animator = object.AddComponent<engine::Animator>();
    for (const char* state : states) {
        animator.AddState(state);
    }
    return animator;
}

template <class W, class... Args>
W& AddWidget(engine::Runtime& rt, engine::SceneObject* parent, const char* name, Args&&... args) {
    return rt.CreateObject(name, parent).AddComponent<W>(std::forward<Args>(args)...);
}

PlayerPanel& BuildPanel(engine::Runtime& rt, engine::SceneObject* parent, const char* name,
                        bool local) {
    auto& root = rt.CreateObject(name, parent);
    auto& panel = root.AddComponent<PlayerPanel>();
    panel.panelAnimator = &AddAnimator(root, {"Idle", "In", "Out"});
    auto& plate = AddWidget<engine::Image>(rt, &root, "Name Plate");
    panel.namePlateBackgroundImage = &plate;
    panel.nameText = &AddWidget<engine::Text>(rt, &plate.Object(), "Name Text");
    panel.rankingText = &AddWidget<engine::Text>(rt, &plate.Object(), "Ranking Text");
    auto& clock = AddWidget<engine::Image>(rt, &root, "Time Background");
    panel.timeBackgroundImage = &clock;
    panel.timeText = &AddWidget<engine::Text>(rt, &clock.Object(), "Time Text", "10:00");
    panel.pingAnimator = &AddAnimator(rt.CreateObject("Ping", &root), {"Default", "Ping"});
    if (local) {
        panel.passTurnButton = &AddWidget<engine::Button>(rt, &root, "Pass Turn Button");
    }
    return panel;
}

}  // namespace

MatchScreens BuildMatchScreens(engine::Runtime& rt, engine::SceneObject* parent) {
    namespace names = screen_names;
    MatchScreens screens;
    screens.localPanel = BuildPanel(rt, parent, names::LocalPanel, true).SelfRef<PlayerPanel>();
    screens.opponentPanel =
        BuildPanel(rt, parent, names::OpponentPanel, false).SelfRef<PlayerPanel>();

    auto& barObject = rt.CreateObject(names::ActionBar, parent);
    auto& bar = barObject.AddComponent<ActionBar>();
    bar.actionBarAnimator = &AddAnimator(barObject, {"Out", "In", "Shake"});
    bar.minText = &AddWidget<engine::Text>(rt, &barObject, "Min Text", "0");
    bar.maxText = &AddWidget<engine::Text>(rt, &barObject, "Max Text", "/1");
    bar.undoButton = &AddWidget<engine::Button>(rt, &barObject, "Undo Button");
    bar.undoButton->Object().SetActive(false);
    barObject.SetActive(false);
    screens.actionBar = bar.SelfRef<ActionBar>();

    auto& banner = rt.CreateObject(names::StartTurnBanner, parent);
    banner.AddComponent<engine::CanvasGroup>();
    screens.startTurnAnimator =
        AddAnimator(banner, {"Idle", "StartTurn", "StartTurnEnd"}).SelfRef<engine::Animator>();
    banner.SetActive(false);
    screens.startTurnBanner = banner.SelfRef();

    auto& exit = AddWidget<engine::Button>(rt, parent, names::ExitButton);
    auto& resign = rt.CreateObject("Resign", &exit.Object());
    AddAnimator(resign, {"Slide In", "Slide Out"});
    screens.exitDisplayGroup =
        resign.AddComponent<engine::CanvasGroup>().SelfRef<engine::CanvasGroup>();
    AddWidget<engine::Button>(rt, &resign, "Resign Button");
    screens.exitButton = exit.Object().SelfRef();

    auto& victory = rt.CreateObject(names::VictoryScreen, parent);
    screens.victoryText =
        AddWidget<engine::Text>(rt, &victory, names::VictoryText).SelfRef<engine::Text>();
    screens.winConditionText =
        AddWidget<engine::Text>(rt, &victory, names::WinConditionText).SelfRef<engine::Text>();
    screens.goldRewardText =
        AddWidget<engine::Text>(rt, &victory, names::GoldRewardText).SelfRef<engine::Text>();
    auto& group = rt.CreateObject(names::Continue, &victory);
    screens.continueButton =
        AddWidget<engine::Button>(rt, &group, names::Continue).Object().SelfRef();
    screens.rewardButton = AddWidget<engine::Button>(rt, &group, names::Reward).Object().SelfRef();
    screens.adRewardButton =
        AddWidget<engine::Button>(rt, &group, names::AdReward).Object().SelfRef();
    victory.SetActive(false);
    screens.victoryScreen = victory.SelfRef();

    auto& connecting = rt.CreateObject(names::ConnectingDisplay, parent);
    screens.connectingDisplay = connecting.SelfRef();
    auto& overlay = rt.CreateObject(names::Overlay, parent);
    overlay.AddComponent<engine::Image>();
    screens.overlay = overlay.SelfRef();
    return screens;
}

}  // namespace game
