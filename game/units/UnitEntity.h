#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/board/Cell.h"
#include "game/units/AppliedStatusEffect.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Animator;
class MeshRenderer;
}  // namespace engine

namespace game {

class AbilityEntity;
class GameBoard;
class Health;
class ShadowCaster;
class Unit;

// One unit standing on the board in a match. It is the hub through which a
// planned action plays: the action sequence raises its six events, and
// abilities, projectiles and the shadow listen to them.
class UnitEntity : public engine::Component, public ITransformId {
  public:
    void Initialize(const Unit& unit, GameBoard& board, UnitTeam team, std::uint8_t unitId);

    engine::Event<>& UnitStartAction() { return startAction_; }
    engine::Event<>& UnitToTargetStart() { return toTargetStart_; }
    engine::Event<>& UnitEndAction() { return endAction_; }
    engine::Event<>& UnitCompleteAction() { return completeAction_; }
    engine::Event<>& UnitShootAction() { return shootAction_; }
    engine::Event<>& UnitShowAction() { return showAction_; }

    void InvokeUnitStartAction() { startAction_.Raise(); }
    void InvokeToTargetStartAction() { toTargetStart_.Raise(); }
    void InvokeUnitEndAction() { endAction_.Raise(); }
    void InvokeUnitCompleteAction() { completeAction_.Raise(); }
    void InvokeUnitShootAction() { shootAction_.Raise(); }
    void InvokeUnitShowAction() { showAction_.Raise(); }

    // Drops every handler of the six events and subscribes the two shadow
    // handlers again, so nothing planned for one turn fires in the next.
    void ClearActions();

    // The cell under the unit: a radius-0.5 probe against the cell layer.
    Cell* MyCell() const;
    void MakeBaseTransparent(bool transparent);
    void EnableShadowCaster();
    void DisableShadowCaster();
    // Switches the shadow off one second later.
    void DelayedDisable();

    std::uint8_t TransformId() const override { return transformId_; }
    void SetTransformId(std::uint8_t id) { transformId_ = id; }
    std::uint8_t UnitId() const { return unitId_; }
    void SetUnitId(std::uint8_t id) { unitId_ = id; }
    UnitTeam Team() const { return team_; }
    void SetTeam(UnitTeam team) { team_ = team; }
    const game::Unit* Unit() const { return unit_; }
    GameBoard* Board() const { return board_; }

    engine::Transform* ModelTransform() const { return modelTransform_; }
    Health* UnitHealth() const { return health_; }
    game::ShadowCaster* Shadow() const { return shadowCaster_; }
    engine::Animator* AttackAnimator() const { return attackAnimator_; }
    const std::array<engine::MeshRenderer*, 3>& BaseMeshRenderers() const {
        return baseMeshRenderers_;
    }

    const std::vector<AbilityEntity*>& Abilities() const { return abilities_; }
    void SetAbilities(std::vector<AbilityEntity*> abilities) { abilities_ = std::move(abilities); }
    const std::vector<AbilityEntity*>& ProcAbilities() const { return procAbilities_; }
    void SetProcAbilities(std::vector<AbilityEntity*> procs) { procAbilities_ = std::move(procs); }

    std::vector<std::unique_ptr<AppliedStatusEffect>>& AppliedStatusEffects() {
        return appliedStatusEffects_;
    }
    const std::vector<std::unique_ptr<AppliedStatusEffect>>& AppliedStatusEffects() const {
        return appliedStatusEffects_;
    }

    bool UnitTriggered = false;
    bool MovePending = false;

    // Alive means health above 0.
    bool IsAlive() const;

  protected:
    void OnDestroy() override;

  private:
    void SubscribeShadowHandlers();

    const game::Unit* unit_ = nullptr;
    GameBoard* board_ = nullptr;
    UnitTeam team_ = UnitTeam::None;
    std::uint8_t unitId_ = 0;
    std::uint8_t transformId_ = 0;
    engine::Transform* modelTransform_ = nullptr;
    Health* health_ = nullptr;
    game::ShadowCaster* shadowCaster_ = nullptr;
    engine::Animator* attackAnimator_ = nullptr;
    std::array<engine::MeshRenderer*, 3> baseMeshRenderers_{};
    std::vector<AbilityEntity*> abilities_;
    std::vector<AbilityEntity*> procAbilities_;
    std::vector<std::unique_ptr<AppliedStatusEffect>> appliedStatusEffects_;

    engine::Event<> startAction_;
    engine::Event<> toTargetStart_;
    engine::Event<> endAction_;
    engine::Event<> completeAction_;
    engine::Event<> shootAction_;
    engine::Event<> showAction_;
};

}  // namespace game
