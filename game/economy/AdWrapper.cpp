/*
 * Runs regular and rewarded adverts through one shared advert service, which each show call first
 * sets up if needed. Regular adverts are tried at once and dropped when not ready. A rewarded one
 * sets a deadline in waitingUntil_, which Pump checks straight away and again on each network
 * phase until it shows the advert or gives up. The service then reports to HandleShowResult, where
 * only a finished advert leads to a reward claim.
 */
#include "game/economy/AdWrapper.h"

#include <string>

#include "engine/core/Runtime.h"
#include "engine/services/Analytics.h"
#include "game/economy/Currency.h"
#include "game/economy/DailyRewards.h"
#include "game/persistence/CloudSaver.h"
#include "game/persistence/ServiceSettings.h"

namespace game {

// The subscription is the last member declared, so the fields Pump reads are already set when it
// is made.
AdWrapper::AdWrapper(engine::Runtime& runtime)
    : runtime_(runtime), networkPhase_(runtime.NetworkPhase().Subscribe([this] { Pump(); })) {}

AdWrapper& AdWrapper::Of(engine::Runtime& runtime) {
    if (auto* ads = runtime.Services().Find<AdWrapper>()) {
        return *ads;
    }
    return runtime.Services().Emplace<AdWrapper>(runtime);
}

double AdWrapper::Now() const {
    return runtime_.Time().UnscaledTime();
}

bool AdWrapper::IsPhone() const {
    return CloudSaver::Of(runtime_).GetPlatform() != CloudSaver::Platform::Desktop;
}

void AdWrapper::InitializeAds() {
    if (!IsPhone()) {
        return;  // no advert service on the desktop
    }
    engine::AdvertsStandIn& service = engine::AdvertsStandIn::Of(runtime_);
    if (service.IsInitialized()) {
        return;
    }
    // The reachability check is in place before Initialize runs, and it captures the runtime
    // rather than this wrapper.
    service.networkReachable = [rt = &runtime_] { return InternetReachable(*rt); };
    const ServiceSettings& settings = ServiceSettings::Of(runtime_);
    const bool ios = CloudSaver::Of(runtime_).GetPlatform() == CloudSaver::Platform::Ios;
    service.Initialize(ios ? settings.advertGameIdIos : settings.advertGameIdAndroid, false);
}

void AdWrapper::CheckForAd() {
    // With a check at 100 s that passes, calls before 250 s return here. ShowRewardedAd moves the
    // same time stamp, so a rewarded request also puts off the next regular advert.
    if (firstInit_ && Now() - lastAdTimeStamp_ < RegularAdsCheckTime) {
        return;
    }
    const bool tutorial = TutorialInProgress && TutorialInProgress();
    if (firstInit_ && !BoughtSomething() && !tutorial) {
        ShowRegularAd();
    }
    firstInit_ = true;
    // The clock restarts even when a purchase, a tutorial or an unready advert meant nothing was
    // shown, so the next try is a full interval away.
    lastAdTimeStamp_ = Now();
}

void AdWrapper::ShowRegularAd() {
    InitializeAds();
    if (!IsPhone()) {
        return;
    }
    engine::AdvertsStandIn& service = engine::AdvertsStandIn::Of(runtime_);
    if (service.IsReady(engine::AdvertsStandIn::kDefaultPlacement)) {
        service.Show(engine::AdvertsStandIn::kDefaultPlacement);
    }
}

void AdWrapper::ShowRewardedAd() {
    lastAdTimeStamp_ = Now();
    InitializeAds();
    if (!IsPhone() || WaitingForRewardedAd()) {
        return;  // no advert service here, or one is on its way already
    }
    // The service answers between ticks, so the wait is spread over them
    // rather than holding the game still.
    waitingUntil_ = Now() + RewardedReadySeconds;
    // An advert that is already loaded shows now instead of at the next network phase.
    Pump();
}

void AdWrapper::Pump() {
    if (!WaitingForRewardedAd()) {
        return;
    }
    engine::AdvertsStandIn& service = engine::AdvertsStandIn::Of(runtime_);
    if (!service.IsReady(RewardedPlacementId)) {
        // The small margin keeps rounding in the summed times from costing an extra phase at the
        // deadline.
        if (Now() + 1e-9 >= waitingUntil_) {
            waitingUntil_ = -1.0;
            runtime_.Logger().Info("The rewarded ad was not ready in time; nothing was shown.");
        }
        return;
    }
    // The wait ends before Show, so a later Pump cannot show the same request twice.
    waitingUntil_ = -1.0;
    service.Show(RewardedPlacementId,
                 [this](engine::ShowResult result) { HandleShowResult(result); });
    engine::Analytics::Of(runtime_).Record("RewardedAdPressed",
                                           {{"CurrentGold", Currency::Of(runtime_).Gold()}});
}

void AdWrapper::HandleShowResult(engine::ShowResult result) {
    switch (result) {
        case engine::ShowResult::Failed:
            runtime_.Logger().Error("The ad failed to be shown.");
            return;
        case engine::ShowResult::Skipped:
            runtime_.Logger().Info("The ad was skipped before reaching the end.");
            return;
        case engine::ShowResult::Finished:
            break;
    }
    runtime_.Logger().Info("The ad was successfully shown.");
    engine::Analytics::Of(runtime_).Record("RewardedAdComplete",
                                           {{"CurrentGold", Currency::Of(runtime_).Gold()}});
    DailyRewards& rewards = DailyRewards::Of(runtime_);
    const int winsBefore = rewards.DailyWinsClaimed();
    rewards.ClaimAdReward();
    // The claim may leave the count of daily wins as it was; the callback runs only when it
    // changed.
    if (rewards.DailyWinsClaimed() != winsBefore && RewardedAdShown) {
        RewardedAdShown();
    }
}

bool AdWrapper::BoughtSomething() {
    return !inEditor && CloudSaver::Of(runtime_).GetInt(BoughtSomethingKey) == 1;
}

void AdWrapper::BuySomething() {
    if (!CloudSaver::Of(runtime_).SetInt(BoughtSomethingKey, 1)) {
        runtime_.Logger().Warning(std::string(BoughtSomethingKey) +
                                  " was refused by the key store.");
    }
}

}  // namespace game
