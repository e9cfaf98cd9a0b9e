/*
 * Collects the actions both sides plan and starts the play-out once both have played. An aim
 * enters through Trigger, which records it at once offline or sends it to the network online, and
 * SetTrigger checks it before anything changes. AddUnitAction fills the lists up to each side's
 * maximum, and a pass fills the remaining places with empty actions. Offline, Yellow's finished
 * list or pass sets the CPU planning through MultiplePlay. Steps that change the match are also
 * raised through Applied, and the order matters: an input is raised after its checks but before
 * its effect.
 */
#include "game/turn/StateManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Button.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/StateManagerInternal.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/StatusEffects.h"
#include "game/units/UnitEntity.h"

// The match object's planning: the actions both sides record, the pass, and the
// CPU asked for its turn.
namespace game {

using state_manager_internal::Alive;
using state_manager_internal::SetActive;

void StateManager::Init(std::int32_t seed) {
    engine::Runtime& rt = GetRuntime();
    seed_ = seed;
    startFrame_ = rt.Time().FrameCount();
    startClock_ = rt.Time().Save();
    // The generator has to be seeded before its state is copied to the board, so that equal seeds
    // give both the same starting point.
    rt.Rng().InitState(seed);
    if (gameBoard_ != nullptr) {
        gameBoard_->Registry().MatchState() = rt.Rng().GetState();
    }
    // Straight to the fields: the panels keep their texts until the first tick.
    player1Time_ = MatchLength;
    player2Time_ = MatchLength;

    ForEachPanel(&PlayerPanel::PlayPing, false);
    SetActive(screens_.connectingDisplay, false);
    SetActive(screens_.overlay, false);
    SetInputEnabledInternal(true);

    const bool offline = !Online();
    if (offline) {
        InitActionBar();
    }
    if (TurnPhase* phase = screens_.turnPhase.Get()) {
        phase->ShowPlanning(turnsPlayed_ + 1);
    }
    // A tutorial gets its clock later, from TutorialKeepAlive, and an online match is not given
    // one here.
    if (offline && !Tutorial()) {
        StartKeepAlive();
    }

    PlayerPanel* local = screens_.localPanel.Get();
    if (local != nullptr) {
        local->Object().SetActive(true);
        if (!Tutorial()) {
            local->AnimatePanel(true);
        }
    }
    engine::Button* pass = local != nullptr ? local->PassTurnButton() : nullptr;
    if (pass != nullptr) {
        if (!Tutorial()) {
            pass->Object().SetActive(true);
        }
        // Without dropping the old subscriptions, a second Init would make one click pass the turn
        // twice.
        for (engine::EventToken& token : passTurnTokens_) {
            token.Unsubscribe();
        }
        // The handlers hold a reference and look the match up at each click, so a click after the
        // match object is gone does nothing.
        auto self = SelfRef<StateManager>();
        const auto on = [self](void (StateManager::*call)()) {
            return [self, call] {
                if (StateManager* match = self.Get()) {
                    (match->*call)();
                }
            };
        };
        passTurnTokens_[0] = pass->OnClick().Subscribe(on(&StateManager::Deselect));
        if (offline && MyTeam() == UnitTeam::Yellow) {
            // The board's player object is this one.
            Object().SetActive(true);
            passTurnTokens_[1] = pass->OnClick().Subscribe(on(&StateManager::PassTurn));
            // Offline against the CPU, the click also asks for a CPU turn at once; the delayed
            // ones started by the pass follow later.
            passTurnTokens_[2] = pass->OnClick().Subscribe(on(&StateManager::PlayCpuTurn));
        } else {
            passTurnTokens_[1] = pass->OnClick().Subscribe(on(&StateManager::PassTurn));
        }
    }
    StartRoutine(ZoomInCamera());
    StartRoutine(KeepOverviewFramed());
}

void StateManager::InitActionBar() {
    ActionBar* bar = screens_.actionBar.Get();
    if (bar == nullptr) {
        return;
    }
    bar->Object().SetActive(true);
    bar->SetMinString(true, MyTeam());
    bar->SetMaxString();
    bar->FadeIn(true);
}

void StateManager::Trigger(std::uint8_t abilityId, std::uint8_t targetTransformId) {
    switch (Role()) {
        // Offline there is no message to wait for, so the aim is recorded within this call.
        case MatchRole::Offline:
            OfflineTrigger(abilityId, targetTransformId);
            return;
        case MatchRole::Host:
        case MatchRole::Client:
            // Every peer records the aim when the host's message comes back.
            if (!HasPlayed()) {
                network_->SendTrigger(abilityId, targetTransformId);
            }
            return;
    }
}

void StateManager::OfflineTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId) {
    SetTrigger(abilityId, targetTransformId);
}

