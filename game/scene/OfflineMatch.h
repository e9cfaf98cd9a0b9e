#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "game/board/Armies.h"
#include "game/turn/MatchScreens.h"

namespace game {

class AI;
class AbilityUI;
class ArmySetup;
class GameBoard;
class InputHandler;
class ReplayRecorder;
class StateManager;

// One offline match against the computer, laid out as the game's scene does:
// camera, light, board, match displays, the match object, both armies, the
// CPU, the player's input and ability panel. It sits on the board object, so
// a scene reload takes all of it away.
class OfflineMatch : public engine::Component {
  public:
    // Needs the content loaded (Definitions::Load) and the collection filled.
    // Builds everything and starts the match with the seed.
    static OfflineMatch& Start(engine::Runtime& runtime, std::int32_t seed);

    // What every screen of the game stands on: the camera, the light and the
    // board object with its controller.
    static GameBoard& BuildStage(engine::Runtime& runtime);
    // Starts a match on a stage: the grid, the match object, both armies (the
    // battle tutorial's fixed ones when tutorial is set), the CPU, the input
    // and the ability panel. Builds the match displays unless given. With
    // fallingStones the match gets the device's falling stones (never in the
    // battle tutorial); the match drops them only while it is online.
    // A replay's re-run gives the Yellow army it recorded in yellowArmy; a
    // Purple army given in purpleArmy stands by slot instead of being drawn.
    static OfflineMatch& Begin(GameBoard& board, std::int32_t seed, bool tutorial,
                               const MatchScreens* screens = nullptr, bool fallingStones = false,
                               const ArmySlots* yellowArmy = nullptr,
                               const ArmySlots* purpleArmy = nullptr);
    // Hands the device's falling stones to a match, with its dust for the
    // impacts. Any match set-up that wants them calls this.
    static void AttachFallingStones(StateManager& match);

    // A networked match on a stage whose grid is built: the match object is
    // the player object the network made, both armies come from the names
    // the peers exchanged, and there is no CPU. The match starts later, on
    // the host's seed.
    static OfflineMatch& BeginNetworked(GameBoard& board, StateManager& match,
                                        const ArmySlots& yellow, const ArmySlots& purple,
                                        const MatchScreens* screens = nullptr);

    // Takes down what Begin built besides the board, the units and the match
    // object (the CPU, the input, the ability panel, the tooltip) and this.
    void TearDown();

    GameBoard& Board() const { return *board_; }
    StateManager& Match() const { return *match_; }
    InputHandler& Input() const { return *input_; }
    AbilityUI& Panel() const { return *panel_; }
    // Only an offline match has one.
    AI& Cpu() const { return *ai_; }
    bool HasCpu() const { return ai_ != nullptr; }
    const MatchScreens& Screens() const { return screens_; }
    const ArmySetup* Setup() const { return setup_.get(); }
    ReplayRecorder* Recorder() const { return recorder_; }

    bool Ended() const;
    // "Victory by Regicide" and the like, once the match has ended.
    std::string Outcome() const;

    ~OfflineMatch() override;

    static constexpr const char* SelectionHolderName = "Selection Display";
    static constexpr const char* LightName = "Directional Light";

  private:
    static OfflineMatch& Prepare(GameBoard& board, const MatchScreens* screens);
    void AttachPlayer();

    GameBoard* board_ = nullptr;
    StateManager* match_ = nullptr;
    InputHandler* input_ = nullptr;
    AbilityUI* panel_ = nullptr;
    AI* ai_ = nullptr;
    ReplayRecorder* recorder_ = nullptr;
    MatchScreens screens_;
    std::unique_ptr<ArmySetup> setup_;
};

}  // namespace game
