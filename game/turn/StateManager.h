#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"
#include "game/board/MatchLink.h"
#include "game/turn/MatchHooks.h"
#include "game/turn/MatchScreens.h"
#include "game/units/ContentTypes.h"

namespace engine {
class ParticleSystem;
}

namespace game {

class ActionAnimation;
class EffectsPlayer;
class GameBoard;
class UnitEntity;

// The match object: both sides' planned actions, the turn play-out with its
// brawls, the two match clocks and the outcome. One per match, on the player
// object; it goes away with the board when the scene is reloaded.
class StateManager : public engine::Component, public IMatch {
  public:
    enum class WinCondition : std::uint8_t {
        Regicide = 0,
        TimeOut = 1,
        Surrender = 2,
        Disconnect = 3
    };

    static constexpr std::string_view VictoryText = "Victory!";
    static constexpr std::string_view DefeatText = "Defeat!";
    static constexpr std::string_view DrawText = "Draw!";
    static constexpr float TurnTimeScale = 0.75f;
    static constexpr float MatchLength = 600.0f;
    static constexpr float WarningTime = 150.0f;

    // Waits, in seconds of scaled time.
    static constexpr double BrawlDeathDelay = 0.5;
    static constexpr double EndTurnDelay = 0.5;
    static constexpr double StartDelay = 1.0;
    static constexpr double BrawlDelay = 1.5;
    static constexpr double DropStoneDelay = 0.66;
    static constexpr double RedFlashDelay = 0.33;
    static constexpr double BetweenTurnDelay = 0.5;
    static constexpr double KeepAliveTimer = 1.0;
    static constexpr double CpuPlayDelay = 0.1;
    static constexpr double SkipTurnDelay = 1.0;

    static constexpr const char* kTemplateName = "Player";
    static constexpr const char* kBrawlEffectTemplate = "Effect/Brawl";
    static constexpr const char* kDustEffectTemplate = "Effect/Dust";
    static constexpr const char* kPendingActionEffectTemplate = "Effect/Pending Action";

    using ActionList = std::vector<std::unique_ptr<ActionAnimation>>;

    StateManager();
    ~StateManager() override;

    // IMatch.
    engine::Event<>& StartTurnEvent() override { return startTurnEvent_; }
    engine::Event<>& EndTurnEvent() override { return endTurnEvent_; }
    engine::Event<>& CheckDeathEvent() override { return checkDeathEvent_; }
    // Every input the match applies, at the point it takes effect.
    engine::Event<const AppliedInput&>& InputApplied() { return inputApplied_; }
    // A play-out has settled: the moment the turn's state hash is taken.
    engine::Event<>& TurnSettled() { return turnSettled_; }
    bool UnitIsDying() const override { return unitIsDying_; }
    void SetUnitIsDying(bool dying) override { unitIsDying_ = dying; }
    bool KingDead() const override { return kingDead_; }
    void SetKingDead(bool dead) override { kingDead_ = dead; }
    void Trigger(std::uint8_t abilityId, std::uint8_t targetTransformId) override;
    void AddUnitAction(std::uint8_t actionId, std::uint8_t unitId, std::uint8_t targetTransformId,
                       std::uint8_t projectileTransformId, bool isMoving,
                       int abilityIndex) override;