// Both ids are looked up and the ability is matched against its unit's list before the first
// change, so a refused aim leaves only a log entry behind.
void StateManager::SetTrigger(std::uint8_t abilityId, std::uint8_t targetTransformId) {
    if (gameBoard_ == nullptr) {
        return;
    }
    BoardRegistry& registry = gameBoard_->Registry();
    AbilityEntity* ability = registry.AbilityAt(abilityId);
    UnitEntity* unit = ability != nullptr ? ability->Unit() : nullptr;
    engine::Transform* target = registry.TransformAt(targetTransformId);
    if (unit == nullptr || target == nullptr) {
        GetRuntime().Logger().Error("SetTrigger refused: ability " + std::to_string(abilityId) +
                                    " or target " + std::to_string(targetTransformId) +
                                    " is not on the board");
        return;
    }
    const auto& abilities = unit->Abilities();
    const auto found = std::find(abilities.begin(), abilities.end(), ability);
    if (found == abilities.end()) {
        GetRuntime().Logger().Error("SetTrigger refused: ability " + std::to_string(abilityId) +
                                    " is not one of its unit's planned abilities");
        return;
    }
    const ActionType actionType =
        ability->Ability() != nullptr ? ability->Ability()->ActionType() : ActionType::None;
    Applied(AppliedInput::Kind::Aim, unit->Team(), abilityId, targetTransformId);
    // Only this player's aims get a marker on the board; the other side's plan is recorded without
    // one.
    if (unit->Team() == MyTeam()) {
        SetPendingAction(target->Position(), actionType, *unit);
    }
    ability->WireForAction(targetTransformId);
    // The last argument is the ability's place in its unit's list, counted from zero: the third
    // ability is passed as 2.
    SetUnitAction(*this, ability->AnimationType(), unit->UnitId(), targetTransformId, kNoProjectile,
                  static_cast<int>(found - abilities.begin()));
}

