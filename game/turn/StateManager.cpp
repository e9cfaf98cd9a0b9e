#include "game/turn/StateManager.h"

#include "game/units/StatusEffects.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/audio/Audio.h"
#include "engine/core/Camera.h"
#include "engine/core/Renderers.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/MusicPlayer.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/BoardFraming.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/MathFunctions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

constexpr const char* kFirstLaunchKey = "FirstLaunch";

bool Alive(const UnitEntity* unit) {
    return unit != nullptr && unit->UnitHealth() != nullptr &&
           unit->UnitHealth()->CurrentHealth > 0;
}

int HealthOf(const UnitEntity* unit) {
    return unit != nullptr && unit->UnitHealth() != nullptr ? unit->UnitHealth()->CurrentHealth : 0;
}

bool Ask(const std::function<bool()>& hook) {
    return hook ? hook() : false;
}

int Number(const std::function<int()>& hook) {
    return hook ? hook() : 0;
}

UnitTeam Opponent(UnitTeam team) {
    return team == UnitTeam::Yellow ? UnitTeam::Purple : UnitTeam::Yellow;
}

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (engine::SceneObject* o = object.Get()) {
        o->SetActive(active);
    }
}

// Per channel and clamped, as the camera moves expect.
engine::Vec3 LerpAngles(engine::Vec3 a, engine::Vec3 b, float t) {
    return engine::Vec3::Lerp(a, b, t);
}

}  // namespace

std::string_view WinConditionName(StateManager::WinCondition winCondition) {
    switch (winCondition) {
        case StateManager::WinCondition::Regicide:
            return "Regicide";
        case StateManager::WinCondition::TimeOut:
            return "TimeOut";
        case StateManager::WinCondition::Surrender:
            return "Surrender";
        case StateManager::WinCondition::Disconnect:
            return "Disconnect";
    }
    throw std::out_of_range("winCondition is outside its enumeration");
}

StateManager::StateManager() = default;
StateManager::~StateManager() = default;

// ---------------------------------------------------------------- lifecycle

void StateManager::BuildTemplate(engine::SceneObject& root) {
    auto& rt = root.GetRuntime();
    auto& match = root.AddComponent<StateManager>();
    const auto player = [&](const char* name, const char* effect, const char* sound) {
        auto& holder = rt.CreateObject(name, &root);
        return &holder.AddComponent<EffectsPlayer>(effect, sound);
    };
    match.brawlEffectsPlayer = player("Brawl Effects", kBrawlEffectTemplate, "Brawl");
    match.dustEffectsPlayer = player("Dust Effects", kDustEffectTemplate, "Dust");
    match.pendingActionEffectsPlayer =
        player("Pending Action Effects", kPendingActionEffectTemplate, "Plan");
}

void StateManager::RegisterTemplates(engine::Runtime& runtime) {
    runtime.RegisterTemplate(kBrawlEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Brawl", engine::Color::White());
    });
    runtime.RegisterTemplate(kDustEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Dust", engine::Color::Gray());
    });
    // The marker's collider stays on the default layer, so no probe for units
    // or cells ever sees it.
    runtime.RegisterTemplate(kPendingActionEffectTemplate, [](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, "Pending Action", engine::Color::White(), true);
    });
    runtime.RegisterTemplate(kTemplateName, BuildTemplate);
}

void StateManager::OnCreate() {
    // The clock routine runs for as long as the match object stays disabled.
    SetEnabled(false);
    if (GameBoard* board = GameBoard::Find(GetRuntime())) {
        gameBoard_ = board->SelfRef<GameBoard>();
        board->SetMatch(this);
    }
}

void StateManager::OnDestroy() {
    if (Role() == MatchRole::Host) {
        keepAliveProcess_.Stop();
    }
    for (engine::EventToken& token : passTurnTokens_) {
        token.Unsubscribe();
    }
    GameBoard* board = gameBoard_.Get();
    if (board != nullptr && board->Match() == this) {
        board->SetMatch(nullptr);
    }
    if (auto* side = GetRuntime().Services().Find<LocalSide>()) {
        side->HasPlayed = false;
    }
}

void StateManager::SetScreens(const MatchScreens& screens) {
    screens_ = screens;
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->Bind(this);
    }
}

// ---------------------------------------------------------------- small helpers

MatchRole StateManager::Role() const {
    return network_ != nullptr ? network_->Role() : MatchRole::Offline;
}

bool StateManager::Tutorial() const {
    return gameBoard_ != nullptr && gameBoard_->TutorialInProgress;
}

LocalSide& StateManager::Side() const {
    if (gameBoard_ != nullptr) {
        return gameBoard_->Side();
    }
    auto& services = GetRuntime().Services();
    if (auto* side = services.Find<LocalSide>()) {
        return *side;
    }
    return services.Emplace<LocalSide>();
}

UnitTeam StateManager::MyTeam() const {
    return Side().MyTeam;
}

bool StateManager::HasPlayed() const {
    return Side().HasPlayed;
}

void StateManager::SetHasPlayed(bool played) {
    Side().HasPlayed = played;
}

bool StateManager::InputEnabled() const {
    return input_ != nullptr ? input_->InputEnabled() : inputEnabled_;
}

void StateManager::SetInputEnabledInternal(bool enabled) {
    inputEnabled_ = enabled;
    if (input_ != nullptr) {
        input_->SetInputEnabled(enabled);
    }
}

