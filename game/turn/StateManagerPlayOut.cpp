/*
 * Plays out one turn, from the moment planning closes until it opens again. PlayOutTurn shuts
 * input and starts the SyncActions coroutine, which takes the front action of the yellow and
 * purple queues as a pair, acts them out together, settles brawls and deaths, and repeats until
 * both queues are empty or a King's fall decides the match. It then waits for both sides when
 * online, lets EndTurn reset the units and work out the next action limits, and reopens input
 * unless CheckGameStatus reports an end. RpcSyncHealth releases the online wait through the flags
 * that SyncActions raised at its start.
 */
#include "game/turn/StateManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/ui/Animator.h"
#include "engine/ui/CanvasGroup.h"
#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/StateManagerInternal.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/MathFunctions.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

// The match object's play-out: the steps of a turn, its brawls and the turn's end.
namespace game {

using state_manager_internal::Alive;
using state_manager_internal::SetActive;

// Closes planning before the play-out starts: flashes, pending actions and their effects are
// cleared and input is shut first, so nothing can be queued while SyncActions works through the
// lists.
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
    // The handle is kept while the play-out runs; SyncActions empties it itself once planning is
    // open again.
    currentProcess_ = StartRoutine(SyncActions());
}

// Touches the local player's own units only; the other team's units are skipped. A unit with a
// pending move also gets its base made opaque again, since planning is over.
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

// Walks both action queues rather than the board, so it reaches units whose actions are still
// queued. It must therefore run before Retire takes the current step's actions away.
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

