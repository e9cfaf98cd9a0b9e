#pragma once

#include <vector>

#include "engine/math/Vec3.h"

namespace game {

// What the board fills: the top and bottom corners of every cell in play
// (the four corner cells are out of play) and, with what stands on it,
// the height a stone or a unit's marker reaches above each cell's centre.
using BoardPoints = std::vector<engine::Vec3>;
BoardPoints BoardOutline(bool withWhatStands);

// The points of the outline that can lie farthest along a direction whose x
// and z parts have these signs (a zero counts either way): those no other
// point passes on both x and z. Each rounded step of a dot product grows with
// its own coordinate alone, so the greatest dot product over these is exactly
// that over the whole outline, rounding included; the least is the greatest
// of the opposite front.
BoardPoints BoardFront(const BoardPoints& outline, bool positiveX, bool positiveZ);

// An orthographic view: where the camera sits, how it is turned and half the
// view height.
struct CameraView {
    engine::Vec3 position;
    engine::Vec3 angles;
    float size = 0.0f;
};

// World units left between the board and the window's edges in the overview.
inline constexpr float kOverviewMargin = 0.25f;

// The smallest size at least minSize that shows the whole board with the margin
// around it, looking from position at these angles, at this aspect (width
// over height). The view stays centred on position.
float FramingSize(const BoardPoints& board, engine::Vec3 position, engine::Vec3 angles,
                  float aspect, float margin, float minSize);

// The position moved across the view, never along it, so that a view of
// this size does not show past the board's cells on either screen axis; on
// an axis where the view is wider than the board, the board is centred.
engine::Vec3 KeepInside(engine::Vec3 position, engine::Vec3 angles, float size, float aspect);

// The overview of a match from the Yellow or the Purple side.
CameraView OverviewView(bool purpleView, float aspect);
// The first, straight-down view a match opens with.
CameraView OpeningView(float aspect);

}  // namespace game
