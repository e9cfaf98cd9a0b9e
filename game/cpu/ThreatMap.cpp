#include "game/cpu/ThreatMap.h"

#include <bit>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {

constexpr int kSide = ThreatMap::kSide;
constexpr int kPlaces = ThreatMap::kPlaces;

// How far a centre may stray from its place and still count as standing on
// it. The closest call on the lattice (a line passing a unit's sphere or a
// stone's corner) keeps about 0.01 clear, so strays this small leave every
// answer as exact geometry gives it.
constexpr float kTolerance = 1e-3f;
constexpr float kUnitRadius = 0.5f;
constexpr float kStoneHalf = 0.5f;

// In places: a unit's sphere and a stone's half width are both 0.5 / 1.4 =
// 5 / 14 of the pitch, so every test below is exact in integers.
constexpr int kNum = 5;
constexpr int kDen = 14;
constexpr float kRatioError = GameBoard::CellPitch * kNum - kDen * kUnitRadius;
static_assert(kRatioError < 1e-5f && kRatioError > -1e-5f, "the lines assume 0.5 on a 1.4 pitch");
static_assert(kStoneHalf == kUnitRadius);

// Whether the ray from a place to the place d (rows, columns) away enters
// the sphere of a unit at q, before or at d (its own unit included). Rays
// never start inside a unit's sphere of another place.
constexpr bool EntersSphere(int dr, int dc, int qr, int qc) {
    if (qr == 0 && qc == 0) {
        return false;
    }
    const int n = dr * dr + dc * dc;
    const int along = qr * dr + qc * dc;
    const int across = dr * qc - dc * qr;
    // Ahead of the start, not past the end (only the end's own sphere is
    // entered from behind its centre), and nearer the line than the radius.
    return along > 0 && along <= n && kDen * kDen * across * across < kNum * kNum * n;
}

// Fractions with a positive denominator.
struct Fraction {
    int num;
    int den;
};
constexpr bool AtMost(Fraction a, Fraction b) {
    return a.num * b.den <= b.num * a.den;
}

// Whether the segment from a place to the place d away crosses the square
// of a stone at q (the slab test over rows and columns, in fourteenths).
constexpr bool CrossesStone(int dr, int dc, int qr, int qc) {
    if (qr == 0 && qc == 0) {
        return false;
    }
    Fraction enter{0, 1};
    Fraction exit{1, 1};
    const int d[2] = {dr, dc};
    const int q[2] = {qr, qc};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (q[k] != 0) {
                return false;
            }
            continue;
        }
        const int sign = d[k] > 0 ? 1 : -1;
        const Fraction nearSide{sign * (kDen * q[k]) - kNum, kDen * d[k] * sign};
        const Fraction farSide{sign * (kDen * q[k]) + kNum, kDen * d[k] * sign};
        if (AtMost(enter, nearSide)) {
            enter = nearSide;
        }
        if (AtMost(farSide, exit)) {
            exit = farSide;
        }
    }
    return AtMost(enter, exit);
}

// For each start and end place, which places a ray between them meets: the
// units' spheres it enters and the stones' squares it crosses.
struct Lines {
    std::uint64_t spheres[kPlaces][kPlaces];
    std::uint64_t stones[kPlaces][kPlaces];
};

constexpr Lines MakeLines() {
    Lines lines{};
    for (int from = 0; from < kPlaces; ++from) {
        const int r0 = from / kSide;
        const int c0 = from % kSide;
        for (int to = 0; to < kPlaces; ++to) {
            const int dr = to / kSide - r0;
            const int dc = to % kSide - c0;
            std::uint64_t spheres = 0;
            std::uint64_t stones = 0;
            if (dr != 0 || dc != 0) {
                for (int at = 0; at < kPlaces; ++at) {
                    const int qr = at / kSide - r0;
                    const int qc = at % kSide - c0;
                    if (EntersSphere(dr, dc, qr, qc)) {
                        spheres |= std::uint64_t{1} << at;
                    }
                    if (CrossesStone(dr, dc, qr, qc)) {
                        stones |= std::uint64_t{1} << at;
                    }
                }
            }
            lines.spheres[from][to] = spheres;
            lines.stones[from][to] = stones;
        }
    }
    return lines;
}

constexpr Lines kLines = MakeLines();

