/*
 * Shrinks the board by striking its outer cells, in a warning pass that only shows markers and a
 * drop pass that lets stones fall. ShrinkMap picks the cells and DropStone starts a routine for
 * each; a landing hurts the unit there, disables the cell's collider and takes the cell off the
 * board's list. One instance serves a Runtime, and Initialize binds it to each new grid. Run keeps
 * the handles in running_ so that Initialize can stop them. Cells, stones, camera and board are
 * held as Refs and looked up again after each wait, as they may be destroyed meanwhile.
 */
#include "game/turn/DropStones.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/math/MathUtil.h"
#include "engine/physics/Collider.h"
#include "game/board/Cell.h"
#include "game/board/GameBoard.h"
#include "game/board/GridHooks.h"
#include "game/units/EffectsPlayer.h"
#include "game/units/Health.h"
#include "game/units/MathFunctions.h"
#include "game/units/UnitEntity.h"

namespace game {

namespace {
// The cells just inside the ring's corners, in the order they are struck.
constexpr int kInnerCorners[] = {8, 36, 40, 12};
}  // namespace

DropStones& DropStones::Of(engine::Runtime& runtime) {
    auto& services = runtime.Services();
    // Looking first keeps the hook below from being registered twice in one Runtime. The hook
    // captures a reference, so the service has to stay at its address.
    if (auto* stones = services.Find<DropStones>()) {
        return *stones;
    }
    DropStones& stones = services.Emplace<DropStones>();
    // Every later grid of this Runtime starts it afresh.
    GridHooks::Of(runtime).beforeGrid.push_back(
        [&stones](GameBoard& board) { stones.Initialize(board); });
    return stones;
}

void DropStones::Run(GameBoard& board, engine::Routine routine) {
    // Finished handles are dropped here, which keeps the list from growing over a match.
    std::erase_if(running_, [](const engine::RoutineHandle& h) { return !h.IsRunning(); });
    // The routine is started before push_back touches the list, so one that calls Run itself while
    // starting, as a falling stone's can, does not disturb the insertion.
    running_.push_back(board.StartRoutine(std::move(routine)));
}

void DropStones::Initialize(GameBoard& board) {
    // Stones and zooms of the last grid never reach the new one's state.
    for (engine::RoutineHandle& routine : running_) {
        routine.Stop();
    }
    running_.clear();
    // Set before the zoom below, which finds its camera through this board, and after the old
    // routines are stopped, so none of them sees the new board.
    gameBoard_ = board.SelfRef<GameBoard>();
    totalIterationsWarning_ = 0;
    totalIterationsDrop_ = 0;
    turnOfWarning_ = 0;
    if (const engine::Camera* camera = engine::FindMainCamera(board.GetRuntime())) {
        // With reset the target equals the current size, so this holds the view where it is for
        // Duration.
        ZoomInCamera(camera->OrthographicSize(), true);
    }
    warningDropped_ = false;
}

void DropStones::SetDustEffects(EffectsPlayer* dust) {
    // Null removes the effect, and later landings play no dust.
    dust_ = dust != nullptr ? dust->SelfRef<EffectsPlayer>() : engine::Ref<EffectsPlayer>{};
}

void DropStones::ShrinkMap(bool warning) {
    GameBoard* board = gameBoard_.Get();
    if (board == nullptr) {
        return;
    }
    // A reference, so the increment at the end reaches the right member. Each pass has its own
    // counter, which lets the warning and the drop run once each per board.
    int& iterations = warning ? totalIterationsWarning_ : totalIterationsDrop_;
    if (iterations > 0) {
        // A second ring would be walked over a list that has lost its shape,
        // striking scattered cells; the match only ever needs one.
        board->GetRuntime().Logger().Warning(std::string("ShrinkMap skipped: the ") +
                                             (warning ? "warning" : "drop") +
                                             " already ran on this board");
        return;
    }
    const int n = iterations;
    // The guard above leaves n at 0, so b, the row length, is 7 and c, the last index of the first
    // row, is 6.
    const int b = 7 - 2 * n;
    const int c = 6 - 2 * n;

    // The stones change the list only when they land, so the walk reads a
    // steady copy of it.
    const std::vector<Cell*> cells = board->Cells();
    const int count = static_cast<int>(cells.size());
    std::vector<Cell*> struck;
    int rowsSeen = 0;
    // On a list of 49 the first row is 0 to 6, the last 42 to 48, the first column adds 7, 14, 21,
    // 28 and 35, and the last column 13, 20, 27, 34 and 41: 24 cells. The four inner corners make
    // it 28. This counts positions in the list, not coordinates, so the list must still be in row
    // order.
    for (int i = 0; i < count; ++i) {
        const bool rowStart = i % b == 0;
        if (rowStart) {
            ++rowsSeen;
        }
        const bool firstRow = rowsSeen == 1;
        const bool lastRow = rowsSeen == b;
        const bool firstColumn = rowStart && i != 0 && i != c;
        const bool lastColumn = !rowStart && i != c && i != 0 && (i + 1) % b == 0;
        if (firstRow || lastRow || firstColumn || lastColumn) {
            struck.push_back(cells[static_cast<std::size_t>(i)]);
        }
    }
    for (int position : kInnerCorners) {
        // A shorter list than the board's has no such entry.
        if (position < count) {
            struck.push_back(cells[static_cast<std::size_t>(position)]);
        }
    }
    for (Cell* cell : struck) {
        if (cell != nullptr) {
            DropStone(*cell, warning);
        }
    }

    if (warning) {
        // Stays set until the first stone lands or a new grid starts.
        warningDropped_ = true;
    } else if (const engine::Camera* camera = engine::FindMainCamera(board->GetRuntime())) {
        ZoomInCamera(camera->OrthographicSize(), false);
    }
    ++iterations;
}

void DropStones::DropStone(Cell& cell, bool warning) {
    if (GameBoard* board = gameBoard_.Get()) {
        Run(*board, DropStoneRoutine(cell.SelfRef<Cell>(), warning));
    }
}

engine::Routine DropStones::DropStoneRoutine(engine::Ref<Cell> cellRef, bool warning) {
    Cell* cell = cellRef.Get();
    if (cell == nullptr) {
        co_return;
    }
    engine::SceneObject* stone = cell->FallingStone();
    // A stone already showing has been dropped, so the cell is neither marked nor struck again.
    if (stone == nullptr || stone->ActiveInHierarchy()) {
        co_return;
    }
    if (warning) {
        if (engine::SceneObject* marker = cell->StoneWarning()) {
            marker->SetActive(true);
        }
        co_return;
    }

    // Read before Fall lifts the stone; afterwards it would give the raised position, and the
    // stone would come to rest in the air.
    const engine::Vec3 rest = stone->GetTransform().LocalPosition();
    stone->SetActive(true);
    if (GameBoard* board = gameBoard_.Get()) {
        Run(*board, Fall(stone->SelfRef(), rest));
    }
    co_await engine::WaitSeconds{Duration};

    cell = cellRef.Get();
    GameBoard* board = gameBoard_.Get();
    if (cell == nullptr || board == nullptr) {
        co_return;
    }
    if (engine::SceneObject* landed = cell->FallingStone()) {
        // This wait and Fall keep separate clocks, so the stone is set down here in case Fall has
        // not made its last step.
        landed->GetTransform().SetLocalPosition(rest);
    }
    if (UnitEntity* unit = cell->MyUnit()) {
        if (Health* health = unit->UnitHealth()) {
            health->ReduceHealth(DropDamage, engine::Vec3::Zero(), false, nullptr, false);
        }
    }
    if (EffectsPlayer* dust = dust_.Get()) {
        dust->Play(cell->GetTransform(), false, false, true);
    }
    board->PlayButtonClickedSound2();
    if (engine::SceneObject* marker = cell->StoneWarning()) {
        marker->SetActive(false);
    }
    if (engine::BoxCollider* collider = cell->CellCollider()) {
        collider->SetEnabled(false);
    }
    std::vector<Cell*>& live = board->Cells();
    // Later cells move up one place, which is why ShrinkMap walks a copy and runs each pass only
    // once.
    live.erase(std::remove(live.begin(), live.end(), cell), live.end());
    warningDropped_ = false;
}

engine::Routine DropStones::Fall(engine::Ref<engine::SceneObject> stone, engine::Vec3 rest) {
    // Gathers speed as it comes down, and sits on its cell at the impact.
    const engine::Vec3 top = rest + engine::Vec3{0.0f, FallHeight, 0.0f};
    double elapsed = 0.0;
    while (true) {
        engine::SceneObject* object = stone.Get();
        if (object == nullptr) {
            co_return;
        }
        // Capped at 1, so a long last frame cannot push the stone below its resting place.
        const float x = static_cast<float>(std::min(1.0, elapsed / Duration));
        object->GetTransform().SetLocalPosition(engine::Vec3::Lerp(top, rest, Quadratic(x)));
        // Tested after placing the stone, so the last step puts it exactly at the end of the path.
        if (elapsed >= Duration) {
            co_return;
        }
        co_await engine::NextTick{};
        if (GameBoard* board = gameBoard_.Get()) {
            elapsed += board->GetRuntime().Time().DeltaTime();
        }
    }
}

void DropStones::ZoomInCamera(float camSize, bool reset) {
    GameBoard* board = gameBoard_.Get();
    engine::Camera* camera =
        board != nullptr ? engine::FindMainCamera(board->GetRuntime()) : nullptr;
    if (camera == nullptr) {
        return;
    }
    Run(*board, Zoom(camera->SelfRef<engine::Camera>(), camSize, reset));
}

engine::Routine DropStones::Zoom(engine::Ref<engine::Camera> camera, float camSize, bool reset) {
    // A drop takes one unit off the size, for example from 5 to 4, which brings the view closer.
    // Both ends are fixed at the start, so the sizes written on the way do not feed back into the
    // path.
    const float target = reset ? camSize : camSize - 1.0f;
    float t = 0.0f;
    while (true) {
        engine::Camera* cam = camera.Get();
        GameBoard* board = gameBoard_.Get();
        if (cam == nullptr || board == nullptr) {
            co_return;
        }
        t += board->GetRuntime().Time().DeltaTime();
        cam->SetOrthographicSize(engine::Lerp(camSize, target, SmoothStep(t)));
        if (t >= static_cast<float>(Duration)) {
            co_return;
        }
        co_await engine::NextTick{};
    }
}

}  // namespace game
