/*
 * Turns an ability definition into a live copy of its template, bound to one unit and parented
 * under the given ability object.
 */
#include "game/units/Ability.h"

#include "game/units/AbilityEntity.h"
#include "game/units/UnitEntity.h"

namespace game {

AbilityEntity& Ability::Initialize(UnitEntity& unitEntity, engine::SceneObject& unitAbility) const {
    auto& runtime = unitEntity.GetRuntime();
    engine::SceneObject& copy = runtime.Instantiate(TemplateName());
    auto* entity = copy.GetComponent<AbilityEntity>();
    if (entity == nullptr) {
        throw std::logic_error("ability template '" + TemplateName() + "' has no AbilityEntity");
    }
    // The entity keeps a pointer to this definition, so the definition must outlive it.
    entity->Initialize(unitEntity, *this, data_.baseCoolDown);
    copy.SetParent(&unitAbility, true);
    copy.GetTransform().SetLocalPosition(engine::Vec3::Zero());
    return *entity;
}

}  // namespace game
