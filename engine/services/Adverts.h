#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Event.h"

namespace engine {

class Runtime;

enum class ShowResult { Failed, Skipped, Finished };
std::string_view ResultName(ShowResult result);

// The phone platform's advert service, which is not part of this program.
// Once initialised with a game id (and only while the network is there) each
// placement loads an advert a moment later; showing one plays it for a few
// seconds and then reports how it ended, as a setting says: watched to the
// end, skipped, or failed. An empty game id never initialises. Time is the
// Runtime's run time, stepped on its network phase.
class AdvertsStandIn {
  public:
    enum class Outcome { Finish, Skip, Fail, NoFill };
    static constexpr const char* kDefaultPlacement = "video";
    // How long a placement takes to load and an advert to play, in seconds
    // of run time.
    static constexpr double kLoadSeconds = 1.0;
    static constexpr double kPlaySeconds = 3.0;

    explicit AdvertsStandIn(Runtime& runtime);
    AdvertsStandIn(const AdvertsStandIn&) = delete;
    AdvertsStandIn& operator=(const AdvertsStandIn&) = delete;

    static AdvertsStandIn& Of(Runtime& runtime);

    // How the adverts shown from now on end; NoFill: none ever loads.
    Outcome outcome = Outcome::Finish;
    // Whether the device reaches the advert network; reachable when unset.
    std::function<bool()> networkReachable;

    void Initialize(std::string gameId, bool testMode);
    bool IsInitialized() const { return initialized_; }
    const std::string& GameId() const { return gameId_; }

    bool IsReady(std::string_view placement) const;
    // Plays the placement's advert when one is ready; the result (for any
    // placement, when given) comes when it ends. Not ready: Failed at once.
    void Show(std::string_view placement, std::function<void(ShowResult)> result = {});

    // The advert on screen, if any, and how long it has left.
    const std::optional<std::string>& Showing() const { return showing_; }
    double SecondsLeft() const;

  private:
    void Pump();
    bool Reachable() const { return !networkReachable || networkReachable(); }

    Runtime& runtime_;
    bool initialized_ = false;
    std::string gameId_;
    double loadedAt_ = 0.0;
    std::optional<std::string> showing_;
    double showEnds_ = 0.0;
    Outcome playing_ = Outcome::Finish;
    std::function<void(ShowResult)> result_;
    ScopedSubscription networkPhase_;
};

}  // namespace engine
