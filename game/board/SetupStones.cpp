/*
 * Puts set-up stones on randomly chosen cells and marks those cells as blocked. The layout draws
 * indices from the caller's set and hands each cell it finds to DropStone, which changes the cell
 * at once and leaves the landing hook and click to a delayed call. HasSetupStone reads the layer
 * that DropStone set.
 */
#include "game/board/SetupStones.h"

#include <iterator>

#include "game/board/Cell.h"
#include "game/board/GameBoard.h"

namespace game {

int CreateRandomStoneLayout(GameBoard& board, std::set<int>& stoneableCells,
                            const StoneLanded& landed) {
    engine::Random& rng = board.GetRuntime().Rng();
    const int size = static_cast<int>(stoneableCells.size());
    // Range leaves out its upper end, hence the + 1: 10 cells give Range(2, 6), so 2 to 5 stones,
    // and a single cell gives none.
    const int count = rng.Range(size / 4, size / 2 + 1);
    int dropped = 0;
    for (int i = 0; i < count && !stoneableCells.empty(); ++i) {
        auto it = stoneableCells.begin();
        std::advance(it, rng.Range(0, static_cast<int>(stoneableCells.size())));
        if (Cell* cell = board.CellAt(*it)) {
            DropStone(board, *cell, landed);
            ++dropped;
        }
        // Erased even when the board has no such cell, so no index is drawn twice; that draw uses
        // up a pass but is not counted.
        stoneableCells.erase(it);
    }
    return dropped;
}

void DropStone(GameBoard& board, Cell& cell, const StoneLanded& landed) {
    if (engine::SceneObject* stone = cell.FallingStone()) {
        stone->SetActive(true);
    }
    if (engine::SceneObject* highlight = cell.ActiveCell()) {
        highlight->SetActive(false);
    }
    // Takes effect now, so the cell counts as stoned before the stone lands.
    cell.Object().SetLayer(GameBoard::BlockerLayer);
    // The cell may be gone by then (board cleared), so hold it weakly. The
    // impact's click is the board's; the dust is whoever set the hook.
    board.CallLater(kSetupStoneLandDelay,
                    [ref = cell.SelfRef<Cell>(), boardRef = board.SelfRef<GameBoard>(), landed] {
                        Cell* target = ref.Get();
                        if (target == nullptr) {
                            return;
                        }
                        if (landed) {
                            landed(*target);
                        }
                        if (GameBoard* owner = boardRef.Get()) {
                            owner->PlayButtonClickedSound2();
                        }
                    });
}

bool HasSetupStone(const Cell& cell) {
    return cell.Object().Layer() == GameBoard::BlockerLayer;
}

}  // namespace game
