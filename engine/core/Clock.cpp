/*
 * Advances game time one tick per BeginTick, then hands out the scaled time it gathered as fixed
 * physics steps, one per TakePhysicsStep call until that returns false.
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

void Clock::BeginTick() {
    ++frameCount_;
    deltaTime_ = static_cast<float>(kTickSeconds * static_cast<double>(timeScale_));
    time_ += static_cast<double>(deltaTime_);
    unscaledTime_ = static_cast<double>(frameCount_) * kTickSeconds;
    physicsAccumulator_ += static_cast<double>(deltaTime_);
}

bool Clock::TakePhysicsStep() {
    // At scale 1 the first tick gathers 0.0167 s, too little for a step; the second reaches
    // 0.0333, takes one and carries 0.0133 over.
    if (physicsAccumulator_ + kEpsilon < kFixedStepSeconds) {
        inFixedStep_ = false;
        return false;
    }
    physicsAccumulator_ -= kFixedStepSeconds;
    if (physicsAccumulator_ < 0.0) {
        physicsAccumulator_ = 0.0;
    }
    ++physicsSteps_;
    fixedTime_ = static_cast<double>(physicsSteps_) * kFixedStepSeconds;
    inFixedStep_ = true;
    return true;
}

}  // namespace engine
