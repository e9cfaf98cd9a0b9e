#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Runtime.h"

namespace game {

// What the rating utility shows on the local player panel.
class RatingPanel {
  public:
    virtual ~RatingPanel() = default;
    virtual void SetNameText(const std::string& name) = 0;
    virtual void SetRankText(int myElo) = 0;
};

// The player's rating in the key store, its arithmetic and the rank titles.
// One per Runtime.
class Elo {
  public:
    static constexpr int KFactor = 32;
    static constexpr const char* EloKey = "Elo";
    static constexpr int DefaultElo = 1200;
    // A panel's rating before any is known; offline opponents keep it.
    static constexpr int NoRating = -99999;
    static constexpr int MaxNameLength = 14;

    static constexpr const char* GrandMaster = "Grand Master";
    static constexpr const char* Master = "Master";
    static constexpr const char* Expert = "Expert";
    static constexpr const char* Adept = "Adept";
    static constexpr const char* Novice = "Novice";

    explicit Elo(engine::Runtime& rt) : rt_(rt) {}
    Elo(const Elo&) = delete;
    Elo& operator=(const Elo&) = delete;

    static Elo& Of(engine::Runtime& rt);

    static std::string_view RankTitle(int elo);
    // The expected score of the player rated rating2 against rating1.
    static float Probability(int rating1, int rating2);
    // The rating change of player 1 for one result; a draw counts as a loss.
    static int RatingChange(int player1Elo, int player2Elo, bool p1Wins);
    // "Player" for a signed-out name, cut to 14 characters (not bytes); bytes
    // that form no character show as U+FFFD.
    static std::string DisplayName(std::string_view userName);

    // The stored rating; 1200 when it is 0 or inside the editor.
    int MyElo();
    std::string MyName() const;
    void Initialize(RatingPanel& panel);
    // A panel going away calls this so no stale panel is refreshed.
    void Release(const RatingPanel& panel);
    // Applies one result to the stored rating and refreshes the local panel.
    void CalculateElo(int player1Elo, int player2Elo, bool p1Wins);

    // The platform game service's local user name; unset reads as signed out.
    std::function<std::string()> localUserName;
    // True during a private match, which never changes the rating.
    std::function<bool()> isPrivateMatch;
    bool inEditor = false;

  private:
    void RefreshPanel();

    engine::Runtime& rt_;
    RatingPanel* panel_ = nullptr;
};

}  // namespace game
