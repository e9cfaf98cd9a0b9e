#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/math/Vec3.h"
#include "game/units/ContentTypes.h"

namespace engine {
class Collider;
}

namespace game {

class Cell;
class GameBoard;
class UnitEntity;

// What a pattern reaches from a point: the cells in the order the pattern
// lists its squares, and the units standing on them in the same order. No
// area can list more cells than its pattern has squares.
struct Reach {
    static constexpr std::size_t kMax =
        static_cast<std::size_t>(Pattern::kRows) * static_cast<std::size_t>(Pattern::kColumns);

    std::span<Cell* const> Cells() const { return {cells.data(), cellCount}; }
    std::span<UnitEntity* const> Units() const { return {units.data(), unitCount}; }
    // Copies an area's lists (each at most kMax long).
    void Assign(const std::vector<Cell*>& fromCells, const std::vector<UnitEntity*>& fromUnits);

    std::array<Cell*, kMax> cells;
    std::array<UnitEntity*, kMax> units;
    std::size_t cellCount = 0;
    std::size_t unitCount = 0;
};

// The board as the CPU reads it while a side plans: which of the 7 × 7
// places (index row × 7 + column) hold a cell, a unit or a set-up stone.
// What an actionable area would find by casting rays through the colliders
// follows from these bits and from which places a straight line between two
// places passes, worked out once for the whole lattice. Read refuses a board
// that is not that plain lattice (a unit between cells, a stray collider, a
// turned or scaled cell); the caller then asks the physics as before.
class ThreatMap {
  public:
    static constexpr int kSide = 7;
    static constexpr int kPlaces = kSide * kSide;

    // Squares of a pattern as offsets (rows along x, columns along z), in the
    // order an actionable area walks them.
    struct Offset {
        std::int8_t rows;
        std::int8_t columns;
    };

    // Reads the board's colliders; false (and not Ready) when the board is
    // not the plain lattice.
    bool Read(const GameBoard& board);
    void Forget() { ready_ = false; }
    bool Ready() const { return ready_; }

    // The place whose centre p stands on, or -1.
    int PlaceAt(engine::Vec3 p) const;
    // The offsets of a pattern's squares; the centre is left out for a Move,
    // as an actionable area leaves it out. Kept per pattern while its squares
    // stay as they were.
    std::span<const Offset> OffsetsOf(const Pattern& pattern, bool move);

    // What an actionable area from `from` with this pattern and these rules
    // finds, as built for the CPU (no owner, no team, nothing shown).
    void ReachFrom(int from, std::span<const Offset> offsets, ActionType type, bool occlude,
                   bool targetOnly, Reach& out) const;

    // The places of the units whose spheres a ray from one place to another
    // enters (the unit at its end included, the one at its start not), as bits.
    std::uint64_t UnitsOnLine(int from, int to) const;

    Cell* CellAt(int place) const { return cells_[static_cast<std::size_t>(place)]; }
    UnitEntity* UnitAt(int place) const { return units_[static_cast<std::size_t>(place)]; }
    bool StoneAt(int place) const { return (stoneBits_ >> place & 1u) != 0; }

  private:
    struct KeptOffsets {
        const Pattern* pattern;
        Pattern squares;
        bool move;
        std::vector<Offset> offsets;
    };
    bool ReadColliders(const GameBoard& board);

    bool ready_ = false;
    std::array<engine::Vec3, kPlaces> centres_{};
    std::array<Cell*, kPlaces> cells_{};
    std::array<UnitEntity*, kPlaces> units_{};
    std::array<const engine::Collider*, kPlaces> cellColliders_{};
    std::uint64_t cellBits_ = 0;
    std::uint64_t unitBits_ = 0;
    std::uint64_t stoneBits_ = 0;
    std::vector<engine::Collider*> found_;
    std::vector<KeptOffsets> offsets_;
};

}  // namespace game
