/*
 * Drives a turn countdown from the match's turn events, which Start subscribes to and Stop lets go
 * of.
 */
#include "game/units/TimeKeeper.h"

#include "game/board/MatchLink.h"

namespace game {

TimeKeeper::TimeKeeper(int time, std::function<void()> tickAction,
                       std::function<void()> expireAction, IMatch& match)
    : time_(time),
      tickAction_(std::move(tickAction)),
      expireAction_(std::move(expireAction)),
      match_(match) {}

void TimeKeeper::Start() {
    // A second subscription would take two turns off at every end of turn.
    if (running_) {
        return;
    }
    running_ = true;
    std::weak_ptr<TimeKeeper*> self = self_;
    tickToken_ = match_.StartTurnEvent().Subscribe([self] {
        if (auto alive = self.lock(); alive && (*alive)->running_ && (*alive)->tickAction_) {
            (*alive)->tickAction_();
        }
    });
    decrementToken_ = match_.EndTurnEvent().Subscribe([self] {
        if (auto alive = self.lock(); alive && (*alive)->running_) {
            (*alive)->DecrementTimer();
        }
    });
}

void TimeKeeper::Stop() {
    tickToken_.Unsubscribe();
    decrementToken_.Unsubscribe();
    running_ = false;
    time_ = 0;
}

void TimeKeeper::DecrementTimer() {
    time_ -= 1;
    // A time of 1 expires at the next end of turn, and so does 0 or less. Stop comes last, so a
    // time set by the expire action is overwritten with 0.
    if (time_ <= 0) {
        if (expireAction_) {
            expireAction_();
        }
        Stop();
    }
}

}  // namespace game
