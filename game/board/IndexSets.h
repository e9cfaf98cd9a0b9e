#pragma once

#include <set>

namespace game {

// The fixed sets of cell indices, built once on first use and never changed;
// callers that remove entries work on copies.
const std::set<int>& AllCells();        // every cell but the four corners (45)
const std::set<int>& SpawnableCells();  // rows 3 to 6 (26)
const std::set<int>& StoneableCells();  // all but Yellow's start and the cells before it (36)

constexpr int CellIndex(int row, int column) {
    return 7 * row + column;
}
constexpr bool IsCorner(int cell) {
    return cell == 0 || cell == 6 || cell == 42 || cell == 48;
}

}  // namespace game
