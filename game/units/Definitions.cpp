/*
 * Turns loaded content into unit and ability definitions, and into the named templates that the
 * runtime builds scene objects from. Load reads the folder, puts a Definitions into the runtime's
 * services, sets its digest and then registers the templates; a second form skips the reading and
 * starts from content that was read earlier. Abilities are made before units because units hold
 * pointers to them. Template builders capture copies of the data they need, and templates refer to
 * one another by name, so the name helpers here must be used on both the registering and the using
 * side.
 */
#include "game/units/Definitions.h"

#include <algorithm>

#include "engine/core/Renderers.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/AbilityEntity.h"
#include "game/units/Catalysts.h"
#include "game/units/ContentDigest.h"
#include "game/units/ContentLoader.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Modifiers.h"
#include "game/units/StatusKinds.h"
#include "game/units/StatusText.h"
#include "game/units/UnitBodies.h"

namespace game {

// Abilities must all exist before the first unit is made, since each unit's ability ids are
// resolved to pointers through FindAbility. Those pointers stay valid while abilities_ grows
// because the vector holds unique_ptrs, so only the owners move.
Definitions::Definitions(Content content) : content_(std::move(content)) {
    for (const auto& [id, data] : content_.abilities) {
        abilities_.push_back(std::make_unique<Ability>(data));
    }
    for (const UnitData& data : content_.units) {
        std::vector<const Ability*> abilities;
        for (const std::string& id : data.abilities) {
            // An empty id becomes a null entry instead of being dropped, so the other abilities
            // keep their slot: ids {"a", "", "b"} give {a, null, b}. Code that walks a unit's
            // abilities has to expect nulls.
            abilities.push_back(id.empty() ? nullptr : FindAbility(id));
        }
        units_.push_back(std::make_unique<Unit>(data, std::move(abilities)));
    }
}

// A linear search by exact name that returns the first match, or null when there is none. The unit
// stays owned by units_, so the pointer must not outlive this object.
const Unit* Definitions::FindUnit(std::string_view name) const {
    for (const auto& unit : units_) {
        if (unit->Name() == name) {
            return unit.get();
        }
    }
    return nullptr;
}

const Ability* Definitions::FindAbility(std::string_view id) const {
    for (const auto& ability : abilities_) {
        if (ability->Id() == id) {
            return ability.get();
        }
    }
    return nullptr;
}

// An index past the last array gives an empty list. Within a valid array, an id that matches no
// ability gives a null entry, so position in the result still equals the rank's position in the
// content.
std::vector<const Ability*> Definitions::ProcAbilities(std::size_t skillArray) const {
    std::vector<const Ability*> out;
    if (skillArray >= ProcSkillsData::kArrayNames.size()) {
        return out;
    }
    for (const std::string& id : content_.procSkills.Array(skillArray)) {
        out.push_back(FindAbility(id));
    }
    return out;
}

namespace {
// The one place the effect template's name is formed. RegisterEffect and AddEffectsPlayer both go
// through it, which keeps the registered name and the name a player asks for identical.
std::string EffectTemplateName(const EffectData& effect) {
    return "Effect/" + effect.particle;
}

// Templates are keyed by particle name alone, so abilities that share a particle share one
// template. The first one registered decides its colour: if a red and then a blue effect use the
// same particle, the second call returns early and the template stays red.
void RegisterEffect(engine::Runtime& runtime, const std::optional<EffectData>& effect) {
    if (!effect || effect->particle.empty() || runtime.HasTemplate(EffectTemplateName(*effect))) {
        return;
    }
    // Copied so that the builder below owns its data and can run after the caller's reference is
    // gone.
    const EffectData data = *effect;
    runtime.RegisterTemplate(EffectTemplateName(data), [data](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, data.particle, data.color, true);
    });
}

// A child holding the player of one effect, or null when there is none.
EffectsPlayer* AddEffectsPlayer(engine::SceneObject& root, const char* name,
                                const std::optional<EffectData>& effect) {
    if (!effect) {
        return nullptr;
    }
    auto& holder = root.GetRuntime().CreateObject(name, &root);
    auto& player = holder.AddComponent<EffectsPlayer>(EffectTemplateName(*effect), effect->sound);
    player.localEffect = effect->localEffect;
    player.effectDuration = effect->effectDuration;
    return &player;
}

// Adds the component for the status kind and copies only the numbers that kind uses. Fields common
// to all kinds, such as the duration and the owning entity, are filled in by AddDeliveryParts
// through the returned base reference.
StatusEffect& AddStatusKind(engine::SceneObject& root, const StatusEffectData& data) {
    switch (data.kind) {
        case StatusKind::Damage: {
            auto& damage = root.AddComponent<DamageStatusEffect>();
            damage.baseDamage = data.baseDamage;
            damage.dotDamage = data.dotDamage;
            damage.critChance = data.critChance;
            damage.heal = data.heal;
            damage.leech = data.leech;
            return damage;
        }
        case StatusKind::Weaken: {
            auto& weaken = root.AddComponent<WeakenStatusEffect>();
            weaken.power = data.power;
            return weaken;
        }
        case StatusKind::Empower: {
            auto& empower = root.AddComponent<EmpowerStatusEffect>();
            empower.power = data.power;
            empower.dotPower = data.dotPower;
            return empower;
        }
        case StatusKind::Stun:
            return root.AddComponent<StunStatusEffect>();
        case StatusKind::Silence:
            return root.AddComponent<SilenceStatusEffect>();
        case StatusKind::Root:
            return root.AddComponent<RootStatusEffect>();
        case StatusKind::Shield:
            return root.AddComponent<ShieldStatusEffect>();
        case StatusKind::Reflect:
            return root.AddComponent<ReflectStatusEffect>();
        case StatusKind::Haste:
            return root.AddComponent<HasteStatusEffect>();
        // Move leaves the switch and is added after it, so every path returns a component,
        // including one with a value outside the enum.
        case StatusKind::Move:
            break;
    }
    return root.AddComponent<MoveStatusEffect>();
}

AbilityModifier& AddModifier(engine::SceneObject& root, const ModifierData& data) {
    switch (data.kind) {
        case ModifierKind::Area: {
            auto& area = root.AddComponent<AreaOfEffectModifier>();
            area.areaOfEffect = data.areaOfEffect;
            area.occludeArea = data.occludeArea;
            area.ignoreTarget = data.ignoreTarget;
            return area;
        }
        case ModifierKind::Pierce:
            return root.AddComponent<PierceModifier>();
        case ModifierKind::Single:
            break;
    }
    return root.AddComponent<SingleTargetModifier>();
}

// The projectile template name is used only for the Projectile kind, which is also the only kind
// RegisterTemplates registers such a template for.
AbilityCatalyst& AddCatalyst(engine::SceneObject& root, const CatalystData& data,
                             const std::string& projectileTemplate) {
    if (data.kind == CatalystKind::Projectile) {
        auto& projectile = root.AddComponent<ProjectileCatalyst>();
        projectile.projectileTemplate = projectileTemplate;
        projectile.animationType = data.animationType;
        return projectile;
    }
    return root.AddComponent<InstantCatalyst>();
}

// The most units one action of the ability reaches: every square of its area,
// every unit a line across the board passes, or its one target.
int MostReached(const AbilityEntityData& data) {
    if (!data.modifier) {
        return 1;
    }
    switch (data.modifier->kind) {
        case ModifierKind::Area:
            // An area that counts no squares still reserves for one unit: a count of 0 gives 1, a
            // count of 9 gives 9.
            return std::max(1, data.modifier->areaOfEffect.Count());
        case ModifierKind::Pierce:
            return GameBoard::Rows - 1;
        case ModifierKind::Single:
            break;
    }
    return 1;
}

// The status effect, and for abilities that travel the modifier and the
// catalyst, all on the entity's own object and linked to each other.
void AddDeliveryParts(engine::SceneObject& root, AbilityEntity& entity,
                      const AbilityEntityData& data, const std::string& projectileTemplate) {
    // The status effect comes first because the modifier needs a pointer to it, and the catalyst
    // in turn needs a pointer to the modifier. At run time the links are followed the other way,
    // from entity to catalyst to modifier to status.
    StatusEffect& status = AddStatusKind(root, data.statusEffect);
    status.duration = data.statusEffect.duration;
    status.abilityEntity = &entity;
    status.lingeringEffect =
        AddEffectsPlayer(root, "Lingering Effect", data.statusEffect.lingeringEffect);
    // One lingering effect on each unit reached, one end effect at each.
    const int reached = MostReached(data);
    if (status.lingeringEffect != nullptr) {
        // This count is read by EffectsPlayer::OnCreate to fill its pool ahead of time, so it has
        // to be set before that runs.
        status.lingeringEffect->readyCopies = reached;
    }
    entity.statusEffect = &status;
    // Both parts are needed for travel. With either one absent, the entity gets its status effect
    // but its abilityCatalyst is left untouched.
    if (!data.catalyst || !data.modifier) {
        return;
    }
    AbilityModifier& modifier = AddModifier(root, *data.modifier);
    modifier.statusEffect = &status;
    modifier.abilityEntity = &entity;
    modifier.endEffects = AddEffectsPlayer(root, "End Effects", data.modifier->endEffects);
    if (modifier.endEffects != nullptr) {
        modifier.endEffects->readyCopies = reached;
    }
    AbilityCatalyst& catalyst = AddCatalyst(root, *data.catalyst, projectileTemplate);
    catalyst.playAtStart = data.catalyst->playAtStart;
    catalyst.abilityModifier = &modifier;
    catalyst.abilityEntity = &entity;
    entity.abilityCatalyst = &catalyst;
}

}  // namespace

