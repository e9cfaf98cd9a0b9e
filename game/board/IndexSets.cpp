/*
 * Builds the three shared index sets from inclusive ranges, each in a function-local static that
 * the first call fills and later calls return by reference.
 */
#include "game/board/IndexSets.h"

namespace game {

namespace {
// Both ends are included, so Range({}, 1, 5) holds five cells.
std::set<int> Range(std::set<int> base, int from, int to) {
    for (int k = from; k <= to; ++k) {
        base.insert(k);
    }
    return base;
}
}  // namespace

// Immutable once built, so sharing them is safe.
const std::set<int>& AllCells() {
    static const std::set<int> cells = Range(Range(Range({}, 1, 5), 7, 41), 43, 47);
    return cells;
}

const std::set<int>& SpawnableCells() {
    static const std::set<int> cells = Range(Range({}, 21, 41), 43, 47);
    return cells;
}

const std::set<int>& StoneableCells() {
    // Besides the corners, this leaves out columns 2 to 4 of rows 0 to 2: cells 2, 3, 4, 9, 10,
    // 11, 16, 17 and 18.
    static const std::set<int> cells =
        Range(Range({1, 5, 7, 8, 12, 13, 14, 15, 19, 20}, 21, 41), 43, 47);
    return cells;
}

}  // namespace game
