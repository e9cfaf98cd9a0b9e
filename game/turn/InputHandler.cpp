/*
 * Turns a tap's screen point into a ray, offers it to the scenery, and, while the component is
 * enabled, to the board. The cell hit then either receives the selected unit's chosen ability or
 * changes the selection, so a plan takes one tap to select and a later one to aim. Selection
 * passes through SetSelectedUnit, which keeps the ability panel and the events' listeners in step.
 * Initialize must come first, since the match, the tutorial state and the cells are reached
 * through the board it stores.
 */
#include "game/turn/InputHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Text.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/presentation/AnimateDoodad.h"
#include "game/presentation/AnimateUnit.h"
#include "game/presentation/UnitFlash.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/StateManager.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace game {

void InputHandler::Initialize(AbilityUI& abilityUi, GameBoard& gameBoard) {
    abilityUi_ = abilityUi.SelfRef<AbilityUI>();
    gameBoard_ = gameBoard.SelfRef<GameBoard>();
    // Match() looks through gameBoard_, so the board has to be stored before this.
    if (StateManager* match = Match()) {
        match->SetInput(this);
        AttachUnitFeedback(match->Hooks());
    }
    // Filled only when empty, so a flash hook set before Initialize is kept.
    if (!hooks.activateFlash) {
        hooks.activateFlash = [](UnitEntity& unit) {
            engine::Transform* model = unit.ModelTransform();
            if (UnitFlash* flash = model ? model->Object().GetComponent<UnitFlash>() : nullptr) {
                flash->Activate();
            }
        };
    }
    // The units on the board follow this handler's selection.
    for (UnitEntity* unit : gameBoard.Registry().AllUnits()) {
        engine::Transform* model = unit != nullptr ? unit->ModelTransform() : nullptr;
        if (AnimateUnit* rocking = model ? model->Object().GetComponent<AnimateUnit>() : nullptr) {
            rocking->Listen(*this);
        }
    }
}

void InputHandler::OnDestroy() {
    // The match was handed a plain pointer to this handler, so it is withdrawn before the handler
    // goes.
    if (StateManager* match = Match()) {
        match->SetInput(nullptr);
    }
}

void InputHandler::SetPhone(bool phone) {
    phone_ = phone;
    // The id is what pointerOverUi is asked about, so it has to match the pointer that the front
    // end reports through OnTap.
    tapId_ = phone ? kFirstTouch : kMouse;
}

bool InputHandler::Tutorial() const {
    return gameBoard_ != nullptr && gameBoard_->TutorialInProgress;
}

StateManager* InputHandler::Match() const {
    // Null without a board, and also when the board's match object is not a StateManager, so
    // callers check it.
    return gameBoard_ != nullptr ? dynamic_cast<StateManager*>(gameBoard_->Match()) : nullptr;
}

void InputHandler::Update() {
    // Counts up from the last aim rather than down. It starts at zero, so the first aim also waits
    // until more than kAimInterval has built up; the upper clamp keeps it bounded in long idle
    // spells.
    triggerCooldown_ =
        std::clamp(triggerCooldown_ + GetRuntime().Time().DeltaTime(), 0.0f, kMaxTriggerCooldown);
}

void InputHandler::OnTap(engine::Vec3 screenPoint) {
    // Tests the object, not the component's enabled flag, because scenery must still answer while
    // input is switched off.
    if (!Object().ActiveInHierarchy() || (hooks.pointerOverUi && hooks.pointerOverUi(tapId_))) {
        return;
    }
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    if (camera == nullptr) {
        return;
    }
    engine::Ray ray = camera->ScreenPointToRay(screenPoint);
    // The view draws what lies behind its near plane as well (the overview
    // rests the camera at board height), so the tap starts as far back as
    // the drawing does: from the near plane it would pass under the board.
    ray.origin = ray.origin - ray.direction * std::abs(camera->FarClip());
    // Scenery answers even while planning is closed (a play-out), as it is
    // no part of the match.
    TapDoodad(ray);
    if (Enabled()) {
        RaycastCell(ray);
    }
}

bool InputHandler::TapDoodad(const engine::Ray& ray) {
    // The nearest of cells, units, stones and scenery takes the tap, so a
    // doodad never takes one meant for the board in front of it.
    const std::optional<engine::RaycastHit> hit = GetRuntime().Physics().Raycast(
        ray, std::numeric_limits<float>::infinity(),
        GameBoard::CellLayerMask | GameBoard::UnitAndBlockerMask | AnimateDoodad::kDoodadLayerMask);
    if (!hit || hit->collider == nullptr) {
        return false;
    }
    AnimateDoodad* doodad = hit->collider->Object().GetComponent<AnimateDoodad>();
    if (doodad == nullptr || !doodad->IsActiveAndEnabled()) {
        return false;
    }
    doodad->Tapped();
    return true;
}

void InputHandler::OnKey(Key key) {
    if (!IsActiveAndEnabled() || phone_) {
        return;
    }
    switch (key) {
        // The number is used directly as an ability index, so key 1 picks the second ability;
        // index 0 has no key.
        case Key::Alpha1:
            HotKeyAbility(1);
            break;
        case Key::Alpha2:
            HotKeyAbility(2);
            break;
        case Key::Alpha3:
            HotKeyAbility(3);
            break;
        case Key::Escape:
            if (!Tutorial()) {
                InvokeDeselectEvent();
            }
            break;
    }
}