// Handles two kinds of action. With a projectile id it launches a flight straight away; with
// kNoProjectile it adds a planned action to the team's list.
void StateManager::AddUnitAction(std::uint8_t actionId, std::uint8_t unitId,
                                 std::uint8_t targetTransformId, std::uint8_t projectileTransformId,
                                 bool isMoving, int abilityIndex) {
    if (gameBoard_ == nullptr) {
        return;
    }
    BoardRegistry& registry = gameBoard_->Registry();
    UnitEntity* unit = registry.UnitAt(unitId);
    engine::Transform* target = registry.TransformAt(targetTransformId);
    engine::Transform* projectile = projectileTransformId == kNoProjectile
                                        ? nullptr
                                        : registry.TransformAt(projectileTransformId);
    if (unit == nullptr || target == nullptr ||
        (projectileTransformId != kNoProjectile && projectile == nullptr)) {
        GetRuntime().Logger().Error("AddUnitAction refused: unit " + std::to_string(unitId) +
                                    ", target " + std::to_string(targetTransformId) +
                                    " or projectile " + std::to_string(projectileTransformId) +
                                    " is not on the board");
        return;
    }
    const UnitTeam team = unit->Team();

    // Flights are dealt with before the turnInProgress_ test because they must also start during a
    // play-out. They go to lists of their own and use up none of the team's planned actions.
    if (projectile != nullptr) {
        auto flight = std::make_unique<ActionAnimation>(this, engine::Vec3::Zero(), false);
        flight->SetupAnimation(actionId, unit, target, projectile, abilityIndex);
        // The reference is taken before the move, which leaves flight empty; the list then owns
        // the animation while it plays.
        ActionAnimation& started = *flight;
        (team == UnitTeam::Yellow ? actionAnimationsProjectileYellow_
                                  : actionAnimationsProjectilePurple_)
            .push_back(std::move(flight));
        started.PlayAnimation();
        return;
    }
    // During a play-out the lists belong to the turn being played, so a new plan is dropped.
    if (turnInProgress_) {
        return;
    }

    // The list stays null when the team has no action left. The action is then dropped, but the
    // checks below still run.
    ActionList* list = nullptr;
    if (team == UnitTeam::Yellow && YellowActionCount() < yellowMaxActions_) {
        list = &actionAnimationsYellow_;
    } else if (team == UnitTeam::Purple && PurpleActionCount() < purpleMaxActions_) {
        list = &actionAnimationsPurple_;
    }
    if (list != nullptr) {
        auto action = std::make_unique<ActionAnimation>(this, target->Position(), isMoving);
        action->SetupAnimation(actionId, unit, target, nullptr, abilityIndex);
        list->push_back(std::move(action));
    }

    SetMinString(false, team);
    const UnitTeam mine = MyTeam();
    // With a maximum of 3, the third planned action ends this player's planning without a pass.
    if (static_cast<int>(ListOf(mine).size()) >= MaxOf(mine)) {
        SetHasPlayed(true);
    }
    // Offline, Yellow's last action takes the place of a pass and gives the CPU as many delayed
    // plays as Purple may have actions.
    if (!Online() && YellowHasPlayed()) {
        DelayedMultiplePlay(purpleMaxActions_);
    }
    if (YellowHasPlayed() && PurpleHasPlayed()) {
        PlayOutTurn();
    }
}

// An action with no match, unit or target fills a place in Purple's list. It lets the CPU finish a
// turn in which it has nothing to do, and the last one may start the play-out.
void StateManager::AddEmptyCpuAction() {
    Applied(AppliedInput::Kind::Empty, UnitTeam::Purple);
    actionAnimationsPurple_.push_back(
        std::make_unique<ActionAnimation>(nullptr, engine::Vec3::Zero(), false));
    if (YellowHasPlayed() && PurpleHasPlayed()) {
        PlayOutTurn();
    }
}

// Nothing in the match changes here; the switch is only announced to whoever listens for applied
// inputs.
void StateManager::NoteCpuTakesOver() {
    Applied(AppliedInput::Kind::CpuOn, UnitTeam::Purple);
}

// Shows where one of this player's units will act and remembers the marker under the unit's id,
// which is how CancelActionLocally finds it again. One unit has one entry, so a later marker
// replaces the earlier one.
void StateManager::SetPendingAction(engine::Vec3 targetPos, ActionType actionType,
                                    UnitEntity& unitEntity) {
    engine::Color color{};
    bool recolour = true;
    switch (actionType) {
        case ActionType::Move:
            color = GameBoard::CellMoveColor();
            break;
        case ActionType::Attack:
            color = GameBoard::CellAttackColor();
            break;
        case ActionType::Assist:
            color = GameBoard::CellAssistColor();
            break;
        case ActionType::LightMove:
            color = GameBoard::CellLightMoveColor();
            break;
        case ActionType::CrowdControl:
            color = GameBoard::CellCrowdControlColor();
            break;
        case ActionType::None:
            // None is a valid type without a colour of its own, so the effects player keeps the
            // one it has. A value outside the enumeration throws before any marker is played.
            recolour = false;
            break;
        default:
            throw std::out_of_range("actionType is outside its enumeration");
    }
    if (pendingActionEffectsPlayer == nullptr) {
        return;
    }
    if (recolour) {
        pendingActionEffectsPlayer->NextColor = color;
    }
    engine::ParticleSystem* marker = pendingActionEffectsPlayer->Play(targetPos, true, true);
    if (marker == nullptr) {
        return;
    }
    if (auto* collider = marker->Object().GetComponent<engine::SphereCollider>()) {
        // An assist marker's collider is left as it is; for the other types it is switched on.
        if (actionType != ActionType::Assist) {
            collider->SetEnabled(true);
        }
    }
    pendingActionsDictionary_[unitEntity.UnitId()] = marker->SelfRef<engine::ParticleSystem>();
}

