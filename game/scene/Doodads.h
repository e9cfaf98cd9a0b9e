#pragma once

#include "engine/core/Runtime.h"

namespace game {

class GameBoard;

// Scenery around the board of a match. Everything lies beyond the outer
// cells, inside the match camera's view, so it never covers a cell.

inline constexpr const char* DoodadsName = "Doodads";

// Two clickable pieces under "Doodads": a lantern and a tree, each an
// AnimateDoodad on its own layer with a little sway, an effect and the
// board's click.
void BuildDoodads(engine::Runtime& runtime, GameBoard& board);

// A strip of water along the board's first column whose ripples drift by
// (ScrollTexture on its material).
engine::SceneObject& BuildWaterStrip(engine::Runtime& runtime);

}  // namespace game
