/*
 * Resolves what an ability reaches once its effect arrives, applying the status effect and playing
 * the end effects. Trigger goes through StartWindow, which turns the target id into a transform
 * and starts the subclass's CheckCollisions routine. Except for moves, that routine waits out
 * HitCheckDuration and then hands what it found to ApplyStatus and PlayEndEffects. Single target
 * looks for its unit when the window closes, apart from assists, while area and pierce gather over
 * the physics steps. The routines hold Refs, since objects may be destroyed while they wait.
 */
#include "game/units/Modifiers.h"

#include <algorithm>

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/EffectHooks.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/ShowActionableArea.h"
#include "game/units/StatusEffect.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

engine::Transform* TransformOf(const engine::Ref<engine::SceneObject>& object) {
    return object ? &object->GetTransform() : nullptr;
}

engine::Ref<engine::SceneObject> RefOf(engine::Transform* transform) {
    return transform ? transform->Object().SelfRef() : engine::Ref<engine::SceneObject>{};
}

// The unit standing on a cell, or the unit itself when aimed at one.
UnitEntity* UnitAt(engine::Transform& transform) {
    if (auto* cell = transform.Object().GetComponent<Cell>()) {
        return cell->MyUnit();
    }
    return transform.Object().GetComponent<UnitEntity>();
}

}  // namespace

void AbilityModifier::OnCreate() {
    if (abilityEntity == nullptr) {
        abilityEntity = Object().GetComponent<game::AbilityEntity>();
    }
}

GameBoard* AbilityModifier::Board() const {
    if (abilityEntity != nullptr && abilityEntity->Board() != nullptr) {
        return abilityEntity->Board();
    }
    return GameBoard::Find(GetRuntime());
}

UnitEntity* AbilityModifier::Caster() const {
    return abilityEntity ? abilityEntity->Unit() : nullptr;
}

UnitTeam AbilityModifier::CasterTeam() const {
    const UnitEntity* caster = Caster();
    return caster ? caster->Team() : UnitTeam::None;
}

ActionType AbilityModifier::AbilityActionType() const {
    const game::Ability* ability = abilityEntity ? abilityEntity->Ability() : nullptr;
    return ability ? ability->ActionType() : ActionType::None;
}

bool AbilityModifier::IsCast() const {
    const AnimationType type = abilityEntity ? abilityEntity->AnimationType() : AnimationType::None;
    return type == AnimationType::Cast || type == AnimationType::QuickCast;
}

// Without a caster the team is None, so an assist finds no ally on a real side, and any other
// action takes units of every real side as enemies.
bool AbilityModifier::Reaches(const UnitEntity& unit) const {
    const bool ally = unit.Team() == CasterTeam();
    return AbilityActionType() == ActionType::Assist ? ally : !ally;
}

void AbilityModifier::PlayEndEffects(engine::Transform& at) {
    if (endEffects != nullptr) {
        endEffects->Play(at, false, false, true);
    }
}

void AbilityModifier::ApplyStatus(UnitEntity& unit, engine::Transform* projectile) {
    if (statusEffect != nullptr) {
        if (const auto* hooks = GetRuntime().Services().Find<EffectHooks>()) {
            // The hooks are told before the effect is triggered, so they see the unit as it was.
            hooks->Applied(*statusEffect, unit);
        }
        statusEffect->Trigger(unit, projectile);
    }
}

void AbilityModifier::StartWindow(engine::Transform& startTransform, std::uint8_t targetTransformId,
                                  engine::Transform* projectileTransform) {
    GameBoard* board = Board();
    engine::Transform* target = board ? board->Registry().TransformAt(targetTransformId) : nullptr;
    if (target == nullptr) {
        GetRuntime().Logger().Error("Ability '" + Name() + "' aimed at unknown transform " +
                                    std::to_string(targetTransformId));
        return;
    }
    if (!Object().ActiveInHierarchy()) {
        return;
    }
    // The window outlives this call, so it gets Refs; a null projectile becomes an empty one. Each
    // trigger overwrites the handle, so WindowRunning speaks for the latest window only.
    currentProcess_ = StartRoutine(
        CheckCollisions(RefOf(&startTransform), RefOf(target), RefOf(projectileTransform)));
}

// Single target.

void SingleTargetModifier::Trigger(engine::Transform& startTransform,
                                   std::uint8_t targetTransformId,
                                   engine::Transform* projectileTransform) {
    StartWindow(startTransform, targetTransformId, projectileTransform);
}