// The order of the phases matters: each wait lets animations, deaths or the other side finish
// before the next phase reads health and queues. Routines launched here with StartRoutine run
// alongside and are not waited for.
engine::Routine StateManager::SyncActions() {
    // A. Start.
    if (Online()) {
        // Both flags go up before any action plays, so a barrier message that arrives during the
        // play-out is already counted when the wait near the end is reached.
        waitForServer_ = true;
        waitForClient_ = true;
        clocksHeld_ = true;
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

    // If a King's fall has already decided the match, no action is played and control goes
    // straight to the end of play-out.
    if (!KingFallDecides()) {
        StartRoutine(DelayedTimeScale(false));
        // The queues may differ in length. With three yellow actions and one purple, the last two
        // steps run with ps null, which is why each use of ps and purpleUnit is guarded.
        while (!actionAnimationsYellow_.empty() || !actionAnimationsPurple_.empty()) {
            // B. Step head.
            ActionAnimation* ys =
                actionAnimationsYellow_.empty() ? nullptr : actionAnimationsYellow_.front().get();
            ActionAnimation* ps =
                actionAnimationsPurple_.empty() ? nullptr : actionAnimationsPurple_.front().get();
            UnitEntity* yellowUnit = ys != nullptr ? ys->UnitEntity() : nullptr;
            UnitEntity* purpleUnit = ps != nullptr ? ps->UnitEntity() : nullptr;
            // Asked once per step and reused below, so the flash, the caption and the animation
            // agree on who may act.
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
            // A step in which neither side can act skips the caption, zoom and flash delay, and
            // the pause after it, so it costs the players no waiting time.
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
            // Alive is asked again because the zoom and the flash delay have passed since the step
            // head.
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
            // Both sides animate at once, and the step is not retired until the slower one has
            // finished.
            co_await engine::WaitWhile{[this] { return AnyAnimating(); }};
            Retire(actionAnimationsYellow_, true);
            Retire(actionAnimationsPurple_, true);
            if (!(yellowDead && purpleDead)) {
                co_await engine::WaitSeconds{BetweenTurnDelay};
            }

            // D. Deaths.
            checkDeathEvent_.Raise();
            // Deaths are settled before the next step head, so its Alive checks see the outcome of
            // this step.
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
    // The drop comes two turn counts after the warning. A warning set in EndTurn at count 5 lets
    // the play-outs at 5 and 6 pass and drops the stones in the one at 7. Setting the stored turn
    // to 0 afterwards keeps the condition from matching again, as the count is by then past 2.
    if (Online() && fallingStones_ != nullptr && fallingStones_->WarningDropped() &&
        fallingStones_->TurnOfWarning() + 2 == turnsPlayed_) {
        fallingStones_->SetTurnOfWarning(0);
        fallingStones_->ShrinkMap(false);
        co_await engine::WaitSeconds{DropStoneDelay};
        // The stones' own waits end in this same tick but resume after this
        // routine's; one more tick lets them land before the deaths are read.
        co_await engine::NextTick{};
    }
    // Raised after the stones have landed, and followed by a second death check, so deaths from
    // either are settled before health is synchronised.
    startTurnEvent_.Raise();
    checkDeathEvent_.Raise();
    co_await engine::WaitWhile{[this] { return unitIsDying_; }};
    // A King the ticks took is settled here too; CheckGameStatus gives the result.
    KingFallDecides();
    co_await engine::WaitSeconds{EndTurnDelay};
    StartRoutine(DelayedTimeScale(true));
    turnSettled_.Raise();
    if (Online()) {
        // The health message goes out only once the deaths have been waited for; the routine then
        // holds until RpcSyncHealth has cleared both flags.
        network_->SendSyncHealth();
        co_await engine::WaitWhile{[this] { return waitForServer_ || waitForClient_; }};
    }
    // Must come before the planning displays below, which read the raised turn count and the new
    // action limits.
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
        // EndTurn has already raised the count. With a count of 0, the play-out shows turn 1 as
        // resolving, and this line then shows turn 2 as planning.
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
    // The request is cleared as it is read, so it passes one turn only. It is handled last, when
    // input is open and the play-out is marked as finished.
    if (std::exchange(skipWhenPlanningOpens_, false)) {
        PassTurnFrom(false);
    }
}

// Each side's message lowers its own flag, in whichever order they arrive.
void StateManager::RpcSyncHealth(bool fromClient) {
    Applied(AppliedInput::Kind::Barrier, UnitTeam::None, fromClient ? 1 : 0);
    if (fromClient) {
        waitForClient_ = false;
    } else {
        waitForServer_ = false;
    }
    // The turn end falls due once both sides have reported. Clearing clocksHeld_ makes a repeated
    // message harmless here: it cannot set turnEndDue_ again after EndTurn has cleared it.
    if (clocksHeld_ && !waitForServer_ && !waitForClient_) {
        clocksHeld_ = false;
        turnEndDue_ = true;
    }
}

// Besides answering, it plays the brawl effect on the contested cell and records the opponent, so
// it should be called once per step.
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
    // Only the yellow action stores its opponent; SyncActions reads the pair back from that side.
    yellowStatus.SetUnitToBrawl(purpleStatus.UnitEntity());
    return true;
}

// Fights the whole brawl at once, in rounds, without waiting; only the loser's death is delayed.
// If either unit has no Health, nothing happens.
void StateManager::PlayOutBrawl(UnitEntity& yellowUnit, UnitEntity& purpleUnit) {
    Health* yellow = yellowUnit.UnitHealth();
    Health* purple = purpleUnit.UnitHealth();
    if (yellow == nullptr || purple == nullptr || gameBoard_ == nullptr) {
        return;
    }
    engine::Random& generator = GetRuntime().Rng();
    engine::Random::State& stream = gameBoard_->Registry().MatchState();
    // Strength comes from the unit that strikes, or 1 if it has no Unit data. A brawl value of 3
    // passes the bounds 1 and 4.
    const auto blow = [&](const UnitEntity& from) {
        const int value = from.Unit() != nullptr ? from.Unit()->BrawlValue() : 1;
        return MatchRange(generator, stream, 1, value + 1);
    };
    // Exactly one of the two comes out of it alive.
    while (true) {
        const int yellowBefore = yellow->CurrentHealth;
        const int purpleBefore = purple->CurrentHealth;
        // Both blows land before either death is looked at, so striking first gives no advantage.
        // The draws come from the match's own random stream, so changing their order changes the
        // outcome of the brawl.
        yellow->ReduceHealth(blow(purpleUnit), engine::Vec3::Zero(), true, nullptr, false);
        purple->ReduceHealth(blow(yellowUnit), engine::Vec3::Zero(), true, nullptr, false);
        if (yellow->CurrentHealth == yellowBefore && purple->CurrentHealth == purpleBefore) {
            // Two shielded units cannot hurt each other; the brawl would never end.
            return;
        }
        // When both fall in the same round, one more draw picks the survivor: 1 leaves purple with
        // 1 health, anything else leaves yellow with 1. Exactly one of the two checks below then
        // finds a loser.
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

// Holds a Ref rather than a pointer because the unit may be gone when the delay ends; in that case
// nothing is done.
engine::Routine StateManager::DelayedBrawlDeath(engine::Ref<UnitEntity> unit) {
    co_await engine::WaitSeconds{BrawlDeathDelay};
    if (UnitEntity* u = unit.Get()) {
        if (Health* health = u->UnitHealth()) {
            health->StartDeathNoStagger();
        }
    }
}

// Resets per-turn state on every unit, then raises the turn count, from which the action limits
// and the stone warning follow.
void StateManager::EndTurn() {
    turnEndDue_ = false;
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
            // Health above the maximum lasts only until the turn ends: 12 of 10 becomes 10, and
            // listeners are told.
            if (Health* health = unit->UnitHealth();
                health != nullptr && health->CurrentHealth > health->MaxHealth) {
                health->CurrentHealth = health->MaxHealth;
                health->NotifyHealthChanged();
            }
        }
    }
    endTurnEvent_.Raise();

    ++turnsPlayed_;
    // Uses the count just raised: at 1 the limit is 2, later it is kMostActionsPerTurn. A team
    // never gets more actions than it has living units, so one survivor means one action.
    const int next = turnsPlayed_ > 1 ? kMostActionsPerTurn : 2;
    const int yellowCanAct = GetAliveUnitCountForTeam(UnitTeam::Yellow);
    const int purpleCanAct = GetAliveUnitCountForTeam(UnitTeam::Purple);
    yellowMaxActions_ = std::min(next, yellowCanAct);
    purpleMaxActions_ = std::min(next, purpleCanAct);
    if (MaxOf(MyTeam()) <= 0) {
        SkipTurnNoActions();
    }

    // The warning is given once per match, when at most four units are left in total, for example
    // three yellow and one purple. The stored turn is what SyncActions later compares against.
    if (Online() && fallingStones_ != nullptr && yellowCanAct + purpleCanAct <= 4 && !firstDrop_ &&
        !fallingStones_->WarningDropped()) {
        fallingStones_->SetTurnOfWarning(turnsPlayed_);
        fallingStones_->ShrinkMap(true);
        firstDrop_ = true;
    }
}

// Eases the time scale down to TurnTimeScale over 0.5, or back to 1 over 0.25. The scale is set
// before the duration is tested, and x is capped at 1, so the last pass lands on the target even
// when a long tick overshoots.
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

}  // namespace game