void StateManager::Deselect() {
    if (input_ != nullptr) {
        input_->DeselectUnit();
    }
}

StateManager::ActionList& StateManager::ListOf(UnitTeam team) {
    return team == UnitTeam::Yellow ? actionAnimationsYellow_ : actionAnimationsPurple_;
}

int StateManager::MaxOf(UnitTeam team) const {
    return team == UnitTeam::Yellow ? yellowMaxActions_ : purpleMaxActions_;
}

engine::ParticleSystem* StateManager::PendingMarker(std::uint8_t unitId) const {
    const auto it = pendingActionsDictionary_.find(unitId);
    return it == pendingActionsDictionary_.end() ? nullptr : it->second.Get();
}

void StateManager::Retire(ActionList& list, bool firstOnly) {
    if (list.empty()) {
        return;
    }
    const auto end = firstOnly ? list.begin() + 1 : list.end();
    for (auto it = list.begin(); it != end; ++it) {
        retiredActions_.push_back(std::move(*it));
    }
    list.erase(list.begin(), end);
}

bool StateManager::AnyAnimating() const {
    for (const ActionList* list :
         {&actionAnimationsYellow_, &actionAnimationsPurple_, &actionAnimationsProjectileYellow_,
          &actionAnimationsProjectilePurple_}) {
        for (const auto& action : *list) {
            if (action && action->IsAnimating()) {
                return true;
            }
        }
    }
    return false;
}

void StateManager::ForEachPanel(void (PlayerPanel::*call)(bool), bool value) {
    for (const engine::Ref<PlayerPanel>* panel : {&screens_.localPanel, &screens_.opponentPanel}) {
        if (PlayerPanel* p = panel->Get()) {
            (p->*call)(value);
        }
    }
}

void StateManager::SetMinString(bool dontShake, UnitTeam team) {
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->SetMinString(dontShake, team);
    }
}

void StateManager::PlaySound(const std::string& clip, float volumeScale) {
    engine::AudioPlayer::Of(GetRuntime().Services()).PlayOneShot(clip, volumeScale);
}

// ---------------------------------------------------------------- planning

void StateManager::Init(std::int32_t seed) {
    engine::Runtime& rt = GetRuntime();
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
        for (engine::EventToken& token : passTurnTokens_) {
            token.Unsubscribe();
        }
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
    if (unit->Team() == MyTeam()) {
        SetPendingAction(target->Position(), actionType, *unit);
    }
    ability->WireForAction(targetTransformId);
    SetUnitAction(*this, ability->AnimationType(), unit->UnitId(), targetTransformId, kNoProjectile,
                  static_cast<int>(found - abilities.begin()));
}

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

    if (projectile != nullptr) {
        auto flight = std::make_unique<ActionAnimation>(this, engine::Vec3::Zero(), false);
        flight->SetupAnimation(actionId, unit, target, projectile, abilityIndex);
        ActionAnimation& started = *flight;
        (team == UnitTeam::Yellow ? actionAnimationsProjectileYellow_
                                  : actionAnimationsProjectilePurple_)
            .push_back(std::move(flight));
        started.PlayAnimation();
        return;
    }
    if (turnInProgress_) {
        return;
    }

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
    if (static_cast<int>(ListOf(mine).size()) >= MaxOf(mine)) {
        SetHasPlayed(true);
    }
    if (!Online() && YellowHasPlayed()) {
        DelayedMultiplePlay(purpleMaxActions_);
    }
    if (YellowHasPlayed() && PurpleHasPlayed()) {
        PlayOutTurn();
    }
}

void StateManager::AddEmptyCpuAction() {
    actionAnimationsPurple_.push_back(
        std::make_unique<ActionAnimation>(nullptr, engine::Vec3::Zero(), false));
    if (YellowHasPlayed() && PurpleHasPlayed()) {
        PlayOutTurn();
    }
}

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
        if (actionType != ActionType::Assist) {
            collider->SetEnabled(true);
        }
    }
    pendingActionsDictionary_[unitEntity.UnitId()] = marker->SelfRef<engine::ParticleSystem>();
}

void StateManager::CancelAction() {
    if (turnInProgress_ || Tutorial() || gameBoard_ == nullptr) {
        return;
    }
    const ActionList& list = ListOf(MyTeam());
    if (list.empty() || list.back() == nullptr || list.back()->UnitEntity() == nullptr) {
        return;
    }
    UnitEntity* unit = list.back()->UnitEntity();
    const auto& units = gameBoard_->Registry().AllUnits();
    const auto found = std::find(units.begin(), units.end(), unit);
    if (found == units.end()) {
        return;
    }
    const auto unitId = static_cast<std::uint8_t>(found - units.begin());
    if (Online()) {
        network_->SendCancelAction(unitId);
    } else {
        CancelActionLocally(unitId);
    }
}

void StateManager::CancelActionLocally(std::uint8_t unitId) {
    UnitEntity* unit = gameBoard_ != nullptr ? gameBoard_->Registry().UnitAt(unitId) : nullptr;
    if (unit == nullptr) {
        GetRuntime().Logger().Error("CancelActionLocally refused: unit " + std::to_string(unitId) +
                                    " is not on the board");
        return;
    }
    ActionList& list = ListOf(unit->Team());
    if (!list.empty()) {
        list.pop_back();
    }
    unit->ClearActions();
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
    SetHasPlayed(false);
}