void InputHandler::RaycastCell(const engine::Ray& ray) {
    if (gameBoard_ == nullptr) {
        return;
    }
    // Only the nearest cell counts.
    const std::optional<engine::RaycastHit> hit = GetRuntime().Physics().Raycast(
        ray.origin, ray.direction, std::numeric_limits<float>::infinity(),
        GameBoard::CellLayerMask);
    Cell* cell = nullptr;
    if (hit && hit->collider != nullptr) {
        cell = hit->collider->Object().GetComponent<Cell>();
    }
    if (cell == nullptr) {
        if (!Tutorial()) {
            InvokeDeselectEvent();
        }
        return;
    }
    if (Tutorial() && static_cast<int>(cell->TransformId()) != gameBoard_->TutorialAllowedCell) {
        // A refused tap is not remembered: the tutorial waits for its own
        // cell to be the last one tapped, and a stray tap between a turn's
        // last aim and its play-out would leave it waiting with nothing shown.
        return;
    }
    // Remembered for every accepted tap, whether it goes on to aim or only to select.
    selectedCell_ = cell->SelfRef<Cell>();
    UnitEntity* unit = cell->MyUnit();
    StateManager* match = Match();
    if (unit == nullptr && match != nullptr && match->DustEffectsPlayer() != nullptr) {
        match->DustEffectsPlayer()->Play(cell->GetTransform().Position(), false, true);
    }
    AbilityUI* ui = abilityUi_.Get();
    AbilityEntity* ability = ui != nullptr ? ui->SelectedAbility() : nullptr;
    UnitEntity* selected = selectedUnit_.Get();
    const LocalSide& side = gameBoard_->Side();
    // An aim needs all of these at once. If one fails, for instance a second tap 0.3 seconds after
    // an aim, the tap falls through to plain selection: a unit on the cell is selected, an empty
    // cell deselects.
    if (!side.HasPlayed && cell->IsActionable() && ability != nullptr && ability->Ready() &&
        selected != nullptr && selected->Team() == side.MyTeam && !selected->UnitTriggered &&
        triggerCooldown_ > kAimInterval) {
        triggerCooldown_ = 0.0f;
        // Set before the hook, the ability and the event run, so whatever they call already sees
        // the unit as used and a further tap cannot aim it again.
        selected->UnitTriggered = true;
        if (hooks.activateFlash) {
            hooks.activateFlash(*selected);
        }
        ability->Trigger(*cell);
        triggerEvent_.Raise(*cell);
        const ActionType type =
            ability->Ability() != nullptr ? ability->Ability()->ActionType() : ActionType::None;
        if (type == ActionType::Move || type == ActionType::LightMove) {
            selected->MovePending = true;
            selected->MakeBaseTransparent(true);
        }
        return;
    }
    SetSelectedUnit(unit);
}

void InputHandler::SetSelectedUnit(UnitEntity* value) {
    UnitEntity* current = selectedUnit_.Get();
    // In the tutorial only the allowed unit passes, and only if it isn't selected already.
    // Deselecting passes null, so it is refused while a unit is allowed and goes through only when
    // none is and something is selected.
    if (Tutorial() && (value != tutorialAllowedUnit.Get() || value == current)) {
        return;
    }
    if (hooks.hapticTap) {
        hooks.hapticTap();
    }
    AbilityUI* ui = abilityUi_.Get();
    if (ui != nullptr) {
        ui->FadeOutDescription();
        ui->FadeOutAbilityAndHealth();
    }
    // Read before the panel is refilled below. Choosing the selected unit again deselects it only
    // if ability 0 is showing; with ability 2 showing, it is selected anew and the panel returns
    // to ability 0.
    const bool firstShown = ui != nullptr && ui->SelectedAbilityIndex() == 0;
    if (value == nullptr || (value == current && firstShown)) {
        // Cleared before the event, so its listeners find no selected unit.
        selectedUnit_ = {};
        if (ui != nullptr) {
            ui->ClearSelectedAbility();
        }
        deselectEvent_.Raise();
        return;
    }
    selectUnitEvent_.Raise(*value);
    if (ui != nullptr) {
        ui->SetAbilities(value);
        ui->UpdateHealth(*value);
        ui->SelectAbility(MoveOrFirstAttack(*value));
    }
    if (unitNameText != nullptr && value->Unit() != nullptr) {
        unitNameText->SetText(value->Unit()->Name());
    }
    // Stored last because MoveOrFirstAttack compares the unit with the previous selection; stored
    // earlier, an opposing unit would match itself and always open on ability 0. Listeners of the
    // select event therefore still read the previous unit from SelectedUnit() and should use the
    // argument.
    selectedUnit_ = value->SelfRef<UnitEntity>();
}

int InputHandler::MoveOrFirstAttack(const UnitEntity& unit) const {
    const UnitTeam myTeam = gameBoard_ != nullptr ? gameBoard_->Side().MyTeam : UnitTeam::Yellow;
    if (unit.Team() == myTeam || &unit == selectedUnit_.Get()) {
        return 0;
    }
    const auto& abilities = unit.Abilities();
    // The wanted type is the outer loop, so type outranks position: with crowd control ready at
    // index 1 and an attack ready at index 3, the result is 3. If that attack isn't ready, it is
    // 1.
    for (ActionType wanted : {ActionType::Attack, ActionType::CrowdControl}) {
        for (std::size_t i = 0; i < abilities.size(); ++i) {
            const Ability* ability = abilities[i]->Ability();
            if (abilities[i]->Ready() && ability != nullptr && ability->ActionType() == wanted) {
                return static_cast<int>(i);
            }
        }
    }
    return 0;
}

void InputHandler::HotKeyAbility(int id) {
    AbilityUI* ui = abilityUi_.Get();
    // The negative check comes before the cast, which would turn -1 into a huge unsigned value.
    // Index 3 needs at least four abilities.
    if (selectedUnit_ == nullptr || ui == nullptr || id < 0 ||
        ui->Abilities().size() < static_cast<std::size_t>(id) + 1) {
        return;
    }
    ui->SelectAbility(id);
}

}  // namespace game
