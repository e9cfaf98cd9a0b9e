#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Runtime.h"
#include "game/turn/MatchScreens.h"

namespace game {

class AI;
class AbilityUI;
class ArmySetup;
class GameBoard;
class InputHandler;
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

    GameBoard& Board() const { return *board_; }
    StateManager& Match() const { return *match_; }
    InputHandler& Input() const { return *input_; }
    AbilityUI& Panel() const { return *panel_; }
    AI& Cpu() const { return *ai_; }
    const MatchScreens& Screens() const { return screens_; }

    bool Ended() const;
    // "Victory by Regicide" and the like, once the match has ended.
    std::string Outcome() const;

    ~OfflineMatch() override;

  private:
    GameBoard* board_ = nullptr;
    StateManager* match_ = nullptr;
    InputHandler* input_ = nullptr;
    AbilityUI* panel_ = nullptr;
    AI* ai_ = nullptr;
    MatchScreens screens_;
    std::unique_ptr<ArmySetup> setup_;
};

}  // namespace game
