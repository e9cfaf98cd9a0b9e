#pragma once

#include <cstdint>

namespace engine {

// The game clock. It advances in fixed ticks of 1/60 s of real time; scaled
// time advances by tick × time scale, and physics steps fall due every 0.02 s
// of scaled time. Nothing here reads the wall clock, so two devices fed the
// same inputs see the same times.
class Clock {
  public:
    static constexpr double kTickSeconds = 1.0 / 60.0;
    static constexpr double kFixedStepSeconds = 0.02;
    // Tolerance for comparing accumulated times with wait deadlines, so that a
    // wait of exactly n ticks is not pushed to n + 1 by rounding.
    static constexpr double kEpsilon = 1e-9;

    // Scaled time of this tick (the fixed step while physics steps run).
    float DeltaTime() const { return inFixedStep_ ? FixedDeltaTime() : deltaTime_; }
    float UnscaledDeltaTime() const { return static_cast<float>(kTickSeconds); }
    static constexpr float FixedDeltaTime() { return static_cast<float>(kFixedStepSeconds); }

    double Time() const { return inFixedStep_ ? fixedTime_ : time_; }
    // Scaled time of the tick itself, also during physics steps.
    double FrameTime() const { return time_; }
    double UnscaledTime() const { return unscaledTime_; }
    // Real time counts ticks: the front end paces ticks to the wall clock, and
    // headless runs fast-forward without changing any result.
    double RealtimeSinceStartup() const { return unscaledTime_; }
    double FixedTime() const { return fixedTime_; }
    std::uint64_t FrameCount() const { return frameCount_; }
    std::uint64_t PhysicsStepCount() const { return physicsSteps_; }
    bool InFixedStep() const { return inFixedStep_; }

    float TimeScale() const { return timeScale_; }
    // Throws std::invalid_argument naming "timeScale" for a negative or
    // non-finite value.
    void SetTimeScale(float timeScale);

    // Everything the clock counts, so that a replay's re-run can start its
    // match on the very times (and physics phase) the match began on.
    struct State {
        float timeScale = 1.0f;
        float deltaTime = 0.0f;
        double time = 0.0;
        double fixedTime = 0.0;
        double physicsAccumulator = 0.0;
        std::uint64_t frameCount = 0;
        std::uint64_t physicsSteps = 0;
        bool operator==(const State&) const = default;
    };
    State Save() const;
    // Throws std::invalid_argument for a state no clock could have counted
    // (a negative or non-finite time, scale or accumulator).
    void Restore(const State& state);

    // Driven by the Runtime.
    void BeginTick();
    // Answers whether another physics step is due this tick and, if so, takes it.
    bool TakePhysicsStep();
    void EndPhysicsSteps() { inFixedStep_ = false; }

  private:
    float timeScale_ = 1.0f;
    float deltaTime_ = 0.0f;
    double time_ = 0.0;
    double unscaledTime_ = 0.0;
    double fixedTime_ = 0.0;
    double physicsAccumulator_ = 0.0;
    std::uint64_t frameCount_ = 0;
    std::uint64_t physicsSteps_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace engine
