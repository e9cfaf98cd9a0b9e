#include "game/scene/PlayerInfoMain.h"

#include "engine/ui/Text.h"
#include "game/online/Elo.h"

namespace game {

std::string PlayerInfoMain::EloLine(int rating) {
    if (rating == NoRating) {
        return kNoRatingText;
    }
    return std::to_string(rating) + " (Elo)";
}

void PlayerInfoMain::Initialize() {
    Elo& elo = Elo::Of(GetRuntime());
    if (playerNameText != nullptr) {
        playerNameText->SetText(elo.MyName());
    }
    // The stored rating, not the panel's own, which is still the no-rating
    // value until the rating utility has filled it.
    if (eloText != nullptr) {
        eloText->SetText(EloLine(elo.MyElo()));
    }
    elo.Initialize(*this);
}

void PlayerInfoMain::SetNameText(const std::string& name) {
    PlayerPanel::SetNameText(name);
    if (playerNameText != nullptr) {
        playerNameText->SetText(name);
    }
}

void PlayerInfoMain::SetRankText(int myElo) {
    PlayerPanel::SetRankText(myElo);
    if (eloText != nullptr) {
        eloText->SetText(EloLine(myElo));
    }
}

}  // namespace game
