#pragma once

#include <functional>
#include <memory>

#include "engine/core/Event.h"
#include "engine/services/Adverts.h"

namespace engine {
class Runtime;
}

namespace game {

// Adverts on phones: regular ones at most every RegularAdsCheckTime seconds
// for players who have never bought anything, and rewarded ones the player
// chooses to watch for gold that counts as a daily win. No adverts on the
// desktop, and none without the network (the service loads nothing then).
// One per Runtime.
class AdWrapper {
  public:
    static constexpr const char* RewardedPlacementId = "rewardedVideo";
    static constexpr const char* BoughtSomethingKey = "BoughtSomething";
    static constexpr double RegularAdsCheckTime = 150.0;
    // How long a rewarded advert may take to be ready before it is given up.
    static constexpr double RewardedReadySeconds = 10.0;

    explicit AdWrapper(engine::Runtime& runtime);
    AdWrapper(const AdWrapper&) = delete;
    AdWrapper& operator=(const AdWrapper&) = delete;

    static AdWrapper& Of(engine::Runtime& runtime);

    // A development run: BoughtSomething reads false.
    bool inEditor = false;
    // Run after a rewarded advert paid a daily win; the board points it at
    // the crowns while it lives.
    std::function<void()> RewardedAdShown;
    // Whether a first-use tutorial is running; the board sets it.
    std::function<bool()> TutorialInProgress;

    void InitializeAds();
    // The regular-advert check: the first of a run only starts the clock.
    void CheckForAd();
    void ShowRegularAd();
    // Waits (without stopping the game) up to RewardedReadySeconds for the
    // rewarded placement, then shows it; nothing when it never gets ready.
    void ShowRewardedAd();
    void HandleShowResult(engine::ShowResult result);
    // A rewarded advert is waited for and not yet shown.
    bool WaitingForRewardedAd() const { return waitingUntil_ >= 0.0; }

    bool BoughtSomething();
    void BuySomething();

  private:
    double Now() const;
    bool IsPhone() const;
    void Pump();

    engine::Runtime& runtime_;
    double lastAdTimeStamp_ = 0.0;
    bool firstInit_ = false;
    double waitingUntil_ = -1.0;
    engine::ScopedSubscription networkPhase_;
};

}  // namespace game
