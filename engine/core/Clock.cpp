/*
 * Counts game time in fixed ticks and hands out the physics steps that fall due. BeginTick adds
 * the tick's scaled time to an accumulator, and TakePhysicsStep is then called until it returns
 * false, draining one fixed step each time. While a step is being taken, a flag makes the header's
 * Time and DeltaTime report physics time.
 */
#include "engine/core/Clock.h"

#include <cmath>
#include <stdexcept>

namespace engine {

void Clock::SetTimeScale(float timeScale) {
    if (!std::isfinite(timeScale) || timeScale < 0.0f) {
        throw std::invalid_argument("timeScale must be a finite value of 0 or more");
    }
    timeScale_ = timeScale;
}

Clock::State Clock::Save() const {
    return State{timeScale_,          deltaTime_,  time_,        fixedTime_,
                 physicsAccumulator_, frameCount_, physicsSteps_};
}

void Clock::Restore(const State& state) {
    const auto bad = [](double v) { return !std::isfinite(v) || v < 0.0; };
    // Everything is checked before anything is assigned, so a rejected state leaves the clock as
    // it was.
    if (bad(state.timeScale) || bad(state.deltaTime) || bad(state.time) || bad(state.fixedTime) ||
        bad(state.physicsAccumulator)) {
        throw std::invalid_argument("state holds a negative or non-finite time");
    }
    timeScale_ = state.timeScale;
    deltaTime_ = state.deltaTime;
    time_ = state.time;
    fixedTime_ = state.fixedTime;
    physicsAccumulator_ = state.physicsAccumulator;
    frameCount_ = state.frameCount;
    physicsSteps_ = state.physicsSteps;
    unscaledTime_ = static_cast<double>(frameCount_) * kTickSeconds;
    inFixedStep_ = false;
}

void Clock::BeginTick() {
    ++frameCount_;
    deltaTime_ = static_cast<float>(kTickSeconds * static_cast<double>(timeScale_));
    time_ += static_cast<double>(deltaTime_);
    // Multiplying the count avoids the rounding error that repeated addition would build up.
    unscaledTime_ = static_cast<double>(frameCount_) * kTickSeconds;
    physicsAccumulator_ += static_cast<double>(deltaTime_);
}

bool Clock::TakePhysicsStep() {
    // At scale 1, the first tick holds about 0.0167 s and yields no step; the next five yield one
    // each, so six ticks make five steps.
    if (physicsAccumulator_ + kEpsilon < kFixedStepSeconds) {
        inFixedStep_ = false;
        return false;
    }
    physicsAccumulator_ -= kFixedStepSeconds;
    // A step granted within the tolerance can leave a tiny negative remainder, which Restore would
    // reject in a saved state.
    if (physicsAccumulator_ < 0.0) {
        physicsAccumulator_ = 0.0;
    }
    ++physicsSteps_;
    fixedTime_ = static_cast<double>(physicsSteps_) * kFixedStepSeconds;
    inFixedStep_ = true;
    return true;
}

}  // namespace engine