// Takes back only the newest action of this player's list, and not during a play-out or tutorial.
// Online it merely sends the request and leaves the list untouched.
void StateManager::CancelAction() {
    if (turnInProgress_ || Tutorial() || gameBoard_ == nullptr) {
        return;
    }
    const ActionList& list = ListOf(MyTeam());
    // An entry with no unit cannot be taken back, since the undo is addressed by unit.
    if (list.empty() || list.back() == nullptr || list.back()->UnitEntity() == nullptr) {
        return;
    }
    UnitEntity* unit = list.back()->UnitEntity();
    const auto& units = gameBoard_->Registry().AllUnits();
    const auto found = std::find(units.begin(), units.end(), unit);
    if (found == units.end()) {
        return;
    }
    // The position in AllUnits serves as the id, so the unit at index 5 is sent as 5. This relies
    // on UnitAt counting in the same order and on the index fitting in a byte.
    const auto unitId = static_cast<std::uint8_t>(found - units.begin());
    if (Online()) {
        network_->SendCancelAction(unitId);
    } else {
        CancelActionLocally(unitId);
    }
}

// Removes the last entry of the unit's team without checking that it belongs to this unit, so the
// caller has to name the unit that acted last, as CancelAction does.
void StateManager::CancelActionLocally(std::uint8_t unitId) {
    UnitEntity* unit = gameBoard_ != nullptr ? gameBoard_->Registry().UnitAt(unitId) : nullptr;
    if (unit == nullptr) {
        GetRuntime().Logger().Error("CancelActionLocally refused: unit " + std::to_string(unitId) +
                                    " is not on the board");
        return;
    }
    Applied(AppliedInput::Kind::Undo, unit->Team(), unitId);
    ActionList& list = ListOf(unit->Team());
    if (!list.empty()) {
        list.pop_back();
    }
    unit->ClearActions();
    // For the other side the undo ends here, because markers, selection and the played flag
    // concern only this player's view.
    if (unit->Team() != MyTeam()) {
        return;
    }
    Deselect();
    unit->UnitTriggered = false;
    unit->MakeBaseTransparent(false);
    if (hooks_.deactivateFlash) {
        hooks_.deactivateFlash(*unit);
    }
    if (hooks_.stopSelectionAnimation) {
        hooks_.stopSelectionAnimation(*unit);
    }
    unit->MovePending = false;
    SetMinString(false, unit->Team());
    const auto marker = pendingActionsDictionary_.find(unitId);
    if (marker != pendingActionsDictionary_.end()) {
        if (pendingActionEffectsPlayer != nullptr) {
            pendingActionEffectsPlayer->Stop(marker->second.Get(), true);
        }
        pendingActionsDictionary_.erase(marker);
    }
    // A place in the list is free again, so planning reopens even if the cancelled action had
    // completed the turn.
    SetHasPlayed(false);
}

bool StateManager::UnitCanAct(const ActionAnimation& action) {
    return CanCarryOut(action, true);
}

