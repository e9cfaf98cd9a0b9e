#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"
#include "game/units/TimeKeeper.h"

namespace game {

class Ability;
class AbilityCatalyst;
class Cell;
class EffectsPlayer;
class GameBoard;
class ITransformId;
class ShowActionableArea;
class StatusEffect;
class UnitEntity;

// An ability bound to one unit in a match: what the player or the CPU aims,
// the owner of the ability's cooldown, and the handlers that deliver its
// effect when the unit's action plays.
class AbilityEntity : public engine::Component {
  public:
    AbilityEntity();
    ~AbilityEntity() override;

    void Initialize(UnitEntity& unitEntity, const Ability& ability, int baseCoolDown);

    // Hands the aim to the match object when the unit is ours (or offline).
    void Trigger(const ITransformId& target);
    // Fires the catalyst at once, without planning (triggered abilities).
    void InstantTrigger(engine::Transform& startTransform, std::uint8_t targetTransformId);
    // Subscribes the handlers of a confirmed aim to the unit's events.
    void WireForAction(std::uint8_t targetTransformId);

    void PlayCatalyst();
    void PlayStartEffects();
    void MoveStatusTrigger();
    void HandleUnitStartAction();
    void HandleUnitEndAction();

    // Never shortens a running cooldown; reset makes the ability ready.
    void SetCooldown(int cooldown, bool reset);
    int CurrentCooldown() const { return timeKeeper_ ? timeKeeper_->Time() : 0; }
    bool Ready() const { return CurrentCooldown() <= 0; }
    std::string Description();

    std::uint8_t AbilityId() const { return abilityId_; }
    int BaseCoolDown() const { return baseCoolDown_; }
    int ProcChance() const { return procChance; }
    game::ProcType ProcType() const { return procType; }
    game::AnimationType AnimationType() const { return animationType; }
    const game::Ability* Ability() const { return ability_; }
    ShowActionableArea* TargetArea() const { return targetArea_.get(); }
    UnitEntity* Unit() const { return unitEntity_; }
    std::uint8_t CurrentTargetTransformId() const { return currentTargetTransformId_; }
    engine::Transform* CurrentCellTransform() const { return currentCellTransform_; }
    GameBoard* Board() const { return board_; }

    // Parts set on the entity's template.
    AbilityCatalyst* abilityCatalyst = nullptr;
    EffectsPlayer* startEffects = nullptr;
    StatusEffect* statusEffect = nullptr;
    game::AnimationType animationType = game::AnimationType::None;
    game::ProcType procType = game::ProcType::None;
    int procChance = 0;
    std::string description;

    // Whether the catalyst fires on the unit's start event (set from content
    // until the catalysts themselves arrive with the delivery code).
    bool catalystPlaysAtStart = false;

  protected:
    void OnCreate() override;
    void OnDestroy() override;

  private:
    const game::Ability* ability_ = nullptr;
    UnitEntity* unitEntity_ = nullptr;
    GameBoard* board_ = nullptr;
    std::uint8_t abilityId_ = 0;
    int baseCoolDown_ = 0;
    std::uint8_t currentTargetTransformId_ = 0;
    engine::Transform* currentCellTransform_ = nullptr;
    std::unique_ptr<TimeKeeper> timeKeeper_;
    std::unique_ptr<ShowActionableArea> targetArea_;

    engine::EventToken unitStartToken_;
    engine::EventToken unitEndToken_;
    engine::EventToken startEffectsToken_;
    engine::EventToken startCatalystToken_;
    engine::EventToken endCatalystToken_;
    engine::EventToken moveStatusToken_;
};

}  // namespace game
