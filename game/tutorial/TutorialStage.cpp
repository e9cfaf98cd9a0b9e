/*
 * Holds one step of the tutorial: the texts to show and up to three choices asked of the player.
 * BeginStage pushes these into the TutorialUI, which limits the input and moves the pointer;
 * ConditionsMet is then polled to learn whether the input and the ability panel show the same
 * choices. The choices are held by reference, so one that is destroyed reads as null, and the has
 * flags tell that apart from a choice that was not given.
 */
#include "game/tutorial/TutorialStage.h"

#include <algorithm>

#include "game/board/Cell.h"
#include "game/turn/AbilityUI.h"
#include "game/turn/InputHandler.h"
#include "game/tutorial/TutorialUI.h"
#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace game {

TutorialStage::TutorialStage(TutorialUI& tutorialUi, std::string primaryDescription,
                             std::optional<std::string> secondaryDescription,
                             Cell* allowedSelectedCell, UnitEntity* allowedSelectedUnitEntity,
                             AbilityEntity* allowedSelectedAbilityEntity)
    : tutorialUi_(&tutorialUi),
      primaryDescription_(std::move(primaryDescription)),
      secondaryDescription_(std::move(secondaryDescription)),
      hasCell_(allowedSelectedCell != nullptr),
      hasUnit_(allowedSelectedUnitEntity != nullptr),
      hasAbility_(allowedSelectedAbilityEntity != nullptr) {
    if (allowedSelectedCell != nullptr) {
        allowedSelectedCell_ = allowedSelectedCell->SelfRef<Cell>();
    }
    if (allowedSelectedUnitEntity != nullptr) {
        allowedSelectedUnitEntity_ = allowedSelectedUnitEntity->SelfRef<UnitEntity>();
    }
    if (allowedSelectedAbilityEntity != nullptr) {
        allowedSelectedAbilityEntity_ = allowedSelectedAbilityEntity->SelfRef<AbilityEntity>();
    }
}

int TutorialStage::AbilityPosition() const {
    const AbilityEntity* ability = allowedSelectedAbilityEntity_.Get();
    const UnitEntity* unit = ability != nullptr ? ability->Unit() : nullptr;
    if (unit == nullptr) {
        return -1;
    }
    const auto& list = unit->Abilities();
    const auto found = std::find(list.begin(), list.end(), ability);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

bool TutorialStage::ConditionsMet() const {
    const InputHandler* input = tutorialUi_->Input();
    const AbilityUI* panel = tutorialUi_->AbilityPanel();
    // Checked ahead of everything else: without an input the stage is not met, even if one of its
    // choices is gone.
    if (input == nullptr) {
        return false;
    }
    // A choice the stage does not name counts as met, so a stage with just cell 17 waits for that
    // cell and ignores the unit and ability.
    const bool unitMet = !hasUnit_ || input->SelectedUnit() == allowedSelectedUnitEntity_.Get();
    const bool cellMet = !hasCell_ || input->SelectedCell() == allowedSelectedCell_.Get();
    const bool abilityMet =
        !hasAbility_ ||
        (panel != nullptr && panel->SelectedAbility() == allowedSelectedAbilityEntity_.Get());
    // A choice whose unit, cell or ability has gone can never be made: the
    // stage lets the player on rather than hold the match up for good.
    const bool gone = (hasUnit_ && allowedSelectedUnitEntity_.Get() == nullptr) ||
                      (hasCell_ && allowedSelectedCell_.Get() == nullptr) ||
                      (hasAbility_ && allowedSelectedAbilityEntity_.Get() == nullptr);
    return gone || (unitMet && cellMet && abilityMet);
}

void TutorialStage::BeginStage() {
    TutorialUI& ui = *tutorialUi_;
    ui.SetDescriptionText(primaryDescription_);
    ui.SetSecondaryDescriptionText(secondaryDescription_);

    // The unit goes last: it also allows its own cell.
    ui.SetAllowedSelectedCell(allowedSelectedCell_.Get());
    ui.SetAllowedSelectedAbility(allowedSelectedAbilityEntity_.Get());
    ui.SetAllowedSelectedUnit(allowedSelectedUnitEntity_.Get());

    // Each pointer call replaces the target before it, so a unit wins over a cell and an ability
    // icon wins over both.
    if (Cell* cell = allowedSelectedCell_.Get()) {
        ui.SetPointerPosition(cell->GetTransform().Position(), true);
    }
    if (UnitEntity* unit = allowedSelectedUnitEntity_.Get()) {
        ui.PointAtUnit(*unit);
    }
    // The move (position 0) is readied by selecting the unit: no icon for it.
    const int position = AbilityPosition();
    // The panel's icons leave out the move, so places shift down by one: ability 2 in the list is
    // icon 1.
    if (position >= 1) {
        ui.StartDelayedPointer(static_cast<std::size_t>(position - 1));
    }
}

}  // namespace game
