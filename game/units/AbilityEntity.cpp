/*
 * Carries one ability of one unit from the player's choice to its effect. OnCreate finds the board
 * and takes an id, Initialize binds the unit and definition, and Trigger passes the chosen target
 * to the match. For the action itself, WireForAction subscribes the effects, catalyst or status to
 * the unit's start and end events, and the two handlers drop those subscriptions so that a later
 * action does not fire them again. SetCooldown runs a separate timer against the match.
 */
#include "game/units/AbilityEntity.h"

#include <cstdlib>

#include "game/board/GameBoard.h"
#include "game/units/Ability.h"
#include "game/units/AbilityCatalyst.h"
#include "game/units/EffectHooks.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/StatusEffect.h"
#include "game/units/UnitEntity.h"

namespace game {

AbilityEntity::AbilityEntity() = default;
AbilityEntity::~AbilityEntity() = default;

void AbilityEntity::OnCreate() {
    // Without a board the entity still exists, but it gets no id here and no target area later,
    // and Trigger returns at once.
    board_ = GameBoard::Find(GetRuntime());
    if (board_ != nullptr) {
        abilityId_ = board_->Registry().AddAbility(*this);
    } else {
        GetRuntime().Logger().Warning("Ability '" + Name() + "' was created without a board");
    }
}

void AbilityEntity::OnDestroy() {
    if (timeKeeper_) {
        timeKeeper_->Stop();
    }
    // Looked up through the services and not through board_, so nothing here depends on the board
    // still being alive.
    if (auto* registry = GetRuntime().Services().Find<BoardRegistry>()) {
        registry->Forget(*this);
    }
}

void AbilityEntity::Initialize(UnitEntity& unitEntity, const game::Ability& ability,
                               int baseCoolDown) {
    // The definition is kept by address, so it has to outlive this entity.
    ability_ = &ability;
    // The sign is dropped: -3 is stored as 3.
    baseCoolDown_ = std::abs(baseCoolDown);
    unitEntity_ = &unitEntity;

    // The callbacks hold a reference to the entity rather than a bare this, so an event that fires
    // after the entity is gone does nothing.
    auto self = SelfRef<AbilityEntity>();
    unitStartToken_ = unitEntity.UnitStartAction().Subscribe([self] {
        if (auto* a = self.Get()) {
            a->HandleUnitStartAction();
        }
    });
    unitEndToken_ = unitEntity.UnitEndAction().Subscribe([self] {
        if (auto* a = self.Get()) {
            a->HandleUnitEndAction();
        }
    });

    const Pattern* preview = nullptr;
    bool ignoreTarget = false;
    const auto& modifier = ability.Data().entity.modifier;
    if (modifier && modifier->kind == ModifierKind::Area) {
        preview = &modifier->areaOfEffect;
        ignoreTarget = modifier->ignoreTarget;
    }
    if (board_ != nullptr) {
        targetArea_ = std::make_unique<ShowActionableArea>(
            *board_, unitEntity.GetTransform(), ability.TargetableArea(), ability.ActionType(),
            ability.OccludeArea(), ability.TargetOnly(), unitEntity.Team(), preview, ignoreTarget);
    }
}

// Hands the ability's id and the target's id to the match and starts no effect itself. Units of
// the other side are refused except in offline play, where both sides can act through this call.
void AbilityEntity::Trigger(const ITransformId& target) {
    if (board_ == nullptr || unitEntity_ == nullptr) {
        return;
    }
    const bool ours = unitEntity_->Team() == board_->Side().MyTeam;
    if (ours || board_->CurrentGameState == GameBoard::GameState::PlayOffline) {
        if (IMatch* match = board_->Match()) {
            match->Trigger(abilityId_, target.TransformId());
        }
    }
}

void AbilityEntity::InstantTrigger(engine::Transform& startTransform,
                                   std::uint8_t targetTransformId) {
    if (abilityCatalyst != nullptr) {
        abilityCatalyst->Trigger(startTransform, targetTransformId);
    }
}

void AbilityEntity::WireForAction(std::uint8_t targetTransformId) {
    if (unitEntity_ == nullptr) {
        return;
    }
    currentTargetTransformId_ = targetTransformId;
    auto self = SelfRef<AbilityEntity>();
    auto call = [self](void (AbilityEntity::*handler)()) {
        return [self, handler] {
            if (auto* a = self.Get()) {
                (a->*handler)();
            }
        };
    };
    if (startEffects != nullptr) {
        startEffectsToken_ =
            unitEntity_->UnitStartAction().Subscribe(call(&AbilityEntity::PlayStartEffects));
    }
    // With no catalyst, a status effect on the unit itself is all that is left to apply when the
    // action ends.
    if (abilityCatalyst == nullptr) {
        moveStatusToken_ =
            unitEntity_->UnitEndAction().Subscribe(call(&AbilityEntity::MoveStatusTrigger));
        return;
    }
    // Taken while the action is being wired, so the catalyst starts from this cell even if the
    // unit stands elsewhere when the event fires.
    Cell* cell = unitEntity_->MyCell();
    currentCellTransform_ = cell ? &cell->GetTransform() : nullptr;
    if (abilityCatalyst->PlayAtStart()) {
        unitStartToken_ =
            unitEntity_->UnitStartAction().Subscribe(call(&AbilityEntity::HandleUnitStartAction));
        startCatalystToken_ =
            unitEntity_->UnitStartAction().Subscribe(call(&AbilityEntity::PlayCatalyst));
    } else {
        unitEndToken_ =
            unitEntity_->UnitEndAction().Subscribe(call(&AbilityEntity::HandleUnitEndAction));
        endCatalystToken_ =
            unitEntity_->UnitEndAction().Subscribe(call(&AbilityEntity::PlayCatalyst));
    }
}

void AbilityEntity::PlayCatalyst() {
    if (abilityCatalyst != nullptr && currentCellTransform_ != nullptr) {
        abilityCatalyst->Trigger(*currentCellTransform_, currentTargetTransformId_);
    }
}

void AbilityEntity::PlayStartEffects() {
    if (startEffects == nullptr || board_ == nullptr) {
        return;
    }
    if (engine::Transform* target = board_->Registry().TransformAt(currentTargetTransformId_)) {
        startEffects->Play(*target, false, false, true);
    }
}

void AbilityEntity::MoveStatusTrigger() {
    if (statusEffect != nullptr && unitEntity_ != nullptr) {
        if (const auto* hooks = GetRuntime().Services().Find<EffectHooks>()) {
            hooks->Applied(*statusEffect, *unitEntity_);
        }
        statusEffect->Trigger(*unitEntity_, nullptr);
    }
}

void AbilityEntity::HandleUnitStartAction() {
    startCatalystToken_.Unsubscribe();
    startEffectsToken_.Unsubscribe();
}

void AbilityEntity::HandleUnitEndAction() {
    endCatalystToken_.Unsubscribe();
    moveStatusToken_.Unsubscribe();
}

void AbilityEntity::SetCooldown(int cooldown, bool reset) {
    if (reset) {
        if (timeKeeper_) {
            timeKeeper_->Stop();
        }
        return;
    }
    // A shorter cooldown does not cut a longer one: 2 is ignored while 3 remain, whereas 3
    // restarts the count. Zero and negative values are ignored too.
    if (cooldown <= 0 || cooldown < CurrentCooldown()) {
        return;
    }
    IMatch* match = board_ ? board_->Match() : nullptr;
    // The match is checked before the old timer is stopped, so a failed start leaves the running
    // cooldown as it was.
    if (match == nullptr) {
        GetRuntime().Logger().Warning("Cooldown of '" + Name() + "' not started: no match");
        return;
    }
    if (timeKeeper_) {
        timeKeeper_->Stop();
    }
    timeKeeper_ = std::make_unique<TimeKeeper>(cooldown, nullptr, nullptr, *match);
    timeKeeper_->Start();
}

std::string AbilityEntity::Description() {
    // The three movement kinds overwrite description with fixed words; the other listed kinds keep
    // the text already there, and a value outside the enumeration throws.
    switch (animationType) {
        case AnimationType::Move:
            description = "Move to a location.";
            break;
        case AnimationType::Leap:
            description = "Leap to a location.";
            break;
        case AnimationType::Teleport:
            description = "Teleport to a location.";
            break;
        case AnimationType::Cast:
        case AnimationType::Attack:
        case AnimationType::Shoot:
        case AnimationType::QuickCast:
        case AnimationType::None:
            break;
        default:
            throw std::invalid_argument("animationType is outside its enumeration");
    }
    if (statusEffect != nullptr) {
        statusEffect->SetModifierText();
        statusEffect->SetDescriptionText();
    }
    return description;
}

}  // namespace game