    // Planning.
    void Init(std::int32_t seed);
    // The seed and the frame of Init; empty before the match has started.
    std::optional<std::int32_t> Seed() const { return seed_; }
    std::uint64_t StartFrame() const { return startFrame_; }
    // The clock as Init found it.
    const engine::Clock::State& StartClock() const { return startClock_; }
    void InitActionBar();
    void OfflineTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId);
    void SetTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId);
    void AddEmptyCpuAction();
    // The battle tutorial's script has handed Purple to the computer. The
    // script switches it on; the match tells its listeners, since from this
    // tick on the computer's draws come from the match stream.
    void NoteCpuTakesOver();
    // Throws std::out_of_range naming "actionType" for a value past None.
    void SetPendingAction(engine::Vec3 targetPos, ActionType actionType, UnitEntity& unitEntity);
    void CancelAction();
    void CancelActionLocally(std::uint8_t unitId);
    // Throws std::out_of_range for an ability whose action type is past CrowdControl.
    bool UnitCanAct(const ActionAnimation& action);
    int GetAliveUnitCountForTeam(UnitTeam team) const;

    // Play-out.
    void PlayOutTurn();
    void PassTurn();
    // The pass message of either side, on every peer.
    void RpcPlayOutTurn(UnitTeam team);
    void SkipTurnNoActions();
    // The computer plans one action: the pass button's call, which a replay
    // keeps. Refused once the computer has planned all its turn allows.
    void PlayCpuTurn();
    void DelayedMultiplePlay(int numberOfPlays);
    bool CheckBrawl(ActionAnimation& yellowStatus, ActionAnimation& purpleStatus);
    void PlayOutBrawl(UnitEntity& yellowUnit, UnitEntity& purpleUnit);
    void EndTurn();
    void DisableUnitSignals();
    void DeactivateFlashes();
    // The end-of-turn barrier message.
    void RpcSyncHealth(bool fromClient);

    // Clock and outcome.
    void StartKeepAlive();
    // The battle tutorial has let go (the board's tutorial flag is off): the
    // clocks start.
    void TutorialKeepAlive();
    void WakeUp(bool offline);
    bool CheckGameStatus();
    // Throws std::out_of_range naming "victor" for a team past None.
    void EndMatch(UnitTeam victor, WinCondition winCondition);
    void OnScoreReport(bool success);
    float Player1Time() const { return player1Time_; }
    float Player2Time() const { return player2Time_; }
    void SetPlayer1Time(float seconds);
    void SetPlayer2Time(float seconds);
    // Whole seconds as "m:ss".
    static std::string ClockText(float seconds);

    // The most actions a side plans in one turn (two on the first).
    static constexpr int kMostActionsPerTurn = 3;

    // Properties.
    int YellowMaxActions() const { return yellowMaxActions_; }
    int PurpleMaxActions() const { return purpleMaxActions_; }
    int YellowActionCount() const { return static_cast<int>(actionAnimationsYellow_.size()); }
    int PurpleActionCount() const { return static_cast<int>(actionAnimationsPurple_.size()); }
    bool YellowHasPlayed() const { return YellowActionCount() >= yellowMaxActions_; }
    bool PurpleHasPlayed() const { return PurpleActionCount() >= purpleMaxActions_; }
    bool TurnInProgress() const { return turnInProgress_; }
    bool ClocksHeld() const { return clocksHeld_; }
    bool FirstDrop() const { return firstDrop_; }
    const IFallingStones* FallingStones() const { return fallingStones_; }
    int TurnsPlayed() const { return turnsPlayed_; }
    const ActionList& ActionAnimationsYellow() const { return actionAnimationsYellow_; }
    const ActionList& ActionAnimationsPurple() const { return actionAnimationsPurple_; }
    EffectsPlayer* DustEffectsPlayer() const { return dustEffectsPlayer; }
    engine::ParticleSystem* PendingMarker(std::uint8_t unitId) const;
    UnitTeam MyTeam() const;
    bool HasPlayed() const;
    MatchRole Role() const;
    GameBoard* Board() const { return gameBoard_.Get(); }

    // What the match talks to; each may be absent (offline there is no network).
    void SetScreens(const MatchScreens& screens);
    const MatchScreens& Screens() const { return screens_; }
    void SetNetwork(IMatchNetwork* network) { network_ = network; }
    void SetOpponent(IMatchOpponent* opponent) { opponent_ = opponent; }
    void SetInput(IMatchInput* input) { input_ = input; }
    void SetFallingStones(IFallingStones* stones) { fallingStones_ = stones; }
    MatchHooks& Hooks() { return hooks_; }
    bool InputEnabled() const;

    // Editor data.
    EffectsPlayer* brawlEffectsPlayer = nullptr;
    EffectsPlayer* dustEffectsPlayer = nullptr;
    EffectsPlayer* pendingActionEffectsPlayer = nullptr;
    std::string turnSound = "Turn";
    std::string victorySound = "Victory";
    std::string defeatSound = "Defeat";
    // The turn sound's volume scale; victory and defeat play at the master volume.
    float soundVolume = 1.0f;
    // The scene's directional light, turned with the camera.
    engine::Ref<engine::SceneObject> directionalLight;

    // The player template: this component and its three effect players.
    static void BuildTemplate(engine::SceneObject& root);
    // The player template and the effect templates it plays.
    static void RegisterTemplates(engine::Runtime& runtime);

  protected:
    void OnCreate() override;
    void OnDestroy() override;

  private:
    engine::Routine SyncActions();
    engine::Routine KeepAlive();
    engine::Routine MultiplePlay(int numberOfPlays);
    engine::Routine DelayedBrawlDeath(engine::Ref<UnitEntity> unit);
    engine::Routine DelayedTimeScale(bool scaleOut);
    struct CameraShot {
        engine::Vec3 position;
        float size;
        engine::Vec3 cameraAngles;
        engine::Vec3 lightAngles;
        float duration;
        float (*cameraEase)(float);
        float (*lightEase)(float);
        // Holds every step of the move over the board.
        bool keepInsideBoard = false;
    };
    // Eases the main camera (and the light) from where they are to a shot.
    engine::Routine MoveCamera(CameraShot shot);
    engine::Routine ActionZoom(const ActionAnimation* ys, const ActionAnimation* ps);
    engine::Routine ZoomInCamera();
    engine::Routine KeepOverviewFramed();

    // UnitCanAct, with or without the "Blocked!" text.
    bool CanCarryOut(const ActionAnimation& action, bool showBlocked);
    // The pass and the computer's play, with whether an outside call (a player,
    // a script) made them; the match's own are not inputs of a replay.
    void PassTurnFrom(bool outside);
    void PlayCpuTurnFrom(bool outside);
    void Applied(AppliedInput::Kind kind, UnitTeam team, std::uint8_t first = 0,
                 std::uint8_t second = 0);
    ActionList& ListOf(UnitTeam team);
    int MaxOf(UnitTeam team) const;
    bool Online() const { return Role() != MatchRole::Offline; }
    bool Tutorial() const;
    LocalSide& Side() const;
    void SetHasPlayed(bool played);
    void SetInputEnabledInternal(bool enabled);
    void Deselect();
    void Retire(ActionList& list, bool firstOnly);
    bool AnyAnimating() const;
    bool PurpleView() const;
    void ForEachPanel(void (PlayerPanel::*call)(bool), bool value);
    void SetMinString(bool dontShake, UnitTeam team);
    void RefreshClockText(PlayerPanel* panel, float seconds);
    void PaintClock(PlayerPanel* panel, engine::Color color);
    void PlaySound(const std::string& clip, float volumeScale);
    std::string TeamUnitNames(UnitTeam team) const;
    UnitEntity* YellowKing();
    bool YellowKingDead();
    bool PurpleKingAlive() const;
    // Whether a fallen King ends the play-out: only a fall that decides the
    // match by the rules of CheckGameStatus. Lets go of any other.
    bool KingFallDecides();
    bool DecideGameStatus();

    engine::Ref<GameBoard> gameBoard_;
    MatchScreens screens_;
    IMatchNetwork* network_ = nullptr;
    IMatchOpponent* opponent_ = nullptr;
    IMatchInput* input_ = nullptr;
    IFallingStones* fallingStones_ = nullptr;
    MatchHooks hooks_;

    ActionList actionAnimationsYellow_;
    ActionList actionAnimationsPurple_;
    ActionList actionAnimationsProjectileYellow_;
    ActionList actionAnimationsProjectilePurple_;
    // Played actions kept until the turn ends, so that nothing a finished
    // sequence left running can outlive its action.
    ActionList retiredActions_;

    int yellowMaxActions_ = 1;
    int purpleMaxActions_ = 1;
    engine::Ref<UnitEntity> yellowKing_;
    engine::RoutineHandle currentProcess_;
    engine::RoutineHandle keepAliveProcess_;
    bool unitIsDying_ = false;
    // The camera rests on the overview (no zoom under way).
    bool overviewFramed_ = false;
    bool turnInProgress_ = false;
    // Online, as the host's calls tell it: both sides have planned and the
    // turn is being played out (the clocks stand), and then the barrier has
    // let the turn end but this device has not yet reset the lists.
    bool clocksHeld_ = false;
    bool turnEndDue_ = false;
    bool kingDead_ = false;
    // The local side has nothing to plan next turn: pass as planning opens.
    bool skipWhenPlanningOpens_ = false;
    bool waitForServer_ = false;
    bool waitForClient_ = false;
    bool inputEnabled_ = false;
    engine::Event<> checkDeathEvent_;
    engine::Event<const AppliedInput&> inputApplied_;
    engine::Event<> turnSettled_;
    // Inside the computer's PlayTurn: its aims come from the match stream.
    bool cpuPlaying_ = false;
    // Inside CheckGameStatus: an end by the match's own rules, not an input.
    bool deciding_ = false;
    std::optional<std::int32_t> seed_;
    std::uint64_t startFrame_ = 0;
    engine::Clock::State startClock_;
    engine::Event<> startTurnEvent_;
    engine::Event<> endTurnEvent_;
    float player1Time_ = MatchLength;
    float player2Time_ = MatchLength;
    bool firstDrop_ = false;
    int turnsPlayed_ = 0;
    std::map<std::uint8_t, engine::Ref<engine::ParticleSystem>> pendingActionsDictionary_;
    engine::EventToken passTurnTokens_[3];
};

std::string_view WinConditionName(StateManager::WinCondition winCondition);

}  // namespace game