engine::Routine SingleTargetModifier::CheckCollisions(ObjectRef /*start*/, ObjectRef target,
                                                      ObjectRef /*projectile*/) {
    const ActionType type = AbilityActionType();
    // A move hits nobody: it shows its end effects at once, with no wait and no status.
    if (type == ActionType::Move || type == ActionType::LightMove) {
        if (engine::Transform* cell = TransformOf(target)) {
            PlayEndEffects(*cell);
        }
        co_return;
    }
    // An assist follows the ally that stood there when the hit began.
    engine::Ref<UnitEntity> remembered;
    // The unit is remembered instead of the cell, so an ally that walks off during the 0.2 s still
    // gets the assist. If it is destroyed meanwhile, the search falls back to whoever stands on
    // the target at the end.
    if (type == ActionType::Assist && target) {
        if (UnitEntity* unit = UnitAt(target->GetTransform())) {
            remembered = unit->SelfRef<UnitEntity>();
        }
    }
    co_await engine::WaitSeconds{HitCheckDuration};

    bool hit = false;
    if (remembered) {
        ApplyStatus(*remembered, nullptr);
        hit = true;
    } else if (target) {
        // Looked up only now, so a unit that left the cell during the window escapes and one that
        // stepped in can be hit.
        UnitEntity* unit = UnitAt(target->GetTransform());
        if (unit != nullptr && Reaches(*unit)) {
            ApplyStatus(*unit, nullptr);
            hit = true;
        }
    }
    if (!hit && !IsCast()) {
        co_return;
    }
    if (engine::Transform* cell = TransformOf(target)) {
        PlayEndEffects(*cell);
    }
}

// Area of effect.

void AreaOfEffectModifier::Trigger(engine::Transform& startTransform,
                                   std::uint8_t targetTransformId,
                                   engine::Transform* projectileTransform) {
    StartWindow(startTransform, targetTransformId, projectileTransform);
}

engine::Routine AreaOfEffectModifier::CheckCollisions(ObjectRef start, ObjectRef target,
                                                      ObjectRef projectile) {
    GameBoard* board = Board();
    if (board == nullptr || !target) {
        co_return;
    }
    // Built fresh for each hit: its first pass already lists what the pattern
    // reaches now; the window then adds whatever steps into it.
    auto area = std::make_shared<ShowActionableArea>(*board, target->GetTransform(), areaOfEffect,
                                                     ActionType::Attack, occludeArea, false,
                                                     UnitTeam::None, nullptr, false);
    // The member serves ShowArea; the local copy keeps this window's area alive if another Trigger
    // replaces the member during the wait.
    showActionableArea_ = area;
    const auto& clock = GetRuntime().Time();
    const double end = clock.FixedTime() + HitCheckDuration;
    // The tolerance keeps rounding from adding a step: with steps of 0.02 s, for example, the
    // window closes after ten, even if their sum falls a hair short of 0.2.
    while (clock.FixedTime() + engine::Clock::kEpsilon < end) {
        co_await engine::WaitPhysicsStep{};
        area->GetWorldCoordinates(false, true, false);
    }

    const bool assist = AbilityActionType() == ActionType::Assist;
    const UnitTeam team = CasterTeam();
    // The hits may change the lists (a death hides a unit), so walk copies.
    const std::vector<UnitEntity*> units = area->AffectedUnits();
    for (UnitEntity* unit : units) {
        if (!Reaches(*unit)) {
            continue;
        }
        ApplyStatus(*unit, TransformOf(projectile));
        PlayEndEffects(unit->GetTransform());
    }
    const std::vector<Cell*> cells = area->AffectedCells();
    for (Cell* cell : cells) {
        // The start cell shows no end effects unless ignoreTarget is set. This touches only the
        // visuals, since the statuses were applied in the loop above.
        if (&cell->GetTransform() == TransformOf(start) && !ignoreTarget) {
            continue;
        }
        if (const UnitEntity* holder = cell->MyUnit()) {
            const bool ally = holder->Team() == team;
            // Held cells follow the same side rule as Reaches, while empty ones pass: an attack
            // skips a cell held by an ally, an assist one held by an enemy.
            if (assist ? !ally : ally) {
                continue;
            }
        }
        PlayEndEffects(cell->GetTransform());
    }
    currentProcess_ = {};
}

