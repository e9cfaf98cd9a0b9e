#pragma once

#include <string>

#include "game/turn/MatchScreens.h"

namespace engine {
class Text;
}

namespace game {

// The main menu's player panel: the player's name and rating, kept in step
// by the rating utility like every player panel.
class PlayerInfoMain : public PlayerPanel {
  public:
    static constexpr const char* kNoRatingText = "No rating";

    // "1234 (Elo)"; the no-rating value reads as such rather than as a number.
    static std::string EloLine(int rating);

    engine::Text* eloText = nullptr;
    engine::Text* playerNameText = nullptr;

    // Name and rating now, then handed to the rating utility, which refreshes
    // them whenever the rating changes.
    void Initialize();

    void SetNameText(const std::string& name) override;
    void SetRankText(int myElo) override;
};

}  // namespace game
