#pragma once

#include <optional>
#include <string>

#include "engine/core/Ref.h"

namespace game {

class AbilityEntity;
class Cell;
class TutorialUI;
class UnitEntity;

// One step of the battle tutorial: what it says, the one unit, ability or
// cell it lets the player choose, and whether the player has chosen it.
class TutorialStage {
  public:
    TutorialStage(TutorialUI& tutorialUi, std::string primaryDescription,
                  std::optional<std::string> secondaryDescription, Cell* allowedSelectedCell,
                  UnitEntity* allowedSelectedUnitEntity,
                  AbilityEntity* allowedSelectedAbilityEntity);

    // Every choice the stage names has been made: its unit selected, its
    // cell tapped, its ability readied in the panel.
    bool ConditionsMet() const;
    // Shows the texts, hands the allowed choices to the tutorial and points
    // at what the player should press.
    void BeginStage();

    const std::string& PrimaryDescription() const { return primaryDescription_; }
    const std::optional<std::string>& SecondaryDescription() const { return secondaryDescription_; }
    Cell* AllowedSelectedCell() const { return allowedSelectedCell_.Get(); }
    UnitEntity* AllowedSelectedUnitEntity() const { return allowedSelectedUnitEntity_.Get(); }
    AbilityEntity* AllowedSelectedAbilityEntity() const {
        return allowedSelectedAbilityEntity_.Get();
    }
    // The ability's place in its unit's list, or -1 without one.
    int AbilityPosition() const;

  private:
    TutorialUI* tutorialUi_;
    std::string primaryDescription_;
    std::optional<std::string> secondaryDescription_;
    engine::Ref<Cell> allowedSelectedCell_;
    engine::Ref<UnitEntity> allowedSelectedUnitEntity_;
    engine::Ref<AbilityEntity> allowedSelectedAbilityEntity_;
    // What the stage was given, so a unit that has gone since is not taken
    // for a stage without one.
    bool hasCell_ = false;
    bool hasUnit_ = false;
    bool hasAbility_ = false;
};

}  // namespace game
