/*
 * Delivers an ability's effect, either within the call or through a pooled projectile, and starts
 * the cooldown. The projectile path builds handlers that ride on the unit's events: they record
 * the flight with the match, make the projectile visible, and at the end of the action run the
 * modifier and give the projectile back to its pool. OnStart must run before such a shot, because
 * it registers the pool's transforms and decides whether the flight waits for the unit's shoot
 * event.
 */
#include "game/units/Catalysts.h"

#include <algorithm>

#include "engine/core/Renderers.h"
#include "game/board/GameBoard.h"
#include "game/board/MatchLink.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Modifiers.h"
#include "game/units/ObjectPool.h"
#include "game/units/StatusEffect.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

void SetVisible(engine::SceneObject& projectile, bool visible) {
    for (auto* renderer : projectile.GetComponentsInChildren<engine::MeshRenderer>(true)) {
        renderer->SetEnabled(visible);
    }
}

void StartCooldown(AbilityEntity* entity) {
    if (entity != nullptr) {
        entity->SetCooldown(entity->BaseCoolDown(), false);
    }
}

}  // namespace

// Looks the unit up on first use and caches it, which is why the cache is mutable. A failed lookup
// is not cached, so the next call tries again.
UnitEntity* AbilityCatalyst::Unit() const {
    if (!unitEntity_) {
        if (UnitEntity* unit = UnitOnRoot(Object())) {
            unitEntity_ = unit->SelfRef<UnitEntity>();
        }
    }
    return unitEntity_.Get();
}

void AbilityCatalyst::OnStart() {
    // Clearing the cache first forces a fresh lookup, in case an earlier call found a unit on a
    // different root.
    unitEntity_ = {};
    Unit();
}

void InstantCatalyst::Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId) {
    if (abilityModifier != nullptr) {
        abilityModifier->Trigger(startTransform, targetTransformId, nullptr);
    }
    StartCooldown(abilityEntity);
}

// Defined here because ObjectPool is incomplete in the header, and unique_ptr needs the full type
// to destroy it.
ProjectileCatalyst::ProjectileCatalyst() = default;
ProjectileCatalyst::~ProjectileCatalyst() = default;

void ProjectileCatalyst::OnCreate() {
    projectilePool_ =
        std::make_unique<ObjectPool>(GetRuntime(), Object().Name(), projectileTemplate);
}

void ProjectileCatalyst::OnStart() {
    AbilityCatalyst::OnStart();
    // Projectiles are named by transform id after every cell and unit, so
    // both peers must reach this point with the same registry.
    GameBoard* board = abilityEntity ? abilityEntity->Board() : GameBoard::Find(GetRuntime());
    engine::SceneObject* holder = projectilePool_ ? projectilePool_->Parent() : nullptr;
    if (board != nullptr && holder != nullptr) {
        for (engine::SceneObject* projectile : holder->Children()) {
            board->Registry().AddTransform(projectile->GetTransform());
        }
    }
    fromCast_ = abilityEntity == nullptr || abilityEntity->AnimationType() != AnimationType::Shoot;
}

void ProjectileCatalyst::Trigger(engine::Transform& /*startTransform*/,
                                 std::uint8_t targetTransformId) {
    UnitEntity* unit = Unit();
    engine::SceneObject* projectile =
        projectilePool_ && unit ? projectilePool_->GetNextAvailable() : nullptr;
    // Without a unit or a free projectile nothing is subscribed and no cooldown starts.
    if (projectile == nullptr) {
        return;
    }
    // The object is hidden through its renderers until the show handler runs, so it is not seen
    // waiting at the unit.
    SetVisible(*projectile, false);
    projectile->GetTransform().SetPosition(GetTransform().Position());
    projectile->GetTransform().SetForward(unit->GetTransform().Forward());

    auto self = SelfRef<ProjectileCatalyst>();
    auto shot = projectile->SelfRef();
    const std::uint8_t target = targetTransformId;

    projectileHitAction_ = [self, shot, target] {
        ProjectileCatalyst* catalyst = self.Get();
        if (catalyst != nullptr && catalyst->abilityModifier != nullptr) {
            catalyst->abilityModifier->Trigger(catalyst->GetTransform(), target,
                                               shot ? &shot->GetTransform() : nullptr);
        }
    };
    projectileShootAction_ = [self, shot, target] {
        ProjectileCatalyst* catalyst = self.Get();
        UnitEntity* owner = catalyst ? catalyst->Unit() : nullptr;
        GameBoard* board = owner ? owner->Board() : nullptr;
        IMatch* match = board ? board->Match() : nullptr;
        if (match == nullptr) {
            return;
        }
        // The id is the projectile's position in the registry's transform list. It stays
        // kNoProjectile when the object is gone or was not registered.
        std::uint8_t projectileId = kNoProjectile;
        const auto& transforms = board->Registry().AllTransforms();
        if (shot) {
            const auto it = std::find(transforms.begin(), transforms.end(), &shot->GetTransform());
            if (it != transforms.end()) {
                projectileId = static_cast<std::uint8_t>(it - transforms.begin());
            }
        }
        const auto& abilities = owner->Abilities();
        const auto index = std::find(abilities.begin(), abilities.end(), catalyst->abilityEntity);
        // -1 tells the match that this ability is not in the unit's own list.
        const int abilityIndex =
            index == abilities.end() ? -1 : static_cast<int>(index - abilities.begin());
        SetUnitAction(*match, catalyst->animationType, owner->UnitId(), target, projectileId,
                      abilityIndex);
    };
    projectileShowAction_ = [shot] {
        if (shot) {
            SetVisible(*shot, true);
        }
    };

    // Each shot is recorded and lands once, whatever else raises the events
    // before the turn's actions are cleared.
    auto fired = std::make_shared<bool>(false);
    // The flags are shared pointers because the event holds copies of the lambda, and all copies
    // must see the same state.
    auto landed = std::make_shared<bool>(false);
    auto shoot = [fired, action = projectileShootAction_] {
        if (!*fired) {
            *fired = true;
            action();
        }
    };
    // A cast subscribes this too, but its direct call below has already set the flag, so the event
    // then records nothing more.
    unit->UnitShootAction().Subscribe(shoot);
    if (!fromCast_) {
        unit->UnitShowAction().Subscribe(projectileShowAction_);
    } else {
        shoot();
        unit->UnitToTargetStart().Subscribe(projectileShowAction_);
    }
    unit->UnitEndAction().Subscribe([self, shot, landed, hit = projectileHitAction_] {
        if (*landed) {
            return;
        }
        *landed = true;
        // The hit runs before the projectile goes back to the pool, since the modifier is handed
        // the projectile's transform.
        hit();
        ProjectileCatalyst* catalyst = self.Get();
        if (catalyst != nullptr && catalyst->projectilePool_ && shot) {
            catalyst->projectilePool_->Deactivate(*shot);
        }
    });
    StartCooldown(abilityEntity);
}

}  // namespace game
