#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/platform/Random.h"
#include "game/cpu/ThreatMap.h"
#include "game/turn/MatchHooks.h"
#include "game/units/ContentTypes.h"

namespace game {

class AbilityEntity;
class AreaOfEffectModifier;
class PierceModifier;
class Ability;
class Cell;
class GameBoard;
class ShowActionableArea;
class StateManager;
class UnitEntity;

// The offline computer opponent, Purple unless told otherwise. No look-ahead:
// each play reads the board as actionable areas would and picks by fixed
// priorities and draws from the general generator, so the match stream stays
// in step online. Disabling the component (the battle tutorial) makes
// PlayTurn do nothing.
class AI : public engine::Component, public IMatchOpponent {
  public:
    enum class CheckType : std::uint8_t { Attack = 0, Assist = 1, Move = 2 };

    static constexpr int kAggressiveVariance = 85;
    static constexpr int kDefensiveVariance = 50;
    static constexpr int kAssistiveVariance = 35;
    // Draw (0..99) at or below which a unit at half health or less retreats.
    static constexpr int kRetreatChance = 32;

    AI();
    ~AI() override;

    // units: the Purple army. Runs once per match after both armies exist.
    void Initialize(const std::vector<UnitEntity*>& units, GameBoard& gameBoard);
    // Where empty actions are recorded.
    void SetMatch(StateManager* match) { match_ = match; }
    // The side this computer plays and the generator it draws from; null
    // draws from the general one. A computer on Yellow draws from a stream of
    // its own, so its aims are inputs like a player's and the match stream
    // stays as Purple's computer expects it.
    void PlayFor(UnitTeam team, engine::Random* stream) {
        team_ = team;
        stream_ = stream;
    }
    UnitTeam Team() const { return team_; }

    // IMatchOpponent.
    void PlayTurn() override;
    // Plans one action as PlayTurn does; false when nothing was planned (and
    // nothing recorded, which PlayTurn then does for Purple).
    bool PlanOne();
    void ClearTemporary() override;

    // Threatened units of this side (repeats allowed); inWarningCell is set when
    // the list holds the units on announced stone cells instead.
    std::vector<UnitEntity*> UnitsInDanger(bool& inWarningCell) const;
    // Whether the board as last read is a plain lattice the computer reads
    // through its threat map, rather than casting rays for every area.
    bool ReadsTheBoardAsAMap() const { return map_.Ready(); }
    // Throws std::invalid_argument naming "checkType" outside the enumeration.
    std::vector<UnitEntity*> GetShuffledUnits(CheckType checkType,
                                              const std::vector<UnitEntity*>* unitsInDanger);
    bool CheckFor(CheckType checkType, const std::vector<UnitEntity*>* unitsInDanger);
    static bool CheckCondition(CheckType checkType, const AbilityEntity& a);
    bool ProcessAction(CheckType checkType, AbilityEntity& a, const Reach& area);

    bool MoveCheck(AbilityEntity& a, const Reach& area);
    bool SingleTargetCheck(AbilityEntity& a, const Reach& area, UnitTeam unitTeam);
    bool AoeCheck(AbilityEntity& a, const Reach& area);
    bool PierceCheck(AbilityEntity& a, const Reach& area);

    std::vector<UnitEntity*> MyUnits() const;
    std::vector<UnitEntity*> SupportUnits() const;
    const std::vector<Cell*>& CellsBeingMovedTo() const { return cellsBeingMovedTo_; }
    std::vector<UnitEntity*> UnitEntitiesWhoActed() const;
    int AggressiveVariance() const { return aggressiveVariance_; }
    int DefensiveVariance() const { return defensiveVariance_; }
    int AssistiveVariance() const { return assistiveVariance_; }

  private:
    // The board stands still while the sides plan, so one reading of it (the
    // threat map) answers every area of the planning phase. A board the map
    // cannot read is asked through actionable areas, each kept for the rest
    // of the phase. Both are dropped when anything the areas read differs
    // (see ForgetAreasIfTheBoardChanged) and when the phase ends.
    struct KeptArea {
        const engine::Transform* from;
        std::uint64_t fromPosition[2];
        const Pattern* pattern;
        ActionType type;
        bool occlude;
        bool targetOnly;
        std::unique_ptr<ShowActionableArea> area;
    };
    void AreaOf(UnitEntity& unit, const Ability& ability, Reach& out) const;
    // The area's cells and units in the order this side walks them.
    void InOwnOrder(Reach& area) const;
    void SplashAt(Cell& cell, const AreaOfEffectModifier& aoe, ActionType type, Reach& out) const;
    void Reached(engine::Transform& from, const Pattern& pattern, ActionType type, bool occlude,
                 bool targetOnly, Reach& out) const;
    const ShowActionableArea& Kept(engine::Transform& from, const Pattern& pattern, ActionType type,
                                   bool occlude, bool targetOnly) const;
    void ForgetAreasIfTheBoardChanged() const;
    Cell* CellUnder(const UnitEntity& unit) const;
    bool ThroughFoe(const PierceModifier& pierce, const UnitEntity& target) const;
    void FindUnitsInDanger(bool& inWarningCell, std::vector<UnitEntity*>& danger) const;
    void ShuffledUnitsInto(CheckType checkType, const std::vector<UnitEntity*>* unitsInDanger,
                           std::vector<UnitEntity*>& units);

    int Draw(int maxExclusive);
    template <class T>
    void Shuffle(std::vector<T>& items);
    bool IsSupport(const UnitEntity& unit) const;
    UnitTeam Foe() const { return team_ == UnitTeam::Purple ? UnitTeam::Yellow : UnitTeam::Purple; }
    // The unit the moves head for: the foe's King.
    UnitEntity* FoeKing() const;
    bool Acted(const UnitEntity& unit) const;

    std::vector<engine::Ref<UnitEntity>> myUnits_;
    std::vector<engine::Ref<UnitEntity>> supportUnits_;
    std::vector<Cell*> cellsBeingMovedTo_;
    std::vector<engine::Ref<UnitEntity>> unitEntitiesWhoActed_;
    GameBoard* gameBoard_ = nullptr;
    StateManager* match_ = nullptr;
    int aggressiveVariance_ = kAggressiveVariance;
    int defensiveVariance_ = kDefensiveVariance;
    int assistiveVariance_ = kAssistiveVariance;
    UnitTeam team_ = UnitTeam::Purple;
    engine::Random* stream_ = nullptr;
    mutable ThreatMap map_;
    // Scratch lists, kept so that a play allocates nothing once they have grown.
    mutable std::vector<UnitEntity*> all_;
    std::vector<UnitEntity*> danger_;
    std::vector<UnitEntity*> shuffled_;
    std::vector<AbilityEntity*> abilities_;
    std::vector<UnitEntity*> mine_;
    std::vector<Cell*> cellCandidates_;
    std::vector<UnitEntity*> unitCandidates_;
    mutable std::vector<KeptArea> kept_;
    mutable std::vector<std::uint64_t> keptBoard_;
    mutable std::vector<std::uint64_t> board_;
};

}  // namespace game
