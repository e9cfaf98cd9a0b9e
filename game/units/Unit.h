#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Text;
}

namespace game {

class Ability;
class GameBoard;
class UnitEntity;

// The definition of a kind of unit, made from its content file.
class Unit {
  public:
    // abilities: the definition's abilities in panel order, null for an
    // empty entry. Throws std::invalid_argument naming "tier" for a tier
    // outside the enumeration.
    Unit(const UnitData& data, std::vector<const Ability*> abilities);

    // Builds a unit on the board at a cell's world position, facing yRot
    // degrees about the vertical axis. Throws std::invalid_argument naming
    // "unitTeam" or "tier" for values outside their enumerations.
    UnitEntity& Initialize(GameBoard& board, engine::Vec3 startPosition, float yRot,
                           UnitTeam unitTeam, std::uint8_t unitId,
                           const std::vector<const Ability*>* procAbilities) const;

    // A copy of the unit's model for showing it outside a match (the
    // collection): the tier's body in the team's tint, standing still, with
    // no shadow and no base. Its root keeps the template's sphere collider on
    // the unit layer, so a ray can pick it.
    engine::SceneObject& BuildShowcase(engine::Runtime& rt, engine::SceneObject* parent,
                                       UnitTeam unitTeam) const;

    const std::string& Name() const { return data_.name; }
    const std::string& Description() const { return data_.description; }
    int BaseHealth() const { return data_.baseHealth; }
    UnitTier Tier() const { return data_.tier; }
    const std::vector<const Ability*>& Abilities() const { return abilities_; }
    const UnitData& Data() const { return data_; }
    // Template copied for each unit of this kind.
    std::string TemplateName() const { return "Unit/" + data_.name; }
    engine::SceneObject* LastBuilt() const { return lastBuilt_.Get(); }

    // Largest brawl blow: King 3, Knight 2, Pawn 1 (set by Initialize).
    int BrawlValue() const { return brawlValue_; }
    int MaxQuantity() const { return maxQuantity_; }
    void SetMaxQuantity(int v) { maxQuantity_ = v; }
    int CraftValue() const { return craftValue_; }
    void SetCraftValue(int v) { craftValue_ = v; }
    int DisenchantValue() const { return disenchantValue_; }
    void SetDisenchantValue(int v) { disenchantValue_ = v; }
    engine::Text* QuantityText() const { return quantityText_; }
    void SetQuantityText(engine::Text* text) { quantityText_ = text; }

    // Tint of the body by team.
    static constexpr engine::Color YellowTint() { return {1.0f, 0.9f, 0.0f, 1.0f}; }
    static constexpr engine::Color PurpleTint() { return {0.25f, 0.0f, 0.5f, 1.0f}; }
    // The body tint in the palette chosen on this device; the colour-blind
    // palette tints bodies in its team colours. None is white.
    static engine::Color TeamTint(engine::Runtime& runtime, UnitTeam team);
    // The unit's own colour in the palette chosen on this device.
    static engine::Color AccentColor(engine::Runtime& runtime, const BodyStyle& body);

    // Builds the unit template's tree: the root (animator, shadow, sphere
    // collider on layer 9) and the model with its numbered children.
    static void BuildTemplate(engine::SceneObject& root, const UnitData& data);

  private:
    UnitData data_;
    std::vector<const Ability*> abilities_;
    mutable engine::Ref<engine::SceneObject> lastBuilt_;
    mutable int brawlValue_ = 0;
    int maxQuantity_ = 0;
    int craftValue_ = 0;
    int disenchantValue_ = 0;
    engine::Text* quantityText_ = nullptr;
};

}  // namespace game
