/*
 * Plays the local side of a match by tapping cells through the input handler. Update acts when the
 * match accepts input, no play-out is running and the side has not played yet. TryOneAction then
 * draws a unit, an ability and a target at random. A taken action starts a pause, while enough
 * failures in a row pass the turn.
 */
#include "game/scene/Autoplayer.h"

#include <vector>

#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/scene/OfflineMatch.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/turn/StateManager.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
// A tap straight down onto a point of the board.
engine::Ray DownAt(engine::Vec3 point) {
    return {{point.x, point.y + 10.0f, point.z}, {0.0f, -1.0f, 0.0f}};
}
}  // namespace

void Autoplayer::Configure(OfflineMatch& match, std::int32_t seed) {
    scene_ = &match;
    random_.InitState(seed);
}

void Autoplayer::Update() {
    if (scene_ == nullptr || scene_->Ended()) {
        return;
    }
    StateManager& match = scene_->Match();
    if (!match.InputEnabled() || match.TurnInProgress() || match.HasPlayed()) {
        return;
    }
    if (wait_ > 0) {
        --wait_;
        return;
    }
    // The counter is cleared before passing, so the next turn starts with a full set of tries.
    if (failures_ >= kTriesBeforePass) {
        failures_ = 0;
        wait_ = kTicksBetweenAims;
        match.PassTurn();
        return;
    }
    if (TryOneAction()) {
        failures_ = 0;
        wait_ = kTicksBetweenAims;
    } else {
        // A failure starts no pause, so the next try can come on the very next tick.
        ++failures_;
    }
}

bool Autoplayer::TryOneAction() {
    GameBoard& board = scene_->Board();
    StateManager& match = scene_->Match();
    InputHandler& input = scene_->Input();
    std::vector<UnitEntity*> units;
    for (UnitEntity* unit : board.Registry().AllUnits()) {
        if (unit != nullptr && unit->Team() == board.Side().MyTeam && unit->IsAlive() &&
            !unit->UnitTriggered && !unit->Abilities().empty() && unit->MyCell() != nullptr) {
            units.push_back(unit);
        }
    }
    if (units.empty()) {
        // With no unit left to act, the tries are used up at once and the next Update passes the
        // turn.
        failures_ = kTriesBeforePass;
        return false;
    }
    UnitEntity& unit =
        *units[static_cast<std::size_t>(random_.Range(0, static_cast<int>(units.size())))];
    input.RaycastCell(DownAt(unit.MyCell()->GetTransform().Position()));
    // The tap may not select the unit, so this is checked before its abilities are used.
    if (input.SelectedUnit() != &unit) {
        return false;
    }
    std::vector<int> ready;
    for (std::size_t i = 0; i < unit.Abilities().size(); ++i) {
        if (unit.Abilities()[i]->Ready()) {
            ready.push_back(static_cast<int>(i));
        }
    }
    if (ready.empty()) {
        return false;
    }
    const int choice =
        ready[static_cast<std::size_t>(random_.Range(0, static_cast<int>(ready.size())))];
    if (scene_->Panel().SelectedAbilityIndex() != choice) {
        scene_->Panel().SelectAbility(choice);
    }
    std::vector<Cell*> targets;
    for (Cell* cell : board.Cells()) {
        if (cell != nullptr && cell->IsActionable()) {
            targets.push_back(cell);
        }
    }
    if (targets.empty()) {
        // Dropping the selection lets the next try start again with a fresh tap on a unit.
        input.InvokeDeselectEvent();
        return false;
    }
    Cell& target =
        *targets[static_cast<std::size_t>(random_.Range(0, static_cast<int>(targets.size())))];
    input.RaycastCell(DownAt(target.GetTransform().Position()));
    // Online the aim is recorded when the host's message comes back; the
    // tap has taken it once the unit counts as triggered.
    return unit.UnitTriggered || match.HasPlayed();
}

}  // namespace game
