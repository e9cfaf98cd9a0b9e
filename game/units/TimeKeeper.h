#pragma once

#include <functional>
#include <memory>

#include "engine/core/Event.h"

namespace game {

class IMatch;

// Counts turns: while started, the tick action runs at every StartTurnEvent
// and Time goes down by one at every EndTurnEvent; when it reaches 0 the
// expire action runs and the counter stops. Cooldowns use it with actions
// that do nothing.
class TimeKeeper {
  public:
    TimeKeeper(int time, std::function<void()> tickAction, std::function<void()> expireAction,
               IMatch& match);
    TimeKeeper(const TimeKeeper&) = delete;
    TimeKeeper& operator=(const TimeKeeper&) = delete;
    ~TimeKeeper() { Stop(); }

    int Time() const { return time_; }
    void SetTime(int time) { time_ = time; }
    bool Running() const { return running_; }

    void Start();
    // Safe to call again; leaves Time at 0.
    void Stop();
    void DecrementTimer();

  private:
    int time_;
    std::function<void()> tickAction_;
    std::function<void()> expireAction_;
    IMatch& match_;
    engine::EventToken tickToken_;
    engine::EventToken decrementToken_;
    bool running_ = false;
    // Handlers check it, so a counter destroyed during a raise is never touched.
    std::shared_ptr<TimeKeeper*> self_ = std::make_shared<TimeKeeper*>(this);
};

}  // namespace game