bool StateManager::UnitCanAct(const ActionAnimation& action) {
    return CanCarryOut(action, true);
}

bool StateManager::CanCarryOut(const ActionAnimation& action, bool showBlocked) {
    UnitEntity* unit = action.UnitEntity();
    AbilityEntity* ability = action.AbilityEntity();
    if (unit == nullptr || ability == nullptr || ability->Ability() == nullptr) {
        return true;
    }
    const ActionType type = ability->Ability()->ActionType();
    if (type == ActionType::Move || type == ActionType::LightMove) {
        const engine::PhysicsWorld& physics = GetRuntime().Physics();
        bool blocked = false;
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
    return !StatusPreventsAction(*unit, type);
}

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

// ---------------------------------------------------------------- play-out

void StateManager::PassTurn() {
    // During a play-out the lists belong to the turn being played; a pass then
    // would pad the next turn's list while nothing could plan for the CPU.
    if (HasPlayed() || Tutorial() || turnInProgress_) {
        return;
    }
    SetHasPlayed(true);
    switch (Role()) {
        case MatchRole::Offline:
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

void StateManager::RpcPlayOutTurn(UnitTeam team) {
    if (!InputEnabled() || (team != UnitTeam::Yellow && team != UnitTeam::Purple)) {
        return;
    }
    ActionList& list = ListOf(team);
    while (static_cast<int>(list.size()) < MaxOf(team)) {
        list.push_back(std::make_unique<ActionAnimation>(nullptr, engine::Vec3::Zero(), false));
    }
    SetMinString(false, team);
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
    CallLater("PassTurn", SkipTurnDelay, [this] { PassTurn(); });
}

void StateManager::PlayCpuTurn() {
    if (InputEnabled() && opponent_ != nullptr) {
        opponent_->PlayTurn();
    }
}

void StateManager::DelayedMultiplePlay(int numberOfPlays) {
    StartRoutine(MultiplePlay(numberOfPlays));
}

engine::Routine StateManager::MultiplePlay(int numberOfPlays) {
    for (int i = 0; i < numberOfPlays; ++i) {
        co_await engine::WaitSeconds{CpuPlayDelay};
        PlayCpuTurn();
    }
    if (opponent_ != nullptr) {
        opponent_->ClearTemporary();
    }
}

void StateManager::PlayOutTurn() {
    DisableUnitSignals();
    pendingActionsDictionary_.clear();
    if (pendingActionEffectsPlayer != nullptr) {
        pendingActionEffectsPlayer->StopAll();
    }
    SetInputEnabledInternal(false);
    if (hooks_.setAbilityButtonsInteractable) {
        hooks_.setAbilityButtonsInteractable(false);
    }
    currentProcess_ = StartRoutine(SyncActions());
}

void StateManager::DisableUnitSignals() {
    if (gameBoard_ == nullptr) {
        return;
    }
    for (UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit == nullptr || unit->Team() != MyTeam()) {
            continue;
        }
        if (hooks_.deactivateFlash) {
            hooks_.deactivateFlash(*unit);
        }
        if (unit->MovePending) {
            unit->MakeBaseTransparent(false);
        }
    }
}

void StateManager::DeactivateFlashes() {
    if (!hooks_.deactivateFlash) {
        return;
    }
    for (const ActionList* list : {&actionAnimationsYellow_, &actionAnimationsPurple_}) {
        for (const auto& action : *list) {
            if (UnitEntity* unit = action ? action->UnitEntity() : nullptr) {
                hooks_.deactivateFlash(*unit);
            }
        }
    }
}

engine::Routine StateManager::SyncActions() {
    // A. Start.
    if (Online()) {
        waitForServer_ = true;
        waitForClient_ = true;
    }
    turnInProgress_ = true;
    if (GameBoard* board = gameBoard_.Get()) {
        board->PlayRoverSound();
    }
    Deselect();
    ForEachPanel(&PlayerPanel::AnimatePanel, false);
    SetActive(screens_.startTurnBanner, true);
    SetActive(screens_.exitButton, false);
    if (engine::CanvasGroup* group = screens_.exitDisplayGroup.Get()) {
        group->SetAlpha(0.0f);
    }
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->FadeIn(false);
    }
    if (TurnPhase* phase = screens_.turnPhase.Get()) {
        phase->ShowResolving(turnsPlayed_ + 1);
    }

    if (!KingFallDecides()) {
        StartRoutine(DelayedTimeScale(false));
        while (!actionAnimationsYellow_.empty() || !actionAnimationsPurple_.empty()) {
            // B. Step head.
            ActionAnimation* ys =
                actionAnimationsYellow_.empty() ? nullptr : actionAnimationsYellow_.front().get();
            ActionAnimation* ps =
                actionAnimationsPurple_.empty() ? nullptr : actionAnimationsPurple_.front().get();
            UnitEntity* yellowUnit = ys != nullptr ? ys->UnitEntity() : nullptr;
            UnitEntity* purpleUnit = ps != nullptr ? ps->UnitEntity() : nullptr;
            const bool yellowCanAct = ys != nullptr && UnitCanAct(*ys);
            const bool purpleCanAct = ps != nullptr && UnitCanAct(*ps);
            if (hooks_.activateRedFlash) {
                if (yellowCanAct && Alive(yellowUnit)) {
                    hooks_.activateRedFlash(*yellowUnit);
                }
                if (purpleCanAct && Alive(purpleUnit)) {
                    hooks_.activateRedFlash(*purpleUnit);
                }
            }
            const bool yellowDead = !yellowCanAct || !Alive(yellowUnit);
            const bool purpleDead = !purpleCanAct || !Alive(purpleUnit);
            if (!yellowDead || !purpleDead) {
                if (TurnPhase* phase = screens_.turnPhase.Get()) {
                    phase->ShowCaption(
                        yellowDead ? std::string()
                                   : TurnPhase::CaptionLine(yellowUnit, ys->AbilityEntity()),
                        purpleDead ? std::string()
                                   : TurnPhase::CaptionLine(purpleUnit, ps->AbilityEntity()));
                }
                co_await ActionZoom(yellowUnit != nullptr ? ys : nullptr,
                                    purpleUnit != nullptr ? ps : nullptr);
                co_await engine::WaitSeconds{RedFlashDelay};
                DeactivateFlashes();
            }

            // C. Act.
            const bool brawl =
                yellowUnit != nullptr && purpleUnit != nullptr && CheckBrawl(*ys, *ps);
            if (yellowCanAct && Alive(yellowUnit)) {
                ys->PlayAnimation();
            }
            if (purpleCanAct && Alive(purpleUnit)) {
                ps->PlayAnimation();
            }
            if (brawl && ys->UnitToBrawl() != nullptr) {
                PlayOutBrawl(*yellowUnit, *ys->UnitToBrawl());
                co_await engine::WaitSeconds{BrawlDelay};
            }
            co_await engine::WaitWhile{[this] { return AnyAnimating(); }};
            Retire(actionAnimationsYellow_, true);
            Retire(actionAnimationsPurple_, true);
            if (!(yellowDead && purpleDead)) {
                co_await engine::WaitSeconds{BetweenTurnDelay};
            }

            // D. Deaths.
            checkDeathEvent_.Raise();
            co_await engine::WaitWhile{[this] { return unitIsDying_; }};
            if (KingFallDecides()) {
                break;
            }
        }
    }

    // E. End of play-out.
    if (TurnPhase* phase = screens_.turnPhase.Get()) {
        phase->HideCaption();
    }
    StartRoutine(ZoomInCamera());
    if (Online() && fallingStones_ != nullptr && fallingStones_->WarningDropped() &&
        fallingStones_->TurnOfWarning() + 2 == turnsPlayed_) {
        fallingStones_->SetTurnOfWarning(0);
        fallingStones_->ShrinkMap(false);
        co_await engine::WaitSeconds{DropStoneDelay};
    }
    startTurnEvent_.Raise();
    checkDeathEvent_.Raise();
    co_await engine::WaitWhile{[this] { return unitIsDying_; }};
    // A King the ticks took is settled here too; CheckGameStatus gives the result.
    KingFallDecides();
    co_await engine::WaitSeconds{EndTurnDelay};
    StartRoutine(DelayedTimeScale(true));
    if (Online()) {
        network_->SendSyncHealth();
        co_await engine::WaitWhile{[this] { return waitForServer_ || waitForClient_; }};
    }
    EndTurn();
    if (CheckGameStatus()) {
        // The match end has stopped this routine; nothing more may run.
        co_return;
    }
    if (engine::Animator* banner = screens_.startTurnAnimator.Get()) {
        banner->Play("StartTurn");
    }
    PlaySound(turnSound, soundVolume);
    co_await engine::WaitSeconds{StartDelay};

    // F. Open planning.
    Retire(actionAnimationsYellow_, false);
    Retire(actionAnimationsPurple_, false);
    Retire(actionAnimationsProjectileYellow_, false);
    Retire(actionAnimationsProjectilePurple_, false);
    retiredActions_.clear();
    SetInputEnabledInternal(true);
    if (hooks_.setAbilityButtonsInteractable) {
        hooks_.setAbilityButtonsInteractable(true);
    }
    if (engine::Animator* banner = screens_.startTurnAnimator.Get()) {
        banner->Play("StartTurnEnd");
    }
    if (!Tutorial()) {
        ForEachPanel(&PlayerPanel::AnimatePanel, true);
    }
    if (ActionBar* bar = screens_.actionBar.Get()) {
        bar->SetMaxString();
        bar->SetMinString(true, MyTeam());
        bar->FadeIn(true);
    }
    if (TurnPhase* phase = screens_.turnPhase.Get()) {
        phase->ShowPlanning(turnsPlayed_ + 1);
    }
    SetActive(screens_.exitButton, true);
    // The play-out faded the resign control out with the exit button.
    if (engine::CanvasGroup* group = screens_.exitDisplayGroup.Get()) {
        group->SetAlpha(1.0f);
    }
    ForEachPanel(&PlayerPanel::PlayPing, false);
    turnInProgress_ = false;
    currentProcess_ = {};
    if (std::exchange(skipWhenPlanningOpens_, false)) {
        PassTurn();
    }
}

void StateManager::RpcSyncHealth(bool fromClient) {
    if (fromClient) {
        waitForClient_ = false;
    } else {
        waitForServer_ = false;
    }
}

bool StateManager::CheckBrawl(ActionAnimation& yellowStatus, ActionAnimation& purpleStatus) {
    // Only two moves that are both carried out meet on the cell: a blocked or
    // a stunned mover stays where it is. Asked quietly, as the step head has
    // already shown "Blocked!" where it applies.
    const bool brawl = yellowStatus.IsMoving() && purpleStatus.IsMoving() &&
                       yellowStatus.TargetPosition() == purpleStatus.TargetPosition() &&
                       Alive(yellowStatus.UnitEntity()) && Alive(purpleStatus.UnitEntity()) &&
                       CanCarryOut(yellowStatus, false) && CanCarryOut(purpleStatus, false);
    if (!brawl) {
        return false;
    }
    if (brawlEffectsPlayer != nullptr) {
        brawlEffectsPlayer->Play(yellowStatus.TargetPosition(), false, true);
    }
    yellowStatus.SetUnitToBrawl(purpleStatus.UnitEntity());
    return true;
}

void StateManager::PlayOutBrawl(UnitEntity& yellowUnit, UnitEntity& purpleUnit) {
    Health* yellow = yellowUnit.UnitHealth();
    Health* purple = purpleUnit.UnitHealth();
    if (yellow == nullptr || purple == nullptr || gameBoard_ == nullptr) {
        return;
    }
    engine::Random& generator = GetRuntime().Rng();
    engine::Random::State& stream = gameBoard_->Registry().MatchState();
    const auto blow = [&](const UnitEntity& from) {
        const int value = from.Unit() != nullptr ? from.Unit()->BrawlValue() : 1;
        return MatchRange(generator, stream, 1, value + 1);
    };
    // Exactly one of the two comes out of it alive.
    while (true) {
        const int yellowBefore = yellow->CurrentHealth;
        const int purpleBefore = purple->CurrentHealth;
        yellow->ReduceHealth(blow(purpleUnit), engine::Vec3::Zero(), true, nullptr, false);
        purple->ReduceHealth(blow(yellowUnit), engine::Vec3::Zero(), true, nullptr, false);
        if (yellow->CurrentHealth == yellowBefore && purple->CurrentHealth == purpleBefore) {
            // Two shielded units cannot hurt each other; the brawl would never end.
            return;
        }
        if (yellow->CurrentHealth <= 0 && purple->CurrentHealth <= 0) {
            if (MatchRange(generator, stream, 0, 2) == 1) {
                purple->CurrentHealth = 1;
                purple->NotifyHealthChanged();
            } else {
                yellow->CurrentHealth = 1;
                yellow->NotifyHealthChanged();
            }
        }
        if (yellow->CurrentHealth <= 0) {
            StartRoutine(DelayedBrawlDeath(yellowUnit.SelfRef<UnitEntity>()));
            return;
        }
        if (purple->CurrentHealth <= 0) {
            break;
        }
    }
    StartRoutine(DelayedBrawlDeath(purpleUnit.SelfRef<UnitEntity>()));
}

engine::Routine StateManager::DelayedBrawlDeath(engine::Ref<UnitEntity> unit) {
    co_await engine::WaitSeconds{BrawlDeathDelay};
    if (UnitEntity* u = unit.Get()) {
        if (Health* health = u->UnitHealth()) {
            health->StartDeathNoStagger();
        }
    }
}

void StateManager::EndTurn() {
    SetHasPlayed(false);
    if (hooks_.updateCooldowns) {
        hooks_.updateCooldowns();
    }
    PaintClock(screens_.localPanel.Get(), engine::Color::White());
    PaintClock(screens_.opponentPanel.Get(), engine::Color::White());
    if (gameBoard_ != nullptr) {
        for (UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
            if (unit == nullptr) {
                continue;
            }
            unit->UnitTriggered = false;
            unit->MovePending = false;
            unit->ClearActions();
            if (Health* health = unit->UnitHealth();
                health != nullptr && health->CurrentHealth > health->MaxHealth) {
                health->CurrentHealth = health->MaxHealth;
                health->NotifyHealthChanged();
            }
        }
    }
    endTurnEvent_.Raise();

    ++turnsPlayed_;
    const int next = turnsPlayed_ > 1 ? 3 : 2;
    const int yellowCanAct = GetAliveUnitCountForTeam(UnitTeam::Yellow);
    const int purpleCanAct = GetAliveUnitCountForTeam(UnitTeam::Purple);
    yellowMaxActions_ = std::min(next, yellowCanAct);
    purpleMaxActions_ = std::min(next, purpleCanAct);
    if (MaxOf(MyTeam()) <= 0) {
        SkipTurnNoActions();
    }

    if (Online() && fallingStones_ != nullptr && yellowCanAct + purpleCanAct <= 4 && !firstDrop_ &&
        !fallingStones_->WarningDropped()) {
        fallingStones_->SetTurnOfWarning(turnsPlayed_);
        fallingStones_->ShrinkMap(true);
        firstDrop_ = true;
    }
}

engine::Routine StateManager::DelayedTimeScale(bool scaleOut) {
    const float from = scaleOut ? TurnTimeScale : 1.0f;
    const float to = scaleOut ? 1.0f : TurnTimeScale;
    const double duration = scaleOut ? 0.25 : 0.5;
    engine::Runtime& rt = GetRuntime();
    double elapsed = 0.0;
    while (true) {
        const float x = static_cast<float>(std::min(1.0, elapsed / duration));
        rt.SetTimeScale(engine::LerpUnclamped(from, to, SmoothStep(x)));
        if (elapsed >= duration) {
            co_return;
        }
        co_await engine::NextTick{};
        elapsed += rt.Time().DeltaTime();
    }
}

bool StateManager::PurpleView() const {
    const bool matchEnded =
        gameBoard_ != nullptr && gameBoard_->CurrentGameState == GameBoard::GameState::MatchEnd;
    return Role() == MatchRole::Client && !matchEnded;
}

engine::Routine StateManager::MoveCamera(CameraShot shot) {
    engine::Runtime& rt = GetRuntime();
    engine::Camera* found = engine::FindMainCamera(rt);
    if (found == nullptr) {
        co_return;
    }
    const engine::Ref<engine::Camera> camera = found->SelfRef<engine::Camera>();
    const float startSize = found->OrthographicSize();
    const engine::Vec3 startPos = found->GetTransform().Position();
    const engine::Vec3 startAngles = found->GetTransform().EulerAngles();
    engine::SceneObject* light = directionalLight.Get();
    const engine::Vec3 lightStart =
        light != nullptr ? light->GetTransform().EulerAngles() : engine::Vec3::Zero();
    float t = 0.0f;
    while (t < shot.duration) {
        t += rt.Time().DeltaTime();
        engine::Camera* cam = camera.Get();
        if (cam == nullptr) {
            co_return;
        }
        const float s = shot.cameraEase(t);
        const float size = engine::Lerp(startSize, shot.size, s);
        const engine::Vec3 angles = LerpAngles(startAngles, shot.cameraAngles, s);
        engine::Vec3 position = engine::Vec3::Lerp(startPos, shot.position, s);
        if (shot.keepInsideBoard) {
            position = KeepInside(position, angles, size, cam->Aspect());
        }
        cam->SetOrthographicSize(size);
        cam->GetTransform().SetPosition(position);
        cam->GetTransform().SetEulerAngles(angles);
        if (engine::SceneObject* l = directionalLight.Get()) {
            l->GetTransform().SetEulerAngles(
                LerpAngles(lightStart, shot.lightAngles, shot.lightEase(t)));
        }
        co_await engine::NextTick{};
    }
}

engine::Routine StateManager::ActionZoom(const ActionAnimation* ys, const ActionAnimation* ps) {
    engine::Camera* found = engine::FindMainCamera(GetRuntime());
    if (found == nullptr) {
        co_return;
    }
    const auto unitPos = [](const ActionAnimation* a) {
        return a != nullptr && a->UnitEntity() != nullptr
                   ? a->UnitEntity()->GetTransform().Position()
                   : engine::Vec3::Zero();
    };
    const auto targetPos = [](const ActionAnimation* a) {
        return a != nullptr ? a->TargetPosition() : engine::Vec3::Zero();
    };
    engine::Vec3 target = (targetPos(ys) + unitPos(ys) + targetPos(ps) + unitPos(ps)) * 0.25f;
    target.y = found->GetTransform().Position().y;
    const bool purple = PurpleView();
    overviewFramed_ = false;
    // t is deliberately not normalised: the move stops short of its targets.
    // Each step keeps the view over the board, so the zoom never looks past its edge.
    co_await MoveCamera({target, 3.67f, purple ? engine::Vec3{40, 225, 0} : engine::Vec3{40, 45, 0},
                         purple ? engine::Vec3{45, 190, 0} : engine::Vec3{45, 10, 0}, 0.66f, Sinerp,
                         Coserp, true});
}

engine::Routine StateManager::ZoomInCamera() {
    const bool purple = PurpleView();
    const auto ease = [](float t) { return SmootherStep(std::min(t, 1.0f)); };
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    const CameraView overview = OverviewView(purple, camera != nullptr ? camera->Aspect() : 0.0f);
    overviewFramed_ = false;
    co_await MoveCamera({overview.position, overview.size, overview.angles,
                         purple ? engine::Vec3{45, 190, 0} : engine::Vec3{45, 10, 0}, 1.0f, ease,
                         ease, true});
    overviewFramed_ = true;
}

engine::Routine StateManager::KeepOverviewFramed() {
    // A window that changes shape while the overview shows gets it framed
    // again; a zoom in progress frames itself when it ends.
    float framedAspect = 0.0f;
    while (true) {
        co_await engine::NextTick{};
        engine::Camera* camera = engine::FindMainCamera(GetRuntime());
        if (!overviewFramed_ || camera == nullptr) {
            framedAspect = 0.0f;
            continue;
        }
        const float aspect = camera->Aspect();
        if (aspect == framedAspect) {
            continue;
        }
        framedAspect = aspect;
        const CameraView overview = OverviewView(PurpleView(), aspect);
        camera->SetOrthographicSize(overview.size);
        camera->GetTransform().SetPosition(overview.position);
    }
}

// ---------------------------------------------------------------- clock and outcome

std::string StateManager::ClockText(float seconds) {
    const int whole = seconds > 0.0f ? static_cast<int>(seconds) : 0;
    const int s = whole % 60;
    return std::to_string(whole / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

void StateManager::RefreshClockText(PlayerPanel* panel, float seconds) {
    engine::Text* text = panel != nullptr ? panel->TimeText() : nullptr;
    if (text == nullptr) {
        return;
    }
    text->SetColor(seconds < WarningTime ? engine::Color::Red() : engine::Color::White());
    text->SetText(ClockText(seconds));
}

void StateManager::PaintClock(PlayerPanel* panel, engine::Color color) {
    if (engine::Text* text = panel != nullptr ? panel->TimeText() : nullptr) {
        text->SetColor(color);
    }
}

void StateManager::SetPlayer1Time(float seconds) {
    player1Time_ = seconds;
    RefreshClockText(screens_.localPanel.Get(), seconds);
}

void StateManager::SetPlayer2Time(float seconds) {
    player2Time_ = seconds;
    RefreshClockText(screens_.opponentPanel.Get(), seconds);
}

void StateManager::StartKeepAlive() {
    keepAliveProcess_.Stop();
    keepAliveProcess_ = StartRoutine(KeepAlive());
}

void StateManager::TutorialKeepAlive() {
    StartKeepAlive();
}

engine::Routine StateManager::KeepAlive() {
    while (!Enabled()) {
        co_await engine::WaitSeconds{KeepAliveTimer};
        if (Online()) {
            network_->SendWakeUp();
        } else {
            WakeUp(true);
        }
        co_await engine::NextTick{};
    }
}

void StateManager::WakeUp(bool offline) {
    const MatchRole role = offline ? MatchRole::Offline : Role();
    PlayerPanel* local = screens_.localPanel.Get();
    PlayerPanel* other = screens_.opponentPanel.Get();
    // The lists empty pair by pair during a play-out, when neither side plans.
    const bool yellowPlayed = turnInProgress_ || YellowHasPlayed();
    const bool purplePlayed = turnInProgress_ || PurpleHasPlayed();
    if (yellowPlayed) {
        if (PlayerPanel* panel = role == MatchRole::Host ? local : other) {
            panel->PlayPing(true);
        }
    } else {
        ForEachPanel(&PlayerPanel::PlayPing, false);
        if (role == MatchRole::Client) {
            SetPlayer2Time(player2Time_ - 1.0f);
        } else {
            SetPlayer1Time(player1Time_ - 1.0f);
        }
    }
    if (role != MatchRole::Offline) {
        if (!purplePlayed) {
            if (role == MatchRole::Host) {
                SetPlayer2Time(player2Time_ - 1.0f);
            } else {
                SetPlayer1Time(player1Time_ - 1.0f);
            }
        } else if (PlayerPanel* panel = role == MatchRole::Host ? other : local) {
            panel->PlayPing(true);
        }
    }
    if (player1Time_ < 1.0f || player2Time_ < 1.0f) {
        CheckGameStatus();
    }
}

UnitEntity* StateManager::YellowKing() {
    if (UnitEntity* king = yellowKing_.Get()) {
        return king;
    }
    if (gameBoard_ == nullptr) {
        return nullptr;
    }
    for (UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == UnitTeam::Yellow && unit->Unit() != nullptr &&
            unit->Unit()->Tier() == UnitTier::King) {
            yellowKing_ = unit->SelfRef<UnitEntity>();
            return unit;
        }
    }
    return nullptr;
}

bool StateManager::YellowKingDead() {
    const UnitEntity* king = YellowKing();
    return king != nullptr && HealthOf(king) <= 0;
}

bool StateManager::PurpleKingAlive() const {
    if (gameBoard_ == nullptr) {
        return false;
    }
    const auto& units = gameBoard_->Registry().AllUnits();
    return std::any_of(units.begin(), units.end(), [](const UnitEntity* unit) {
        return unit != nullptr && unit->Team() == UnitTeam::Purple && unit->Unit() != nullptr &&
               unit->Unit()->Tier() == UnitTier::King && HealthOf(unit) > 0;
    });
}

bool StateManager::KingFallDecides() {
    // Purple may field more than one King: the fall of one that leaves another
    // standing decides nothing, and must not cut short this or a later turn.
    if (kingDead_ && !YellowKingDead() && PurpleKingAlive()) {
        kingDead_ = false;
    }
    return kingDead_;
}

bool StateManager::CheckGameStatus() {
    const bool yellowKingDead = YellowKingDead();
    const bool purpleKingAlive = PurpleKingAlive();
    if (yellowKingDead && !purpleKingAlive) {
        EndMatch(UnitTeam::None, WinCondition::Regicide);
    } else if (player1Time_ < 1.0f && player2Time_ < 1.0f) {
        EndMatch(UnitTeam::None, WinCondition::TimeOut);
    } else if (player1Time_ < 1.0f) {
        EndMatch(Opponent(MyTeam()), WinCondition::TimeOut);
    } else if (player2Time_ < 1.0f) {
        EndMatch(MyTeam(), WinCondition::TimeOut);
    } else if (yellowKingDead) {
        EndMatch(UnitTeam::Purple, WinCondition::Regicide);
    } else if (!purpleKingAlive) {
        EndMatch(UnitTeam::Yellow, WinCondition::Regicide);
    } else {
        return false;
    }
    return true;
}

std::string StateManager::TeamUnitNames(UnitTeam team) const {
    std::string names;
    if (gameBoard_ == nullptr) {
        return names;
    }
    for (const UnitEntity* unit : gameBoard_->Registry().AllUnits()) {
        if (unit == nullptr || unit->Team() != team || unit->Unit() == nullptr) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        names += unit->Unit()->Name();
    }
    return names;
}

void StateManager::EndMatch(UnitTeam victor, WinCondition winCondition) {
    if (gameBoard_ == nullptr || gameBoard_->CurrentGameState == GameBoard::GameState::MatchEnd) {
        return;
    }
    gameBoard_->EnterState(GameBoard::GameState::MatchEnd);
    SetActive(screens_.victoryScreen, true);
    Deselect();
    SetInputEnabledInternal(false);
    SetActive(screens_.startTurnBanner, false);

    if (engine::Text* gold = screens_.goldRewardText.Get()) {
        gold->SetText(Ask(hooks_.dailyWinClaimed) ? "10" : "30");
    }
    if (engine::Text* condition = screens_.winConditionText.Get()) {
        condition->SetText("by " + std::string(WinConditionName(winCondition)));
    }

    engine::PrefsStore& prefs = GetRuntime().Prefs();
    const UnitTeam mine = MyTeam();
    const bool privateMatch = Ask(hooks_.privateMatchChosen);
    const bool reward = victor == mine && Ask(hooks_.internetReachable) &&
                        prefs.HasKey(kFirstLaunchKey) && !privateMatch;
    SetActive(screens_.continueButton, !reward);
    SetActive(screens_.rewardButton, reward);
    SetActive(screens_.adRewardButton, reward && Ask(hooks_.isPhone));
    ArrangeEndButtons(screens_);
    // The amount is shown only with the button that claims it.
    if (engine::Text* gold = screens_.goldRewardText.Get()) {
        gold->Object().SetActive(reward);
    }

    StopAllRoutines();
    keepAliveProcess_ = {};
    currentProcess_ = {};

    if (!prefs.HasKey(kFirstLaunchKey)) {
        // To disk at once: a crash on the end screen must not replay the tutorial.
        prefs.SetInt(kFirstLaunchKey, 1);
        prefs.Save();
    }

    PlayerPanel* local = screens_.localPanel.Get();
    PlayerPanel* other = screens_.opponentPanel.Get();
    const int opponentElo = other != nullptr ? other->MyElo() : PlayerPanel::NoRating;
    if (opponentElo == PlayerPanel::NoRating) {
        if (!Tutorial() && victor == mine && Number(hooks_.playerLevel) < Number(hooks_.maxLevel) &&
            hooks_.grantBonusExperience) {
            hooks_.grantBonusExperience();
        }
        if (hooks_.recordEvent) {
            hooks_.recordEvent("SinglePlayerMatch",
                               {{"Time", player1Time_},
                                {"TeamYellowUnits", TeamUnitNames(UnitTeam::Yellow)},
                                {"Level", Number(hooks_.playerLevel)},
                                {"Exp", Number(hooks_.playerExperience)}});
        }
    } else {
        const int localElo = local != nullptr ? local->MyElo() : PlayerPanel::NoRating;
        if (hooks_.calculateElo) {
            hooks_.calculateElo(localElo, opponentElo, victor == mine);
        }
        if (Ask(hooks_.isPhone) && hooks_.reportRating) {
            auto self = SelfRef<StateManager>();
            engine::Log* log = &GetRuntime().Logger();
            hooks_.reportRating([self, log](bool success) {
                if (StateManager* match = self.Get()) {
                    match->OnScoreReport(success);
                } else {
                    log->Info(success ? "Reported score successfully" : "Failed to report score");
                }
            });
        }
        if (Role() == MatchRole::Host && hooks_.recordEvent) {
            hooks_.recordEvent("EndMatchStats",
                               {{"TeamYellowTime", player1Time_},
                                {"TeamPurpleTime", player2Time_},
                                {"TeamYellowUnits", TeamUnitNames(UnitTeam::Yellow)},
                                {"TeamPurpleUnits", TeamUnitNames(UnitTeam::Purple)},
                                {"TeamVictor", std::string(EnumName(victor))}});
        }
    }

    std::string_view text;
    if (victor == UnitTeam::None) {
        text = DrawText;
    } else if (victor == mine) {
        text = VictoryText;
    } else if (victor == Opponent(mine)) {
        text = DefeatText;
    } else {
        throw std::out_of_range("victor is outside its enumeration");
    }
    if (engine::Text* victory = screens_.victoryText.Get()) {
        victory->SetText(std::string(text));
    }

    MusicState::Of(GetRuntime()).FadeIn = false;
    if (hooks_.clearMusicFadeIn) {
        hooks_.clearMusicFadeIn();
    }
    // Through the board's wrappers, which own the common sounds; the match's
    // own clips stand in on a board-less match.
    GameBoard* board = gameBoard_.Get();
    if (victor != mine || privateMatch) {
        if (board != nullptr) {
            board->PlayDefeatSound();
        } else {
            PlaySound(defeatSound, engine::AudioPlayer::kMasterVolume);
        }
    } else {
        if (board != nullptr) {
            board->PlayVictorySound();
        } else {
            PlaySound(victorySound, engine::AudioPlayer::kMasterVolume);
        }
        auto& services = GetRuntime().Services();
        MatchRewards* rewards = services.Find<MatchRewards>();
        if (rewards == nullptr) {
            rewards = &services.Emplace<MatchRewards>();
        }
        rewards->RewardNewEgg = true;
    }
}

void StateManager::OnScoreReport(bool success) {
    GetRuntime().Logger().Info(success ? "Reported score successfully" : "Failed to report score");
}

}  // namespace game