// A straight line meets the places after its start, up to its end.
static_assert(kLines.spheres[0][6] == 0b1111110u);
static_assert(kLines.stones[0][6] == 0b1111110u);
// A knight's step passes close by, but clear of, the two places beside it.
static_assert(kLines.spheres[0][kSide + 2] == std::uint64_t{1} << (kSide + 2));

// None, one or more (2) of the places in either set of bits.
int NoneOneOrMore(std::uint64_t a, std::uint64_t b) {
    const auto single = [](std::uint64_t x) { return x != 0 && (x & (x - 1)) == 0; };
    if (a == 0 && b == 0) {
        return 0;
    }
    return (a == 0 && single(b)) || (b == 0 && single(a)) ? 1 : 2;
}

bool Near(float a, float b) {
    return std::fabs(a - b) <= kTolerance;
}

bool Near(engine::Vec3 a, engine::Vec3 b) {
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
}

// A cell's box, neither turned nor stretched, flat around the height rays
// travel at.
bool PlainBox(const engine::Collider& collider) {
    const auto* box = dynamic_cast<const engine::BoxCollider*>(&collider);
    if (box == nullptr) {
        return false;
    }
    const engine::Vec3 half = box->WorldHalfExtents();
    const engine::Quat q = box->GetTransform().Rotation();
    constexpr float kTurn = 1e-4f;
    return Near(half.x, kStoneHalf) && Near(half.z, kStoneHalf) && half.y >= 10.0f * kTolerance &&
           half.y <= kStoneHalf && std::fabs(q.x) <= kTurn && std::fabs(q.y) <= kTurn &&
           std::fabs(q.z) <= kTurn;
}

}  // namespace

void Reach::Assign(const std::vector<Cell*>& fromCells, const std::vector<UnitEntity*>& fromUnits) {
    cellCount = std::min(fromCells.size(), kMax);
    unitCount = std::min(fromUnits.size(), kMax);
    std::copy_n(fromCells.begin(), cellCount, cells.begin());
    std::copy_n(fromUnits.begin(), unitCount, units.begin());
}

int ThreatMap::PlaceAt(engine::Vec3 p) const {
    // The nearest place, checked against where that place really is.
    constexpr float kPerPitch = 1.0f / GameBoard::CellPitch;
    const engine::Vec3 base = centres_[0];
    const float r = (p.x - base.x) * kPerPitch + 0.5f;
    const float c = (p.z - base.z) * kPerPitch + 0.5f;
    constexpr auto kEnd = static_cast<float>(kSide);
    if (!(r >= 0.0f && r < kEnd && c >= 0.0f && c < kEnd)) {
        return -1;
    }
    const int place = static_cast<int>(r) * kSide + static_cast<int>(c);
    return Near(p, centres_[static_cast<std::size_t>(place)]) ? place : -1;
}

bool ThreatMap::Read(const GameBoard& board) {
    ready_ = ReadColliders(board);
    return ready_;
}

bool ThreatMap::ReadColliders(const GameBoard& board) {
    for (int place = 0; place < kPlaces; ++place) {
        const Cell* cell = board.CellAt(place);
        if (cell == nullptr) {
            return false;
        }
        const auto i = static_cast<std::size_t>(place);
        centres_[i] = cell->GetTransform().Position();
        cellColliders_[i] = cell->CellCollider();
        const engine::Vec3 expected =
            centres_[0] + engine::Vec3{static_cast<float>(place / kSide) * GameBoard::CellPitch,
                                       0.0f,
                                       static_cast<float>(place % kSide) * GameBoard::CellPitch};
        if (!Near(centres_[i], expected)) {
            return false;
        }
    }
    cells_.fill(nullptr);
    units_.fill(nullptr);
    cellBits_ = 0;
    unitBits_ = 0;
    stoneBits_ = 0;

    // Every collider the areas' queries could meet, wherever it is.
    constexpr float kEverywhere = 1e4f;
    board.GetRuntime().Physics().OverlapSphere(
        centres_[kPlaces / 2], kEverywhere,
        GameBoard::CellLayerMask | GameBoard::UnitLayerMask | GameBoard::BlockerLayerMask, found_);
    for (const engine::Collider* collider : found_) {
        const int place = PlaceAt(collider->WorldCenter());
        if (place < 0) {
            return false;
        }
        const std::uint64_t bit = std::uint64_t{1} << place;
        const auto i = static_cast<std::size_t>(place);
        const int layer = collider->Object().Layer();
        if (layer == GameBoard::UnitLayer) {
            const auto* sphere = dynamic_cast<const engine::SphereCollider*>(collider);
            UnitEntity* unit = collider->Object().GetComponentInParent<UnitEntity>();
            if (sphere == nullptr || !Near(sphere->WorldRadius(), kUnitRadius) ||
                (unitBits_ & bit) != 0 || unit == nullptr) {
                return false;
            }
            unitBits_ |= bit;
            units_[i] = unit;
            continue;
        }
        // A cell, or the stone set up on it: its own box either way.
        if (collider != cellColliders_[i] || !PlainBox(*collider)) {
            return false;
        }
        if (layer == GameBoard::CellLayer) {
            Cell* cell = collider->Object().GetComponentInParent<Cell>();
            if (cell == nullptr) {
                return false;
            }
            cellBits_ |= bit;
            cells_[i] = cell;
        } else {
            stoneBits_ |= bit;
        }
    }
    return true;
}

