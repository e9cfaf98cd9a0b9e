#include "game/turn/BoardFraming.h"

#include <algorithm>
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

Reach ReachOf(const BoardPoints& board, engine::Vec3 position, const engine::Quat& rotation) {
    const engine::Vec3 right = rotation.Right();
    const engine::Vec3 up = rotation.Up();
    Reach reach{1e30f, -1e30f, 1e30f, -1e30f};
    for (const engine::Vec3& corner : board) {
        const engine::Vec3 d = corner - position;
        const float r = engine::Vec3::Dot(d, right);
        const float u = engine::Vec3::Dot(d, up);
        reach.right0 = std::min(reach.right0, r);
        reach.right1 = std::max(reach.right1, r);
        reach.up0 = std::min(reach.up0, u);
        reach.up1 = std::max(reach.up1, u);
    }
    return reach;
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

BoardPoints BoardRim(const BoardPoints& outline) {
    BoardPoints rim;
    for (const engine::Vec3& p : outline) {
        bool least = true;
        bool greatest = true;
        for (const engine::Vec3& q : outline) {
            if (q.z == p.z) {
                least = least && !(q.x < p.x);
                greatest = greatest && !(q.x > p.x);
            }
        }
        if (least || greatest) {
            rim.push_back(p);
        }
    }
    return rim;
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
    static const BoardPoints kCells = BoardRim(BoardOutline(false));
    const engine::Quat rotation = engine::Quat::Euler(angles);
    const Reach reach = ReachOf(kCells, position, rotation);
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
