#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/Ability.h"
#include "game/units/AbilityEntity.h"
#include "game/units/ContentTypes.h"
#include "game/units/Definitions.h"
#include "game/units/StatusText.h"
#include "game/units/Unit.h"
#include "game/units/UnitEntity.h"

namespace gametest {

// A match object that only keeps the flags and raises the turn events on demand.
class FakeMatch : public game::IMatch {
  public:
    engine::Event<>& StartTurnEvent() override { return startTurn; }
    engine::Event<>& EndTurnEvent() override { return endTurn; }
    engine::Event<>& CheckDeathEvent() override { return checkDeath; }
    bool UnitIsDying() const override { return unitIsDying; }
    void SetUnitIsDying(bool dying) override { unitIsDying = dying; }
    bool KingDead() const override { return kingDead; }
    void SetKingDead(bool dead) override { kingDead = dead; }
    void Trigger(std::uint8_t abilityId, std::uint8_t target) override {
        triggers.emplace_back(abilityId, target);
    }
    struct RecordedAction {
        std::uint8_t actionId, unitId, target, projectile;
        bool moving;
        int abilityIndex;
    };
    void AddUnitAction(std::uint8_t actionId, std::uint8_t unitId, std::uint8_t target,
                       std::uint8_t projectile, bool moving, int abilityIndex) override {
        actions.push_back({actionId, unitId, target, projectile, moving, abilityIndex});
    }
    std::vector<RecordedAction> actions;

    // One turn boundary as the play-out ends it.
    void EndOfTurn() {
        startTurn.Raise();
        endTurn.Raise();
    }

    engine::Event<> startTurn;
    engine::Event<> endTurn;
    engine::Event<> checkDeath;
    bool unitIsDying = false;
    bool kingDead = false;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> triggers;
};

// A pattern from rows written top (row 0, towards Purple) to bottom.
inline game::Pattern MakePattern(const std::vector<std::string>& rows) {
    int badRow = 0;
    std::string error;
    auto pattern = game::Pattern::Parse(rows, badRow, error);
    if (!pattern) {
        throw std::invalid_argument("bad test pattern: " + error);
    }
    return *pattern;
}

// Only the centre row: the squares left and right of the unit.
inline game::Pattern EmptyPattern() {
    return MakePattern(std::vector<std::string>(15, "........."));
}

// A runtime with a board, the cell and text templates, and a fake match.
struct BoardFixture {
    BoardFixture() {
        engine::RuntimeOptions options;
        options.logToStderr = false;
        rt = std::make_unique<engine::Runtime>(options);
        rt->RegisterTemplate("Cell", game::Cell::BuildTemplate);
        rt->RegisterTemplate("Status Text", game::StatusText::BuildTemplate);
        auto& object = rt->CreateObject(game::GameBoard::kObjectName);
        board = &object.AddComponent<game::GameBoard>();
        board->SetMatch(&match);
        board->CreateGrid();
    }
    ~BoardFixture() { board = nullptr; }

    // An ability definition whose entity template is registered on the runtime.
    const game::Ability& AddAbility(game::AbilityData data) {
        abilities.push_back(std::make_unique<game::Ability>(data));
        const game::Ability& ability = *abilities.back();
        rt->RegisterTemplate(ability.TemplateName(), [data](engine::SceneObject& root) {
            auto& entity = root.AddComponent<game::AbilityEntity>();
            entity.animationType = data.entity.animationType;
            entity.description = data.entity.description;
        });
        return ability;
    }

    const game::Unit& AddUnit(game::UnitData data, std::vector<const game::Ability*> list = {}) {
        units.push_back(std::make_unique<game::Unit>(data, std::move(list)));
        rt->RegisterTemplate(units.back()->TemplateName(), [data](engine::SceneObject& root) {
            game::Unit::BuildTemplate(root, data);
        });
        return *units.back();
    }

    // Spawns a unit on a cell, registered as the army builders do.
    game::UnitEntity& Spawn(const game::Unit& unit, int cell, game::UnitTeam team,
                            const std::vector<const game::Ability*>* procs = nullptr) {
        const float yRot = team == game::UnitTeam::Yellow ? game::GameBoard::YellowRotation
                                                          : game::GameBoard::PurpleRotation;
        auto& registry = board->Registry();
        const auto unitId = static_cast<std::uint8_t>(registry.UnitCount());
        auto& entity = unit.Initialize(*board, board->CellAt(cell)->GetTransform().Position(), yRot,
                                       team, unitId, procs);
        registry.AddUnit(entity);
        entity.SetTransformId(registry.AddTransform(entity.GetTransform()));
        return entity;
    }

    static game::UnitData UnitOf(std::string name, game::UnitTier tier, int health) {
        game::UnitData data;
        data.name = std::move(name);
        data.tier = tier;
        data.baseHealth = health;
        return data;
    }

    // Declared before the runtime so they outlive its objects.
    FakeMatch match;
    std::vector<std::unique_ptr<game::Ability>> abilities;
    std::vector<std::unique_ptr<game::Unit>> units;
    std::unique_ptr<engine::Runtime> rt;
    game::GameBoard* board = nullptr;
};

// A board with abilities and units made from content the test writes, built
// through the same templates as the shipped content.
struct ContentArena {
    std::unique_ptr<game::Definitions> defs;
    BoardFixture f;
    game::Content content;

    void Add(game::AbilityData ability) { content.abilities[ability.id] = std::move(ability); }
    void AddUnit(std::string name, std::vector<std::string> abilities) {
        game::UnitData unit = BoardFixture::UnitOf(std::move(name), game::UnitTier::Pawn, 20);
        unit.abilities = std::move(abilities);
        content.units.push_back(unit);
    }
    void Build() {
        defs = std::make_unique<game::Definitions>(content);
        defs->RegisterTemplates(*f.rt);
    }
    game::UnitEntity& Spawn(const std::string& name, int cell, game::UnitTeam team,
                            const std::vector<std::string>& procs = {}) {
        std::vector<const game::Ability*> triggered;
        for (const std::string& id : procs) {
            triggered.push_back(defs->FindAbility(id));
        }
        return f.Spawn(*defs->FindUnit(name), cell, team, &triggered);
    }
    // Everything spawned takes its first frame.
    void Settle() { f.rt->Tick(); }
    void MoveTo(game::UnitEntity& unit, int cell) {
        unit.GetTransform().SetPosition(f.board->CellAt(cell)->GetTransform().Position());
    }
};

}  // namespace gametest