// Tells whether a planned action can still happen as the board stands now. showBlocked affects
// only the floating text, so a caller can ask without showing anything.
bool StateManager::CanCarryOut(const ActionAnimation& action, bool showBlocked) {
    UnitEntity* unit = action.UnitEntity();
    AbilityEntity* ability = action.AbilityEntity();
    // Empty actions from a pass have nothing that could stop them, so they count as possible.
    if (unit == nullptr || ability == nullptr || ability->Ability() == nullptr) {
        return true;
    }
    const ActionType type = ability->Ability()->ActionType();
    if (type == ActionType::Move || type == ActionType::LightMove) {
        const engine::PhysicsWorld& physics = GetRuntime().Physics();
        bool blocked = false;
        // An ability that occludes needs the whole way free: the ray runs from start to target and
        // no further, so units beyond the target don't matter. Other moves look only at the
        // target, so units in between are passed over.
        if (ability->Ability()->OccludeArea()) {
            const engine::Vec3 from = action.StartTransform() != nullptr
                                          ? action.StartTransform()->Position()
                                          : unit->GetTransform().Position();
            const engine::Vec3 to = action.TargetPosition();
            blocked = physics
                          .Raycast(from, to - from, engine::Vec3::Distance(from, to),
                                   GameBoard::UnitLayerMask)
                          .has_value();
        } else {
            // Any collider on the unit layer within 0.5 of the target means the place is taken.
            blocked =
                !physics.OverlapSphere(action.TargetPosition(), 0.5f, GameBoard::UnitLayerMask)
                     .empty();
        }
        if (blocked) {
            if (Health* health = unit->UnitHealth(); health != nullptr && showBlocked) {
                health->CreateStatusText("Blocked!", false, StatusType::Blocked, false);
            }
            return false;
        }
    }
    // Reached by each action that isn't blocked, moves included: a free path is not enough if a
    // status effect forbids the action.
    return !StatusPreventsAction(*unit, type);
}

// Being alive is not enough to be counted; at least one ability must be ready. With five living
// units of which two have a ready ability, the result is 2.
int StateManager::GetAliveUnitCountForTeam(UnitTeam team) const {
    if (gameBoard_ == nullptr) {
        return 0;
    }
    int count = 0;
    for (const UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit == nullptr || unit->Team() != team || !Alive(unit)) {
            continue;
        }
        const auto& abilities = unit->Abilities();
        if (std::any_of(abilities.begin(), abilities.end(),
                        [](const AbilityEntity* a) { return a != nullptr && a->Ready(); })) {
            ++count;
        }
    }
    return count;
}

// ---------------------------------------------------------------- passing

void StateManager::Applied(AppliedInput::Kind kind, UnitTeam team, std::uint8_t first,
                           std::uint8_t second) {
    // The cpu mark comes from cpuPlaying_, which is set only while the opponent's PlayTurn runs,
    // so aims made inside that call can be told from the player's own.
    AppliedInput input;
    input.kind = kind;
    input.team = team;
    input.first = first;
    input.second = second;
    input.cpu = cpuPlaying_;
    inputApplied_.Raise(input);
}

void StateManager::PassTurn() {
    PassTurnFrom(true);
}

