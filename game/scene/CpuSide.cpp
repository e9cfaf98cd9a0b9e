/*
 * Drives the Yellow units with an AI component. Configure gathers them from the board and sets the
 * AI up; Update then asks for one plan at a time while the match is open for input. When the AI
 * has no plan left, the turn is passed.
 */
#include "game/scene/CpuSide.h"

#include <vector>

#include "game/board/BoardRegistry.h"
#include "game/board/GameBoard.h"
#include "game/cpu/AI.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/StateManager.h"
#include "game/units/UnitEntity.h"

namespace game {

void CpuSide::Configure(OfflineMatch& match, std::int32_t seed) {
    scene_ = &match;
    random_.InitState(seed);
    std::vector<UnitEntity*> yellow;
    for (UnitEntity* unit : match.Board().Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == UnitTeam::Yellow) {
            yellow.push_back(unit);
        }
    }
    ai_ = &Object().AddComponent<AI>();
    ai_->PlayFor(UnitTeam::Yellow, &random_);
    ai_->Initialize(yellow, match.Board());
    // Never the match's opponent: only this component asks it to plan.
    ai_->SetMatch(nullptr);
}

void CpuSide::Update() {
    if (scene_ == nullptr || ai_ == nullptr || scene_->Ended()) {
        return;
    }
    StateManager& match = scene_->Match();
    if (!match.InputEnabled() || match.TurnInProgress() || match.HasPlayed()) {
        if (planning_) {
            planning_ = false;
            ai_->ClearTemporary();
        }
        return;
    }
    // wait_ counts down only in ticks open for input: after a plan six ticks are skipped, and the
    // seventh plans again.
    if (wait_ > 0) {
        --wait_;
        return;
    }
    wait_ = kTicksBetweenPlans;
    planning_ = true;
    if (!ai_->PlanOne()) {
        // Nothing more to plan: the rest of the turn's actions stay empty.
        match.PassTurn();
    }
}

}  // namespace game
