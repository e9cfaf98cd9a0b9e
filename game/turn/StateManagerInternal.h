#pragma once

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "game/units/Health.h"
#include "game/units/UnitEntity.h"

// Small helpers shared by the files that make up StateManager.
namespace game::state_manager_internal {

inline bool Alive(const UnitEntity* unit) {
    return unit != nullptr && unit->UnitHealth() != nullptr &&
           unit->UnitHealth()->CurrentHealth > 0;
}

inline void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (engine::SceneObject* o = object.Get()) {
        o->SetActive(active);
    }
}

}  // namespace game::state_manager_internal
