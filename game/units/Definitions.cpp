#include "game/units/Definitions.h"

#include "game/board/Cell.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentLoader.h"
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

void Definitions::RegisterTemplates(engine::Runtime& runtime) const {
    runtime.RegisterTemplate("Cell", Cell::BuildTemplate);
    runtime.RegisterTemplate("Status Text", StatusText::BuildTemplate);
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
