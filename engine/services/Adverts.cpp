/*
 * Simulates adverts with timers on the runtime's unscaled clock. Initialize starts a load delay,
 * IsReady reports when it has passed, and Show records the placement, callback and end time. Pump,
 * run by the network phase, ends the advert, starts the next load delay and reports the result.
 * One advert plays at a time, and all placements share one load timer.
 */
#include "engine/services/Adverts.h"

#include <algorithm>
#include <utility>

#include "engine/core/Runtime.h"

namespace engine {

std::string_view ResultName(ShowResult result) {
    switch (result) {
        case ShowResult::Failed:
            return "Failed";
        case ShowResult::Skipped:
            return "Skipped";
        case ShowResult::Finished:
            return "Finished";
    }
    return "Failed";
}

AdvertsStandIn::AdvertsStandIn(Runtime& runtime)
    : runtime_(runtime), networkPhase_(runtime.NetworkPhase().Subscribe([this] { Pump(); })) {}

AdvertsStandIn& AdvertsStandIn::Of(Runtime& runtime) {
    if (auto* adverts = runtime.Services().Find<AdvertsStandIn>()) {
        return *adverts;
    }
    return runtime.Services().Emplace<AdvertsStandIn>(runtime);
}

void AdvertsStandIn::Initialize(std::string gameId, bool testMode) {
    (void)testMode;  // test adverts and real ones look the same here
    // A call refused here changes nothing, so it can be repeated once the service is reachable;
    // after one success, later calls are ignored and the first id stays.
    if (initialized_ || gameId.empty() || !Reachable()) {
        return;
    }
    initialized_ = true;
    gameId_ = std::move(gameId);
    loadedAt_ = runtime_.Time().UnscaledTime() + kLoadSeconds;
}

bool AdvertsStandIn::IsReady(std::string_view placement) const {
    (void)placement;  // every placement loads alike
    // The small tolerance lets a clock that rounding leaves just short of loadedAt_ count as
    // there.
    return initialized_ && outcome != Outcome::NoFill && Reachable() && !showing_ &&
           runtime_.Time().UnscaledTime() + 1e-9 >= loadedAt_;
}

void AdvertsStandIn::Show(std::string_view placement, std::function<void(ShowResult)> result) {
    if (!IsReady(placement)) {
        // A refused Show answers before it returns, whereas an accepted one answers later from
        // Pump.
        if (result) {
            result(ShowResult::Failed);
        }
        return;
    }
    showing_ = std::string(placement);
    result_ = std::move(result);
    // Copied so that changing outcome during playback alters neither this advert's length nor its
    // result.
    playing_ = outcome;
    // A failing advert gives up soon after it starts.
    showEnds_ = runtime_.Time().UnscaledTime() + (playing_ == Outcome::Fail   ? kPlaySeconds / 6.0
                                                  : playing_ == Outcome::Skip ? kPlaySeconds / 2.0
                                                                              : kPlaySeconds);
}

double AdvertsStandIn::SecondsLeft() const {
    return showing_ ? std::max(0.0, showEnds_ - runtime_.Time().UnscaledTime()) : 0.0;
}

void AdvertsStandIn::Pump() {
    if (!showing_ || runtime_.Time().UnscaledTime() + 1e-9 < showEnds_) {
        return;
    }
    const ShowResult result = playing_ == Outcome::Fail   ? ShowResult::Failed
                              : playing_ == Outcome::Skip ? ShowResult::Skipped
                                                          : ShowResult::Finished;
    showing_.reset();
    // The next advert of the placement loads once this one is gone.
    loadedAt_ = runtime_.Time().UnscaledTime() + kLoadSeconds;
    // The callback is moved out and result_ emptied before the call, so a callback stored by a
    // nested Show is not wiped.
    auto done = std::move(result_);
    result_ = {};
    if (done) {
        done(result);
    }
}

}  // namespace engine
