// A particle system's state is all the renderer needs: how long it has run,
// and when it stopped emitting, so particles already out can finish.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/core/Renderers.h"

namespace {

using engine::ParticleSystem;

// The runtime is declared first because the reference below is initialised from it; members are
// built in declaration order.
struct Playing {
    engine::Runtime rt{enginetest::QuietOptions()};
    ParticleSystem& system =
        rt.CreateObject("Effect").AddComponent<ParticleSystem>("embers", engine::Color::Red());
};

TEST(ParticleSystemTest, EmissionStopTimeFollowsPlayAndStop) {
    Playing p;
    EXPECT_FALSE(p.system.IsPlaying());
    p.system.Play();
    EXPECT_EQ(p.system.EmissionStoppedAt(), ParticleSystem::kStillEmitting);
    p.rt.RunFor(0.5);
    const double stoppedAt = p.system.SimulationTime();
    EXPECT_GT(stoppedAt, 0.4);

    // StopEmitting only records the current simulation time. The system goes on playing and its
    // clock keeps running, unlike Stop further down, which ends play at once.
    p.system.StopEmitting();
    EXPECT_DOUBLE_EQ(p.system.EmissionStoppedAt(), stoppedAt);
    p.rt.RunFor(0.5);
    EXPECT_TRUE(p.system.IsPlaying()) << "particles already out play on";
    EXPECT_GT(p.system.SimulationTime(), stoppedAt + 0.4);
    p.system.StopEmitting();
    EXPECT_DOUBLE_EQ(p.system.EmissionStoppedAt(), stoppedAt) << "a second stop keeps the first";

    p.system.Play();
    EXPECT_EQ(p.system.EmissionStoppedAt(), ParticleSystem::kStillEmitting);
    // No StopEmitting came after the last Play, so Stop itself must record the stop time.
    p.system.Stop();
    EXPECT_FALSE(p.system.IsPlaying());
    EXPECT_DOUBLE_EQ(p.system.EmissionStoppedAt(), p.system.SimulationTime());
}

TEST(ParticleSystemTest, RestartRunsFromZeroAndAStoppedSystemEmitsNothingNew) {
    Playing p;
    p.system.Play();
    p.rt.RunFor(1.0);
    p.system.StopEmitting();
    // The restart has to move the recorded stop back to 0 along with the clock; the old value,
    // about 1.0, would lie ahead of the new time.
    p.system.Restart();
    EXPECT_EQ(p.system.SimulationTime(), 0.0);
    EXPECT_EQ(p.system.EmissionStoppedAt(), 0.0) << "restarted without playing: nothing is out";
    p.system.Play();
    EXPECT_EQ(p.system.EmissionStoppedAt(), ParticleSystem::kStillEmitting);
}

TEST(ParticleSystemTest, SimulationTimeRunsOnScaledTime) {
    Playing p;
    p.system.Play();
    p.rt.SetTimeScale(0.5f);
    p.rt.RunTicks(60);
    // Sixty ticks of 1/60 s at half speed: 60 * (1/60) * 0.5 = 0.5.
    EXPECT_NEAR(p.system.SimulationTime(), 0.5, 1e-6);
}

}  // namespace
