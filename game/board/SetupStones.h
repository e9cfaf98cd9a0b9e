#pragma once

#include <functional>
#include <set>

namespace game {

class Cell;
class GameBoard;

// Called once a set-up stone has landed (0.66 s after it was dropped), for the
// dust effect and the click sound.
using StoneLanded = std::function<void(Cell&)>;

inline constexpr double kSetupStoneLandDelay = 0.66;

// Drops set-up stones on a random quarter to half (both floored) of the given
// cell indices, drawn with the runtime's general generator. The set is
// consumed: every stoned index leaves it. Answers the number of stones.
int CreateRandomStoneLayout(GameBoard& board, std::set<int>& stoneableCells,
                            const StoneLanded& landed = {});

// One set-up stone: shows the stone, hides the highlight and moves the cell to
// the blocker layer so it is never actionable again.
void DropStone(GameBoard& board, Cell& cell, const StoneLanded& landed = {});

bool HasSetupStone(const Cell& cell);

}  // namespace game
