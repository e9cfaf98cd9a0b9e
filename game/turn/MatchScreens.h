#pragma once

#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "game/online/Elo.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Animator;
class Button;
class CanvasGroup;
class Image;
class Text;
}  // namespace engine

namespace game {

class StateManager;

// One side's panel during a match: name, rank, clock, waiting ping and, on
// the local panel, the pass-turn button.
class PlayerPanel : public engine::Component, public RatingPanel {
  public:
    static constexpr int NoRating = -99999;
    static constexpr engine::Color YellowSide() { return {1.0f, 0.922f, 0.016f, 1.0f}; }
    static constexpr engine::Color PurpleSide() { return {0.55f, 0.15f, 0.85f, 1.0f}; }

    void SetNameText(const std::string& name) override;
    void SetRankText(int myElo) override;
    void SetNameColor(engine::Color color);
    void PlayPing(bool play);
    void AnimatePanel(bool animateIn);

    engine::SceneObject& PlayerPanelParent() const { return Object(); }
    engine::Text* TimeText() const { return timeText; }
    engine::Button* PassTurnButton() const { return passTurnButton; }
    int MyElo() const { return myElo_; }

    engine::Text* nameText = nullptr;
    engine::Text* rankingText = nullptr;
    engine::Text* timeText = nullptr;
    engine::Image* timeBackgroundImage = nullptr;
    engine::Image* namePlateBackgroundImage = nullptr;
    engine::Animator* pingAnimator = nullptr;
    engine::Button* passTurnButton = nullptr;
    engine::Animator* panelAnimator = nullptr;

  protected:
    void OnDestroy() override;

  private:
    int myElo_ = NoRating;
};

class TurnPhase;

// The planned-action counter of the local side and its undo button.
class ActionBar : public engine::Component {
  public:
    static constexpr engine::Color Orange() { return {1.0f, 0.5f, 0.0f, 1.0f}; }
    static constexpr engine::Color Cyan() { return {0.0f, 1.0f, 1.0f, 1.0f}; }

    // The match whose counts the bar shows and whose last action undo cancels.
    void Bind(StateManager* match);

    void FadeIn(bool fade);
    void Shake();
    void SetMinString(bool dontShake, UnitTeam team);
    void SetMaxString();
    void CancelLastAction();

    engine::Animator* actionBarAnimator = nullptr;
    engine::Text* minText = nullptr;
    engine::Text* maxText = nullptr;
    engine::Button* undoButton = nullptr;
    // Told the count too, so its label reads with it.
    engine::Ref<TurnPhase> turnPhase;

  protected:
    void OnDestroy() override;

  private:
    engine::Ref<StateManager> match_;
    engine::EventToken undoToken_;
};

class AbilityEntity;
class HealthPips;
class UnitEntity;

// What the turn is at: its number and phase over the action bar, and during
// the play-out a caption naming who does what in the current pair.
class TurnPhase : public engine::Component {
  public:
    // "Turn 2" and "Plan your actions 1/3" (the count as last set).
    void ShowPlanning(int turn);
    // The local side's planned and allowed actions; shown while planning.
    void SetCount(int count, int max);
    // "Turn 2" and "Resolving…"; the caption stays hidden until a pair acts.
    void ShowResolving(int turn);
    // One line per side that acts; an empty line is left out.
    void ShowCaption(const std::string& yellowLine, const std::string& purpleLine);
    void HideCaption();

    // "Purple Archer — Piercing Arrow", the side's word in its colour; empty
    // without a unit.
    static std::string CaptionLine(const UnitEntity* unit, const AbilityEntity* ability);

    engine::Text* turnText = nullptr;
    engine::Text* phaseText = nullptr;
    engine::SceneObject* caption = nullptr;
    engine::Text* captionLines[2] = {nullptr, nullptr};

  private:
    void SetTurn(int turn);
    void ShowPlanText();

    bool planning_ = false;
    // Below 0 until the first count arrives.
    int count_ = -1;
    int max_ = -1;
};

// The match's displays as the scene holds them. Any of them may be missing;
// the match then skips what it would show there.
struct MatchScreens {
    engine::Ref<PlayerPanel> localPanel;
    engine::Ref<PlayerPanel> opponentPanel;
    engine::Ref<ActionBar> actionBar;
    engine::Ref<engine::SceneObject> startTurnBanner;
    engine::Ref<engine::Animator> startTurnAnimator;
    engine::Ref<engine::SceneObject> exitButton;
    engine::Ref<engine::CanvasGroup> exitDisplayGroup;
    engine::Ref<engine::SceneObject> victoryScreen;
    engine::Ref<engine::Text> victoryText;
    engine::Ref<engine::Text> winConditionText;
    engine::Ref<engine::Text> goldRewardText;
    engine::Ref<engine::SceneObject> continueButton;
    engine::Ref<engine::SceneObject> rewardButton;
    engine::Ref<engine::SceneObject> adRewardButton;
    engine::Ref<engine::SceneObject> connectingDisplay;
    engine::Ref<engine::SceneObject> overlay;
    engine::Ref<TurnPhase> turnPhase;
    engine::Ref<HealthPips> healthPips;
};

// The victory screen draws above the rest of the UI in this sorting order.
inline constexpr int kEndScreenSortingOrder = 10;

// Object names the scene uses for the match displays.
namespace screen_names {
inline constexpr const char* LocalPanel = "Player Panel";
inline constexpr const char* OpponentPanel = "Opponent Panel";
inline constexpr const char* ActionBar = "Action Bar";
inline constexpr const char* StartTurnBanner = "Start Turn Banner";
inline constexpr const char* ExitButton = "Exit Button";
inline constexpr const char* VictoryScreen = "Victory Screen";
inline constexpr const char* VictoryText = "Victory Text";
inline constexpr const char* WinConditionText = "Win Condition Text";
inline constexpr const char* GoldRewardText = "Gold Reward Text";
inline constexpr const char* Continue = "Continue";
inline constexpr const char* Reward = "Reward";
inline constexpr const char* AdReward = "Ad Reward";
inline constexpr const char* ConnectingDisplay = "Connecting Display";
inline constexpr const char* Overlay = "Overlay";
inline constexpr const char* TurnPhase = "Turn Phase";
inline constexpr const char* ActionCaption = "Action Caption";
}  // namespace screen_names

// Builds the match displays under parent (at the root when null), laid out
// on the canvas: the units' health bars (under everything else), both
// player panels, the turn phase with its caption (hidden), the action bar, the start-turn banner,
// the exit button with its resign control, the victory screen (hidden) with
// its "Continue" group of three buttons, the overlay and the connecting
// display (both hidden).
MatchScreens BuildMatchScreens(engine::Runtime& runtime, engine::SceneObject* parent = nullptr);

// Centres the end screen's buttons that are shown in one row.
void ArrangeEndButtons(const MatchScreens& screens);

// Hands the local panel to the rating utility, which names and ranks it, and
// tints each panel in its side's colour.
void SetPlayerPanels(const MatchScreens& screens, engine::Runtime& runtime, UnitTeam myTeam);

}  // namespace game
