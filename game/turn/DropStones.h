#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "game/turn/MatchHooks.h"

namespace engine {
class Camera;
}

namespace game {

class Cell;
class EffectsPlayer;
class GameBoard;

// The falling stones of an online match: a warning ring on the outer cells,
// then stones that land on them, hurt whoever stands there and take those
// cells off the board. One per Runtime; every new grid resets it. The stone
// routines run on the board, so they end with it.
class DropStones : public IFallingStones {
  public:
    // Seconds from a stone's appearance to its impact, and the zoom's length.
    static constexpr double Duration = 0.66;
    static constexpr int DropDamage = 99;
    // How far above its resting place a stone starts its fall.
    static constexpr float FallHeight = 6.0f;

    // Made on first use; from then on every new grid initializes it first.
    static DropStones& Of(engine::Runtime& runtime);

    // A fresh board: no phase has run, no warning shows, and the camera is
    // held at its present size for a moment.
    void Initialize(GameBoard& board);

    // IFallingStones.
    bool WarningDropped() const override { return warningDropped_; }
    int TurnOfWarning() const override { return turnOfWarning_; }
    void SetTurnOfWarning(int turn) override { turnOfWarning_ = turn; }
    // true marks the outer ring, false drops the stones on it. Each phase
    // runs once per board; a repeat is refused with a warning, since the
    // walk is laid out for the full 7 × 7 list.
    void ShrinkMap(bool warning) override;

    void SetWarningDropped(bool dropped) { warningDropped_ = dropped; }

    // One cell: a warning marker, or a stone that lands Duration later.
    // A cell that already holds a stone is left alone.
    void DropStone(Cell& cell, bool warning);
    // Eases the main camera's size from camSize to camSize - 1 (or holds it
    // at camSize when reset) over Duration; t is not scaled to the
    // duration, so a zoom-in stops about 0.73 short of a full unit.
    void ZoomInCamera(float camSize, bool reset);

    // The match object's dust, raised where a stone lands.
    void SetDustEffects(EffectsPlayer* dust);

    GameBoard* Board() const { return gameBoard_.Get(); }
    int TotalIterationsWarning() const { return totalIterationsWarning_; }
    int TotalIterationsDrop() const { return totalIterationsDrop_; }

  private:
    engine::Routine DropStoneRoutine(engine::Ref<Cell> cell, bool warning);
    engine::Routine Fall(engine::Ref<engine::SceneObject> stone, engine::Vec3 rest);
    engine::Routine Zoom(engine::Ref<engine::Camera> camera, float camSize, bool reset);
    // Starts a routine on the board and keeps its handle, so a new grid can
    // stop whatever the last one left under way.
    void Run(GameBoard& board, engine::Routine routine);

    engine::Ref<GameBoard> gameBoard_;
    engine::Ref<EffectsPlayer> dust_;
    std::vector<engine::RoutineHandle> running_;
    int totalIterationsWarning_ = 0;
    int totalIterationsDrop_ = 0;
    int turnOfWarning_ = 0;
    bool warningDropped_ = false;
};

}  // namespace game
