#include "game/turn/BoardFraming.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/math/Quat.h"
#include "game/board/GameBoard.h"

namespace game {

namespace {

// The authored overview and opening: kept as the least size, so a wide
// window looks as it always did and only narrower ones draw back.
constexpr float kOverviewSize = 4.33f;
constexpr engine::Vec3 kOverviewPosition{0.0f, 0.25f, 0.0f};
constexpr engine::Vec3 kYellowOverviewAngles{45.0f, 45.0f, 0.0f};
constexpr engine::Vec3 kPurpleOverviewAngles{45.0f, 225.0f, 0.0f};
constexpr float kOpeningSize = 5.0f;
constexpr engine::Vec3 kOpeningPosition{0.0f, 10.0f, 0.0f};
constexpr engine::Vec3 kOpeningAngles{90.0f, 0.0f, 0.0f};

// Cells are boxes one unit wide and 0.2 high standing on the ground; a stone
// or a King's marker reaches about 1.5 above a cell's top face.
constexpr float kCellHalf = 0.5f;
constexpr float kCellBottom = 0.0f;
constexpr float kCellTop = 0.2f;
constexpr float kTallest = kCellTop + 1.5f;

// The board's reach along the view's right and up axes, relative to position.
struct Reach {
    float right0 = 0.0f;
    float right1 = 0.0f;
    float up0 = 0.0f;
    float up1 = 0.0f;
};

void Stretch(const BoardPoints& board, engine::Vec3 position, engine::Vec3 axis, float& least,
             float& greatest) {
    for (const engine::Vec3& corner : board) {
        const float d = engine::Vec3::Dot(corner - position, axis);
        least = std::min(least, d);
        greatest = std::max(greatest, d);
    }
}

Reach ReachOf(const BoardPoints& board, engine::Vec3 position, const engine::Quat& rotation) {
    Reach reach{1e30f, -1e30f, 1e30f, -1e30f};
    Stretch(board, position, rotation.Right(), reach.right0, reach.right1);
    Stretch(board, position, rotation.Up(), reach.up0, reach.up1);
    return reach;
}

// The cells' fronts, by the signs of a direction's x and z parts.
struct Fronts {
    std::array<BoardPoints, 4> sides;
    Fronts() {
        const BoardPoints cells = BoardOutline(false);
        for (int i = 0; i < 4; ++i) {
            sides[static_cast<std::size_t>(i)] = BoardFront(cells, (i & 2) != 0, (i & 1) != 0);
        }
    }
    const BoardPoints& Toward(engine::Vec3 axis, bool farthest) const {
        const bool x = (axis.x >= 0.0f) == farthest;
        const bool z = (axis.z >= 0.0f) == farthest;
        return sides[(x ? 2u : 0u) + (z ? 1u : 0u)];
    }
};

float Least(const BoardPoints& board, engine::Vec3 position, engine::Vec3 axis) {
    float least = 1e30f;
    for (const engine::Vec3& corner : board) {
        least = std::min(least, engine::Vec3::Dot(corner - position, axis));
    }
    return least;
}

float Greatest(const BoardPoints& board, engine::Vec3 position, engine::Vec3 axis) {
    float greatest = -1e30f;
    for (const engine::Vec3& corner : board) {
        greatest = std::max(greatest, engine::Vec3::Dot(corner - position, axis));
    }
    return greatest;
}

// The same over the cells alone, from the fronts: the least along an axis
// from the front away from it, the greatest from the one toward it.
Reach CellReachOf(const Fronts& fronts, engine::Vec3 position, const engine::Quat& rotation) {
    const engine::Vec3 right = rotation.Right();
    const engine::Vec3 up = rotation.Up();
    return {Least(fronts.Toward(right, false), position, right),
            Greatest(fronts.Toward(right, true), position, right),
            Least(fronts.Toward(up, false), position, up),
            Greatest(fronts.Toward(up, true), position, up)};
}

// How far to move the view's centre along one axis so a half extent of
// `half` stays inside [lo, hi] (the board relative to the centre).
float Shift(float lo, float hi, float half) {
    if (hi - lo <= 2.0f * half) {
        return (lo + hi) * 0.5f;
    }
    if (lo > -half) {
        return lo + half;
    }
    if (hi < half) {
        return hi - half;
    }
    return 0.0f;
}

float SafeAspect(float aspect) {
    return std::isfinite(aspect) && aspect > 0.0f ? aspect : 16.0f / 9.0f;
}

}  // namespace

BoardPoints BoardOutline(bool withWhatStands) {
    BoardPoints points;
    // Eight corners and what stands on each cell: one allocation a call.
    points.reserve(static_cast<std::size_t>(GameBoard::Rows * GameBoard::Columns) * 9);
    const int last = GameBoard::Rows - 1;
    for (int row = 0; row < GameBoard::Rows; ++row) {
        for (int column = 0; column < GameBoard::Columns; ++column) {
            if ((row == 0 || row == last) && (column == 0 || column == last)) {
                continue;
            }
            // The grid is centred on its middle cell.
            const float x = static_cast<float>(row - GameBoard::Rows / 2) * GameBoard::CellPitch;
            const float z =
                static_cast<float>(column - GameBoard::Columns / 2) * GameBoard::CellPitch;
            for (const float dx : {-kCellHalf, kCellHalf}) {
                for (const float dz : {-kCellHalf, kCellHalf}) {
                    points.push_back({x + dx, kCellBottom, z + dz});
                    points.push_back({x + dx, kCellTop, z + dz});
                }
            }
            if (withWhatStands) {
                points.push_back({x, kTallest, z});
            }
        }
    }
    return points;
}

BoardPoints BoardFront(const BoardPoints& outline, bool positiveX, bool positiveZ) {
    const float sx = positiveX ? 1.0f : -1.0f;
    const float sz = positiveZ ? 1.0f : -1.0f;
    BoardPoints front;
    for (const engine::Vec3& p : outline) {
        const bool passed = std::any_of(outline.begin(), outline.end(), [&](const engine::Vec3& q) {
            return (q.x != p.x || q.z != p.z) && sx * q.x >= sx * p.x && sz * q.z >= sz * p.z;
        });
        if (!passed) {
            front.push_back(p);
        }
    }
    return front;
}

float FramingSize(const BoardPoints& board, engine::Vec3 position, engine::Vec3 angles,
                  float aspect, float margin, float minSize) {
    const Reach reach = ReachOf(board, position, engine::Quat::Euler(angles));
    const float halfWidth = std::max(-reach.right0, reach.right1) + margin;
    const float halfHeight = std::max(-reach.up0, reach.up1) + margin;
    return std::max({minSize, halfHeight, halfWidth / SafeAspect(aspect)});
}

engine::Vec3 KeepInside(engine::Vec3 position, engine::Vec3 angles, float size, float aspect) {
    // The cells' outline is the same on every call; the camera asks each tick.
    static const Fronts kCells;
    const engine::Quat rotation = engine::Quat::Euler(angles);
    const Reach reach = CellReachOf(kCells, position, rotation);
    const float dr = Shift(reach.right0, reach.right1, size * SafeAspect(aspect));
    const float du = Shift(reach.up0, reach.up1, size);
    return position + rotation.Right() * dr + rotation.Up() * du;
}

CameraView OverviewView(bool purpleView, float aspect) {
    const engine::Vec3 angles = purpleView ? kPurpleOverviewAngles : kYellowOverviewAngles;
    // Centred on the cells, then drawn back until what stands on them fits too.
    const engine::Vec3 position = KeepInside(kOverviewPosition, angles, 1e6f, aspect);
    return {
        position, angles,
        FramingSize(BoardOutline(true), position, angles, aspect, kOverviewMargin, kOverviewSize)};
}

CameraView OpeningView(float aspect) {
    return {kOpeningPosition, kOpeningAngles,
            FramingSize(BoardOutline(true), kOpeningPosition, kOpeningAngles, aspect,
                        kOverviewMargin, kOpeningSize)};
}

}  // namespace game
