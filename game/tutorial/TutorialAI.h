#pragma once

#include <array>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"

namespace game {

class AI;
class GameBoard;
class StateManager;
class TutorialUI;

// The battle tutorial's opponent: Purple's first six actions come from a
// script, one a frame once Yellow has planned; then the ordinary computer
// opponent takes over.
class TutorialAI : public engine::Component {
  public:
    // One scripted action: a unit by its place in Purple's list, an entry
    // of its ability list, and the cell it aims at.
    struct ScriptedAction {
        int unit;
        int ability;
        int cell;
    };
    static constexpr std::array<ScriptedAction, 6> kScript{{
        {4, 0, 31},
        {4, 1, 17},
        {1, 0, 38},
        {5, 0, 29},
        {1, 1, 25},
        {0, 0, 37},
    }};

    // npc: the computer opponent, switched off until the script is done;
    // tutorialUi is switched on when this starts.
    void Attach(GameBoard& board, StateManager& match, AI& npc, TutorialUI& tutorialUi);

    // Plays the next scripted action, if any is left.
    void PlayTurnSequence();
    int Turn() const { return turn_; }

  protected:
    void OnStart() override;
    void Update() override;

  private:
    engine::Ref<GameBoard> board_;
    engine::Ref<StateManager> match_;
    engine::Ref<AI> npc_;
    engine::Ref<TutorialUI> tutorialUi_;
    int turn_ = 0;
};

}  // namespace game