std::span<const ThreatMap::Offset> ThreatMap::OffsetsOf(const Pattern& pattern, bool move) {
    KeptOffsets* kept = nullptr;
    for (KeptOffsets& k : offsets_) {
        if (k.pattern == &pattern && k.move == move) {
            if (k.squares.squares == pattern.squares) {
                return k.offsets;
            }
            kept = &k;
            break;
        }
    }
    if (kept == nullptr) {
        kept = &offsets_.emplace_back(KeptOffsets{&pattern, {}, move, {}});
    }
    kept->squares = pattern;
    kept->offsets.clear();
    for (int i = 0; i < Pattern::kRows; ++i) {
        for (int j = 0; j < Pattern::kColumns; ++j) {
            if (!pattern.At(i, j) ||
                (move && i == Pattern::kCenterRow && j == Pattern::kCenterColumn)) {
                continue;
            }
            kept->offsets.push_back(Offset{static_cast<std::int8_t>(Pattern::kCenterRow - i),
                                           static_cast<std::int8_t>(Pattern::kCenterColumn - j)});
        }
    }
    return kept->offsets;
}

std::uint64_t ThreatMap::UnitsOnLine(int from, int to) const {
    return unitBits_ & kLines.spheres[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
}

void ThreatMap::ReachFrom(int from, std::span<const Offset> offsets, ActionType type, bool occlude,
                          bool targetOnly, Reach& out) const {
    out.cellCount = 0;
    out.unitCount = 0;
    const int r0 = from / kSide;
    const int c0 = from % kSide;
    const auto f = static_cast<std::size_t>(from);
    for (const Offset& offset : offsets) {
        const int r = r0 + offset.rows;
        const int c = c0 + offset.columns;
        if (r < 0 || r >= kSide || c < 0 || c >= kSide) {
            continue;
        }
        const int to = r * kSide + c;
        if ((cellBits_ >> to & 1u) == 0) {
            continue;
        }
        const auto t = static_cast<std::size_t>(to);
        UnitEntity* u = units_[t];
        // A ray of no length meets nothing.
        const std::uint64_t stones = stoneBits_ & kLines.stones[f][t];
        const int hits = NoneOneOrMore(unitBits_ & kLines.spheres[f][t], stones);
        const bool stoneHits = stones != 0;
        // Anything else is blocked, as an actionable area has it.
        bool blocked = true;
        switch (type) {
            case ActionType::Attack:
            case ActionType::Assist:
            case ActionType::CrowdControl:
            case ActionType::None:
                // With a unit on the target the ray's one hit is that unit.
                blocked = stoneHits || (occlude && hits > 1) ||
                          (occlude && hits == 1 && u == nullptr) || (targetOnly && u == nullptr);
                break;
            case ActionType::Move:
            case ActionType::LightMove:
                // Without occlusion only the target itself must be free.
                blocked = occlude ? hits > 0 : u != nullptr;
                break;
        }
        if (blocked) {
            continue;
        }
        if (u != nullptr) {
            out.units[out.unitCount++] = u;
        }
        out.cells[out.cellCount++] = cells_[t];
    }
}

}  // namespace game
