/*
 * Plays Purple's opening from a fixed table and then gives the side to the ordinary AI. Attach
 * stores references to the match parts and switches that AI off; Update asks for one row in each
 * frame where Yellow has played and Purple has not. turn_ carries the place in the table from one
 * frame to the next.
 */
#include "game/tutorial/TutorialAI.h"

#include <cstddef>
#include <vector>

#include "game/board/BoardRegistry.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/cpu/AI.h"
#include "game/turn/StateManager.h"
#include "game/tutorial/TutorialUI.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Health.h"
#include "game/units/UnitEntity.h"

namespace game {

void TutorialAI::Attach(GameBoard& board, StateManager& match, AI& npc, TutorialUI& tutorialUi) {
    board_ = board.SelfRef<GameBoard>();
    match_ = match.SelfRef<StateManager>();
    npc_ = npc.SelfRef<AI>();
    tutorialUi_ = tutorialUi.SelfRef<TutorialUI>();
    npc.SetEnabled(false);
}

void TutorialAI::OnStart() {
    if (TutorialUI* ui = tutorialUi_.Get()) {
        ui->SetEnabled(true);
    }
}

void TutorialAI::Update() {
    const StateManager* match = match_.Get();
    if (match != nullptr && match->YellowHasPlayed() && !match->PurpleHasPlayed()) {
        PlayTurnSequence();
    }
}

void TutorialAI::PlayTurnSequence() {
    if (turn_ >= static_cast<int>(kScript.size())) {
        return;
    }
    const ScriptedAction& step = kScript[static_cast<std::size_t>(turn_)];
    // The row counts as used from here on, so during the sixth call turn_ becomes 6, which the
    // handover below looks for and the check above rejects from then on.
    ++turn_;
    GameBoard* board = board_.Get();
    StateManager* match = match_.Get();
    if (board == nullptr || match == nullptr) {
        return;
    }

    // step.unit is a place among Purple's units alone, in registry order: the row {4, 0, 31} means
    // the fifth purple unit, its first ability and cell 31.
    std::vector<UnitEntity*> purple;
    for (UnitEntity* unit : board->Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == UnitTeam::Purple) {
            purple.push_back(unit);
        }
    }
    UnitEntity* unit =
        static_cast<std::size_t>(step.unit) < purple.size() ? purple[step.unit] : nullptr;
    const Health* health = unit != nullptr ? unit->UnitHealth() : nullptr;
    AbilityEntity* ability =
        unit != nullptr && static_cast<std::size_t>(step.ability) < unit->Abilities().size()
            ? unit->Abilities()[static_cast<std::size_t>(step.ability)]
            : nullptr;
    Cell* target = board->CellAt(step.cell);
    // Read before the trigger, so the last check can tell whether the trigger added an action.
    const int before = match->PurpleActionCount();
    const bool able =
        ability != nullptr && target != nullptr && (health == nullptr || !health->IsDead());
    if (able) {
        ability->Trigger(*target);
    }
    if (turn_ == static_cast<int>(kScript.size())) {
        if (AI* npc = npc_.Get()) {
            npc->SetEnabled(true);
            match->NoteCpuTakesOver();
        }
    }
    // A scripted unit that fell earlier still spends its action: Purple's
    // list must fill, or the turn would never play out.
    if (match->PurpleActionCount() == before && !match->TurnInProgress() &&
        !match->PurpleHasPlayed()) {
        match->AddEmptyCpuAction();
    }
}

}  // namespace game