// Pierce.

void PierceModifier::Trigger(engine::Transform& startTransform, std::uint8_t targetTransformId,
                             engine::Transform* projectileTransform) {
    cumulativeTransformHits_.clear();
    StartWindow(startTransform, targetTransformId, projectileTransform);
}

std::vector<UnitEntity*> PierceModifier::GetUnitCollisionList(engine::Vec3 targetPos) const {
    const engine::Vec3 origin = GetTransform().Position();
    const engine::Vec3 direction = targetPos - origin;
    const auto hits = GetRuntime().Physics().RaycastAll(origin, direction, direction.Magnitude(),
                                                        GameBoard::UnitLayerMask);
    std::vector<UnitEntity*> units;
    // The limit counts hits, not units: if two of eight hits belong to no unit, six entries
    // remain. A unit with two colliders on the line can be listed twice.
    for (std::size_t i = 0; i < hits.size() && i < kMaxListedHits; ++i) {
        if (auto* unit = hits[i].collider->Object().GetComponentInParent<UnitEntity>()) {
            units.push_back(unit);
        }
    }
    return units;
}

engine::Routine PierceModifier::CheckCollisions(ObjectRef start, ObjectRef target,
                                                ObjectRef /*projectile*/) {
    std::vector<ObjectRef> collected;
    const auto& clock = GetRuntime().Time();
    const double end = clock.FixedTime() + HitCheckDuration;
    while (clock.FixedTime() + engine::Clock::kEpsilon < end) {
        co_await engine::WaitPhysicsStep{};
        // Losing either end of the line cancels the whole hit, including the units already
        // collected.
        if (!start || !target) {
            co_return;
        }
        const engine::Vec3 origin = start->GetTransform().Position();
        targetDirection_ = target->GetTransform().Position() - origin;
        const auto hits = GetRuntime().Physics().RaycastAll(
            origin, targetDirection_, targetDirection_.Magnitude(), GameBoard::UnitLayerMask);
        for (const engine::RaycastHit& hit : hits) {
            engine::SceneObject& object = hit.collider->Object();
            const bool known = std::any_of(collected.begin(), collected.end(),
                                           [&object](const ObjectRef& r) { return r == &object; });
            // Judged by where the unit stands, not where the ray touched it:
            // a neighbour's collider grazed by the line stands well off it.
            const engine::Vec3 toHit = object.GetTransform().Position() - origin;
            // The allowed offset grows with distance: a unit 4 ahead and 1 aside is about 14
            // degrees off and counts, while one 3 ahead and 1 aside is about 18 degrees off and
            // does not.
            if (!known && engine::Vec3::Angle(toHit, targetDirection_) < kMaxHitAngle) {
                collected.push_back(object.SelfRef());
                cumulativeTransformHits_.push_back(&object.GetTransform());
            }
        }
    }
    if (!start || !target) {
        co_return;
    }
    const UnitEntity* caster = Caster();
    for (const ObjectRef& hit : collected) {
        // The target is left out because it gets its own call after the loop and would otherwise
        // be hit twice. The caster is left out since the line may run through its own collider.
        if (!hit || hit == target.Get() || (caster != nullptr && hit == &caster->Object())) {
            continue;
        }
        ApplyEffect(start->GetTransform(), hit->GetTransform());
    }
    // If the target is a cell, a unit on it that the line met was collected as an object of its
    // own and handled in the loop; this call then finds no unit and matters only for a cast.
    ApplyEffect(start->GetTransform(), target->GetTransform());
    currentProcess_ = {};
}

// Has three outcomes: a unit on the wrong side gets nothing, a reached unit gets the status and
// the end effects, and a spot without a unit shows end effects only for a cast. ApplyStatus
// receives the start transform in the projectile's place.
void PierceModifier::ApplyEffect(engine::Transform& startTransform,
                                 engine::Transform& hitTransform) {
    UnitEntity* unit = hitTransform.Object().GetComponent<UnitEntity>();
    unitEntity_ = unit ? unit->SelfRef<UnitEntity>() : engine::Ref<UnitEntity>{};
    if (unit != nullptr) {
        if (!Reaches(*unit)) {
            return;
        }
        ApplyStatus(*unit, &startTransform);
    } else if (!IsCast()) {
        return;
    }
    PlayEndEffects(hitTransform);
}

}  // namespace game
