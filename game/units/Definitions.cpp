#include "game/units/Definitions.h"

#include "engine/core/Renderers.h"
#include "game/board/Cell.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/StatusText.h"

namespace game {

Definitions::Definitions(Content content) : content_(std::move(content)) {
    for (const auto& [id, data] : content_.abilities) {
        abilities_.push_back(std::make_unique<Ability>(data));
    }
    for (const UnitData& data : content_.units) {
        std::vector<const Ability*> abilities;
        for (const std::string& id : data.abilities) {
            abilities.push_back(id.empty() ? nullptr : FindAbility(id));
        }
        units_.push_back(std::make_unique<Unit>(data, std::move(abilities)));
    }
}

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
std::string EffectTemplateName(const EffectData& effect) {
    return "Effect/" + effect.particle;
}

void RegisterEffect(engine::Runtime& runtime, const std::optional<EffectData>& effect) {
    if (!effect || effect->particle.empty() || runtime.HasTemplate(EffectTemplateName(*effect))) {
        return;
    }
    const EffectData data = *effect;
    runtime.RegisterTemplate(EffectTemplateName(data), [data](engine::SceneObject& root) {
        EffectsPlayer::BuildParticleTemplate(root, data.particle, data.color, true);
    });
}

engine::MeshShape ProjectileShape(const std::string& shape) {
    if (shape == "arrow" || shape == "bolt" || shape == "spear") {
        return engine::MeshShape::Capsule;
    }
    if (shape == "shard" || shape == "cone") {
        return engine::MeshShape::Cone;
    }
    return engine::MeshShape::Sphere;
}
}  // namespace

std::string Definitions::ProjectileTemplateName(const Ability& ability) {
    return "Projectile/" + ability.Id();
}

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
            const ProjectileLook look = entity.catalyst->projectile;
            runtime.RegisterTemplate(
                ProjectileTemplateName(*ability), [look](engine::SceneObject& root) {
                    const float s = look.scale;
                    root.AddComponent<engine::MeshRenderer>(ProjectileShape(look.shape),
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
        runtime.RegisterTemplate(ability->TemplateName(), [data](engine::SceneObject& root) {
            root.SetName(data.id);
            auto& entity = root.AddComponent<AbilityEntity>();
            entity.animationType = data.entity.animationType;
            entity.procType = data.entity.procType;
            entity.procChance = data.entity.procChance;
            entity.description = data.entity.description;
            if (data.entity.catalyst) {
                entity.catalystPlaysAtStart = data.entity.catalyst->playAtStart;
            }
            if (const auto& effect = data.entity.startEffects) {
                auto& holder = root.GetRuntime().CreateObject("Start Effects", &root);
                auto& player =
                    holder.AddComponent<EffectsPlayer>(EffectTemplateName(*effect), effect->sound);
                player.localEffect = effect->localEffect;
                player.effectDuration = effect->effectDuration;
                entity.startEffects = &player;
            }
        });
    }
}

Definitions* Definitions::Load(engine::Runtime& runtime, const std::filesystem::path& assetsDir) {
    std::vector<ContentError> errors;
    std::optional<Content> content = LoadContent(assetsDir, errors);
    if (!content || !errors.empty()) {
        for (const ContentError& error : errors) {
            runtime.Logger().Error(error.Text());
        }
        if (errors.empty()) {
            runtime.Logger().Error("Content in " + assetsDir.string() + " could not be loaded");
        }
        return nullptr;
    }
    auto& definitions = runtime.Services().Emplace<Definitions>(std::move(*content));
    definitions.RegisterTemplates(runtime);
    return &definitions;
}

}  // namespace game
