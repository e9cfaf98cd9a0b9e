#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "game/board/GameBoard.h"
#include "game/economy/Purchaser.h"
#include "game/persistence/CloudSaver.h"
#include "game/scene/MenuScreens.h"
#include "game/turn/MatchScreens.h"

namespace engine {
class Light;
}

namespace game {

class OfflineMatch;

// The board controller's game flow: what a launch shows, the states and what
// each one shows or hides, offline matches and the battle tutorial, leaving
// and resigning, sign-in and the meta-game's start, prestige and the level
// colour, and the victory screen's rewards. It sits on the board object
// beside GameBoard, so every scene reload makes a fresh one.
class BoardFlow : public engine::Component {
  public:
    static constexpr const char* SceneName = "Game Board";
    static constexpr const char* FirstLaunchKey = "FirstLaunch";
    static constexpr const char* FirstNotificationKey = "FirstNotification";
    static constexpr const char* OverviewLaunchKey = "OverviewLaunch";
    static constexpr const char* FirstEggKey = "First Egg";
    static constexpr double EnableInputDelay = 0.5;
    static constexpr double ResignWindow = 3.0;
    static constexpr int BonusGold = 5000;

    // The scene's objects that the flow drives, and the device around it.
    struct Setup {
        MenuScreens menu;
        MatchScreens match;
        // The parent of the match displays, shown only while a match is on.
        engine::Ref<engine::SceneObject> matchRoot;
        engine::Ref<engine::Light> light;
        // The scenery around the board, shown with the board in a match.
        std::vector<engine::Ref<engine::SceneObject>> matchScenery;
        CloudSaver::Platform platform = CloudSaver::Platform::Desktop;
    };

    // Called once the scene is built: the creation sequence of the board.
    void Create(Setup setup);

    static BoardFlow* Find(engine::Runtime& runtime);

    GameBoard& Board() const { return *board_; }
    const Setup& Objects() const { return setup_; }
    OfflineMatch* CurrentMatch() const { return match_.Get(); }

    // True unless all of "FirstLaunch", "FirstNotification" and "OverviewLaunch" exist.
    bool AnyTutorialInProgress() const;
    bool DataNotReady() const;
    // The account can be read and changed: always on the desktop; on a phone
    // once the cloud copy is in, or on the phone's own copy after a failed
    // sign-in.
    bool AccountReady() const;
    // "Tap" on a phone, "Click" elsewhere.
    std::string TapText() const;
    bool IsPhone() const { return setup_.platform != CloudSaver::Platform::Desktop; }
    // The egg shop shows on the desktop, and on a phone once signed in.
    bool EggShopAllowed() const;

    void StartOffline(bool tutorial);
    // A match built elsewhere (a networked one) becomes the current match,
    // with the flow's hooks.
    void AdoptMatch(OfflineMatch& match);
    void StartTutorial();
    void RestartTutorial();
    void NewTutorial();
    // The battle button. Without a network (or, until there is one, without a
    // matchmaker) it starts the offline match.
    void PlayOnline();
    void Exit(bool endMatch);
    void HideResign();
    void ExitNextFrame();
    void ClearBoard();
    void EnableInput();
    void SlideMenu(bool down);
    void EnableCollectionUi();
    void ShowLadder();
    void ClaimReward();
    void ClaimAdReward();
    // A store button: buys the pack through the purchaser, only with the
    // network. Throws std::invalid_argument naming "goldPurchase" for any
    // value but the five packs.
    void AddGold(Purchaser::GoldPurchase goldPurchase);
    void SetTutorialComplete();
    void DeleteKey();
    void ProcessAuthentication(bool success);
    void AuthenticationInit();
    void CheckForPrestige();
    void SetPrestigeCount();
    void SetLevelColor();
    void SetPlayerPanel();
    // A press of Escape on the desktop in the main menu asks to quit.
    void EscapePressed();

    // Back from the background: in the main menu of a phone that is signed
    // out, with no sign-in under way, the platform is asked again.
    void SignInAfterResume();

    // The light's colour for a level; none below 10 and from 50 up.
    static bool LevelColor(int level, engine::Color& color);

    // Quitting the application (the confirm action of "Exit Tarnhollow?").
    std::function<void()> quitApplication;
    // The matchmaker, once there is one: answers whether it took the press.
    std::function<bool()> matchmake;
    // Online play: giving up a networked match through the resign control,
    // and leaving it (its victory screen, or a lost opponent). Each answers
    // whether it took the action; otherwise the offline way is taken.
    std::function<bool()> surrenderOnline;
    std::function<bool()> leaveOnline;
    // Each offline match once it has started (a watched run adds its player).
    std::function<void(OfflineMatch&)> matchStarted;
    // The battle tutorial's scripted opponent and texts, given the match once
    // it has started; while there is none the computer plays the tutorial.
    std::function<void(OfflineMatch&)> tutorialScript;

  protected:
    void OnStart() override;
    void OnDestroy() override;

  private:
    void OnStateEntered(GameBoard::GameState state);
    void WireButtons();
    void WireMatchHooks(OfflineMatch& match);
    void RefreshCrowns();
    void LeaveMatch();
    void SignIn();
    engine::Button* ExitButton() const;
    engine::Animator* ResignAnimator() const;

    GameBoard* board_ = nullptr;
    Setup setup_;
    engine::Ref<OfflineMatch> match_;
    std::vector<engine::ScopedSubscription> tokens_;
    bool isAuthenticating_ = false;
    bool offlineAccount_ = false;
    bool crownsListening_ = false;
    bool created_ = false;
};

}  // namespace game