// Formed from the ability's id, so an ability with id "bolt" gives "Projectile/bolt" and abilities
// never share a projectile template unless their ids are equal.
std::string Definitions::ProjectileTemplateName(const Ability& ability) {
    return "Projectile/" + ability.Id();
}

// Every builder lambda captures its data by value, so running one later does not reach back into
// this object. An ability's template names its effects and projectile instead of holding them, and
// those are registered in the first loop, ahead of the abilities that use them.
void Definitions::RegisterTemplates(engine::Runtime& runtime) const {
    runtime.RegisterTemplate("Cell", Cell::BuildTemplate);
    runtime.RegisterTemplate("Status Text", StatusText::BuildTemplate);
    for (const auto& ability : abilities_) {
        const AbilityEntityData& entity = ability->Data().entity;
        RegisterEffect(runtime, entity.startEffects);
        RegisterEffect(runtime, entity.statusEffect.lingeringEffect);
        if (entity.modifier) {
            RegisterEffect(runtime, entity.modifier->endEffects);
        }
        if (entity.catalyst && entity.catalyst->kind == CatalystKind::Projectile) {
            // Only the look is copied out, since the builder needs nothing else from the ability.
            const ProjectileLook look = entity.catalyst->projectile;
            runtime.RegisterTemplate(
                ProjectileTemplateName(*ability), [look](engine::SceneObject& root) {
                    const float s = look.scale;
                    root.AddComponent<engine::MeshRenderer>(ProjectileMeshShape(look.shape),
                                                            engine::Vec3{s, s, s}, look.color);
                });
        }
    }
    for (const auto& unit : units_) {
        const UnitData data = unit->Data();
        runtime.RegisterTemplate(unit->TemplateName(), [data](engine::SceneObject& root) {
            Unit::BuildTemplate(root, data);
        });
    }
    for (const auto& ability : abilities_) {
        const AbilityData data = ability->Data();
        // The name is computed for every ability, even one without a projectile; AddCatalyst
        // ignores it in that case.
        const std::string projectile = ProjectileTemplateName(*ability);
        runtime.RegisterTemplate(ability->TemplateName(), [data,
                                                           projectile](engine::SceneObject& root) {
            root.SetName(data.id);
            auto& entity = root.AddComponent<AbilityEntity>();
            entity.animationType = data.entity.animationType;
            entity.procType = data.entity.procType;
            entity.procChance = data.entity.procChance;
            entity.description = data.entity.description;
            // Without a catalyst the flag keeps the component's own default.
            if (data.entity.catalyst) {
                entity.catalystPlaysAtStart = data.entity.catalyst->playAtStart;
            }
            entity.startEffects = AddEffectsPlayer(root, "Start Effects", data.entity.startEffects);
            AddDeliveryParts(root, entity, data.entity, projectile);
        });
    }
}

