#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/Random.h"

namespace engine {
class Transform;
}

namespace game {

class Cell;
class UnitEntity;
class AbilityEntity;

// A skill applied to one side in a match: (skill type, rank).
struct Skill {
    int skillType = 0;
    int rank = 0;
    bool operator==(const Skill&) const = default;
};

// The process-wide board state: the identity registries through which cells,
// units, abilities and projectiles are named on both peers, the live cell
// list, the saved match random stream and the skills of the match. It lives
// in the Runtime's services and outlives the board controller; the board
// replaces the lists when it is created and drops them when destroyed.
class BoardRegistry {
  public:
    // Identities are bytes and 255 means "no projectile".
    static constexpr std::size_t kMaxEntries = 255;

    bool Exists() const { return exists_; }
    // New empty lists (the board controller was created).
    void Reset();
    // No lists at all (the board controller was destroyed).
    void Drop();

    // Each Add answers the new entry's identity; a full registry throws
    // std::length_error.
    std::uint8_t AddTransform(engine::Transform& transform);
    std::uint8_t AddUnit(UnitEntity& unit);
    std::uint8_t AddAbility(AbilityEntity& ability);

    std::size_t TransformCount() const { return transforms_.size(); }
    std::size_t UnitCount() const { return units_.size(); }
    std::size_t AbilityCount() const { return abilities_.size(); }
    // Null for an identity at or past the end, so a bad id from a peer can be refused.
    engine::Transform* TransformAt(std::size_t id) const;
    UnitEntity* UnitAt(std::size_t id) const;
    AbilityEntity* AbilityAt(std::size_t id) const;
    const std::vector<engine::Transform*>& AllTransforms() const { return transforms_; }
    const std::vector<UnitEntity*>& AllUnits() const { return units_; }
    // Grows whenever the unit list changes (an add, a forget, a reset), for
    // what is kept per unit.
    std::uint64_t UnitChanges() const { return unitChanges_; }
    const std::vector<AbilityEntity*>& AllAbilities() const { return abilities_; }

    // Removes an entry's pointer when its object goes away outside a reset,
    // so no stale pointer is ever handed out.
    void Forget(const engine::Transform& transform);
    void Forget(const UnitEntity& unit);
    void Forget(const AbilityEntity& ability);

    std::vector<Cell*>& Cells() { return cells_; }
    const std::vector<Cell*>& Cells() const { return cells_; }

    engine::Random::State& MatchState() { return matchState_; }
    std::vector<Skill>& YellowSkills() { return yellowSkills_; }
    std::vector<Skill>& PurpleSkills() { return purpleSkills_; }

  private:
    bool exists_ = false;
    std::vector<engine::Transform*> transforms_;
    std::vector<UnitEntity*> units_;
    std::uint64_t unitChanges_ = 0;
    std::vector<AbilityEntity*> abilities_;
    std::vector<Cell*> cells_;
    engine::Random::State matchState_{};
    std::vector<Skill> yellowSkills_;
    std::vector<Skill> purpleSkills_;
};

}  // namespace game