// outside tells a pass chosen by the player from one the match makes itself in SkipTurnNoActions.
// Only the first is raised as an input.
void StateManager::PassTurnFrom(bool outside) {
    // During a play-out the lists belong to the turn being played; a pass then
    // would pad the next turn's list while nothing could plan for the CPU.
    if (HasPlayed() || Tutorial() || turnInProgress_) {
        return;
    }
    // Set before the pass is carried out, so another click is stopped by the test above.
    SetHasPlayed(true);
    // Online the pass is raised in RpcPlayOutTurn instead; raising it here as well would report it
    // twice.
    if (outside && !Online()) {
        Applied(AppliedInput::Kind::Pass, MyTeam());
    }
    switch (Role()) {
        case MatchRole::Offline:
            // With a maximum of 3 and one action planned, two empty ones are added, which makes
            // Yellow's list full.
            while (YellowActionCount() < yellowMaxActions_) {
                actionAnimationsYellow_.push_back(
                    std::make_unique<ActionAnimation>(nullptr, engine::Vec3::Zero(), false));
            }
            // The play-out starts when the CPU has filled its list.
            DelayedMultiplePlay(purpleMaxActions_);
            // A CPU that may plan nothing never records anything: with both
            // lists full already (none of its units can act), play out now,
            // or a turn in which neither side can act would never end.
            if (YellowHasPlayed() && PurpleHasPlayed()) {
                PlayOutTurn();
            }
            return;
        // The host does not fill its list here either; it only sends, and the filling is done by
        // RpcPlayOutTurn.
        case MatchRole::Host:
            network_->SendPlayOutTurn(MyTeam());
            return;
        case MatchRole::Client:
            if (InputEnabled()) {
                network_->SendPlayOutTurn(MyTeam());
            }
            return;
    }
}

// Carries out a pass for either side. The team is tested first because None has no list to fill,
// and disabled input means that no planning is open.
void StateManager::RpcPlayOutTurn(UnitTeam team) {
    if (!InputEnabled() || (team != UnitTeam::Yellow && team != UnitTeam::Purple)) {
        return;
    }
    Applied(AppliedInput::Kind::Pass, team);
    ActionList& list = ListOf(team);
    while (static_cast<int>(list.size()) < MaxOf(team)) {
        list.push_back(std::make_unique<ActionAnimation>(nullptr, engine::Vec3::Zero(), false));
    }
    SetMinString(false, team);
    // Whichever pass or action completes the second list starts the play-out; until then the turn
    // waits for the other side.
    if (YellowHasPlayed() && PurpleHasPlayed()) {
        PlayOutTurn();
    }
}

void StateManager::SkipTurnNoActions() {
    if (turnInProgress_) {
        // The turn's end comes inside the play-out, which opens planning one
        // second later: the pass goes then, not on a timer that could fire a
        // tick before planning is open and be refused.
        skipWhenPlanningOpens_ = true;
        return;
    }
    // The pass goes through PassTurnFrom, so it is still refused if the player has played or a
    // play-out has begun during the delay.
    CallLater("PassTurn", SkipTurnDelay, [this] { PassTurnFrom(false); });
}

void StateManager::PlayCpuTurn() {
    if (PurpleHasPlayed()) {
        // Each call would plan again over a full turn.
        return;
    }
    PlayCpuTurnFrom(true);
}

// Used for the player's click and for the delayed plays alike; only the click is raised as
// CpuPlay. It does nothing while input is disabled.
void StateManager::PlayCpuTurnFrom(bool outside) {
    if (InputEnabled() && opponent_ != nullptr) {
        if (outside) {
            Applied(AppliedInput::Kind::CpuPlay, UnitTeam::Purple);
        }
        // The flag covers just this call, so PlayTurn has to make its aims before it returns for
        // them to be marked as the CPU's.
        cpuPlaying_ = true;
        opponent_->PlayTurn();
        cpuPlaying_ = false;
    }
}

void StateManager::DelayedMultiplePlay(int numberOfPlays) {
    StartRoutine(MultiplePlay(numberOfPlays));
}

engine::Routine StateManager::MultiplePlay(int numberOfPlays) {
    for (int i = 0; i < numberOfPlays; ++i) {
        // The wait comes before each play, so with three plays they fall one, two and three delays
        // after the start.
        co_await engine::WaitSeconds{CpuPlayDelay};
        PlayCpuTurnFrom(false);
    }
    // Cleared after the last play and not between them, so what the opponent keeps for the turn
    // lasts through all its plays.
    if (opponent_ != nullptr) {
        opponent_->ClearTemporary();
    }
}

}  // namespace game