// Pass in an empty errors vector: the check below looks at the whole vector, so entries left from
// an earlier read would make good content return null as well. The digest is taken only once the
// content has been accepted.
std::shared_ptr<const LoadedContent> LoadedContent::Read(const std::filesystem::path& assetsDir,
                                                         std::vector<ContentError>& errors) {
    std::optional<Content> content = LoadContent(assetsDir, errors);
    if (!content || !errors.empty()) {
        return nullptr;
    }
    auto loaded = std::make_shared<LoadedContent>();
    loaded->content = std::move(*content);
    loaded->digest = ContentDigest(assetsDir);
    return loaded;
}

Definitions* Definitions::Load(engine::Runtime& runtime, const std::filesystem::path& assetsDir) {
    std::vector<ContentError> errors;
    std::optional<Content> content = LoadContent(assetsDir, errors);
    if (!content || !errors.empty()) {
        for (const ContentError& error : errors) {
            runtime.Logger().Error(error.Text());
        }
        // Covers a load that gave no content and reported no reason, so a null result is never
        // silent in the log.
        if (errors.empty()) {
            runtime.Logger().Error("Content in " + assetsDir.string() + " could not be loaded");
        }
        return nullptr;
    }
    // From here on the services own the definitions and the returned pointer is only borrowed. The
    // early return above comes before this, so a failed load leaves neither a service nor
    // templates behind.
    auto& definitions = runtime.Services().Emplace<Definitions>(std::move(*content));
    definitions.contentDigest = ContentDigest(assetsDir);
    definitions.RegisterTemplates(runtime);
    return &definitions;
}

Definitions& Definitions::Load(engine::Runtime& runtime, const LoadedContent& loaded) {
    // The content is const here and therefore copied, which lets the same LoadedContent serve
    // further runtimes. There is no failure path, because the content was checked when it was
    // read.
    auto& definitions = runtime.Services().Emplace<Definitions>(loaded.content);
    definitions.contentDigest = loaded.digest;
    definitions.RegisterTemplates(runtime);
    return definitions;
}

}  // namespace game
