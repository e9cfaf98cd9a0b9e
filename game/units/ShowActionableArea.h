#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "engine/physics/Ray.h"
#include "game/units/ContentTypes.h"

namespace game {

class Cell;
class GameBoard;
class UnitEntity;

// A pattern coordinate (column, row) or an offset (along +z, along +x) in cells.
struct RowElement {
    int FirstItem = 0;
    int SecondItem = 0;

    bool operator==(const RowElement&) const = default;
};

// Lays a 15 × 9 pattern onto the board around a start transform. One routine
// answers both what to highlight when the player selects an ability and which
// cells and units the pattern reaches, so input, the ability panel, area hits
// and the CPU all judge the board by the same blocking rules.
//
// Not copyable or movable: a pending delayed re-show refers to this instance.
class ShowActionableArea {
  public:
    ShowActionableArea(GameBoard& board, engine::Transform& startTransform,
                       const Pattern& actionableArea, ActionType actionType, bool occludeArea,
                       bool targetOnly, UnitTeam team, const Pattern* areaOfEffectPreview,
                       bool ignoreTarget);
    ~ShowActionableArea();
    ShowActionableArea(const ShowActionableArea&) = delete;
    ShowActionableArea& operator=(const ShowActionableArea&) = delete;

    // show highlights the cells; otherwise AffectedCells and AffectedUnits are
    // filled. accumulatedAverage keeps what earlier calls found. onCooldown
    // blocks (and so fades) every cell.
    void GetWorldCoordinates(bool show, bool accumulatedAverage, bool onCooldown);

    // Offsets of the marked squares, row by row; a marked centre is left out
    // only for Move.
    std::vector<RowElement> GetDirectionsToCells(const Pattern& area) const;

    // The cell an offset from the start transform lands on, or null (off the
    // board, a corner, a fallen stone, a set-up stone).
    Cell* CellAtOffset(RowElement offset) const;

    void SetActiveCell(Cell& cell, bool faded);
    void SetCellColor(engine::Color actionColor, Cell& cell, bool faded, bool aoe);
    engine::Color LevelOfFade(engine::Color rgba, bool faded) const;
    // Whether t is the owner's own cell, which the preview leaves out.
    bool AoeSelf(const engine::Transform& t) const;

    // Runs GetWorldCoordinates one tick later from a routine on the board.
    void DelayedShow(bool show, bool accumulatedAverage, bool onCooldown);

    engine::Transform& StartTransform() const { return *startTransform_; }
    const std::vector<UnitEntity*>& AffectedUnits() const { return affectedUnits_; }
    const std::vector<Cell*>& AffectedCells() const { return affectedCells_; }
    UnitEntity* MyUnitEntity() const { return myUnitEntity_.Get(); }
    RowElement CenterCell() const { return centerCell_; }
    game::ActionType GetActionType() const { return actionType_; }
    bool DelayedRunning() const { return delayedRunning_; }

  private:
    // Every square of a pattern at most: room for the offsets without a list.
    using Directions = std::array<RowElement, static_cast<std::size_t>(Pattern::kRows) *
                                                  static_cast<std::size_t>(Pattern::kColumns)>;
    std::size_t DirectionsToCells(const Pattern& area, Directions& out) const;

    static engine::Routine DelayedShowRoutine(std::weak_ptr<ShowActionableArea*> alive, bool show,
                                              bool accumulatedAverage, bool onCooldown);

    static engine::Vec3 TargetPoint(engine::Vec3 origin, RowElement offset);
    Cell* CellAtPoint(engine::Vec3 point) const;
    void ResetCells();
    bool Blocked(const std::vector<engine::RaycastHit>& hits, engine::Vec3 target,
                 const UnitEntity* u, bool onCooldown) const;
    // A unit of the owner's side that is moving away does not hold its cell.
    bool MovingFriend(const UnitEntity& unit) const;
    bool FriendOrFoeFade(const UnitEntity* u) const;

    GameBoard& board_;
    engine::Transform* startTransform_;
    Pattern actionableArea_;
    RowElement centerCell_;
    ActionType actionType_;
    bool occludeArea_;
    bool targetOnly_;
    UnitTeam team_;
    std::optional<Pattern> areaOfEffectPreview_;
    bool ignoreTarget_;
    engine::Ref<UnitEntity> myUnitEntity_;
    std::vector<UnitEntity*> affectedUnits_;
    std::vector<Cell*> affectedCells_;
    bool delayedRunning_ = false;
    // Kept between queries, so a repeated one allocates nothing.
    std::vector<engine::RaycastHit> hits_;
    mutable std::vector<engine::Collider*> touching_;
    // Expires with this instance so a pending re-show never touches it after.
    std::shared_ptr<ShowActionableArea*> alive_;
};

}  // namespace game
