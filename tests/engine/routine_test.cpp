/*
 * Checks how coroutine routines, delayed calls and the clock behave when a test advances time by
 * hand. A test starts work on a Host component, moves the Runtime on with Tick, RunTicks, RunFor
 * or RunUntil, and compares what the work wrote into the test's local variables with expected
 * frame numbers, counts or traces. One tick is 1/60 s of real time, and the time scale stretches
 * or shrinks only the scaled clock, so a wait can be converted to ticks by hand. StartRoutine runs
 * a body at once up to its first wait, so that part has happened before the next tick. Locals a
 * routine refers to must outlive its last resumption.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using engine::Routine;
using enginetest::Host;

// Members are initialised in the order they are declared, so the runtime has to come first: the
// object is made by it and the host is added to that object. The name "Unit" shows up again in the
// log text one test expects.
struct RoutineTest : ::testing::Test {
    engine::Runtime rt{enginetest::QuietOptions()};
    engine::SceneObject& object = rt.CreateObject("Unit");
    Host& host = object.AddComponent<Host>();

    std::uint64_t Frame() const { return rt.Time().FrameCount(); }
};

// Writes the frame in which the wait ended. The reference parameters are kept in the coroutine
// frame as references, so both the counter and the runtime must still exist when it resumes.
Routine WaitThenMark(double seconds, std::uint64_t& doneAt, const engine::Runtime& rt) {
    co_await engine::WaitSeconds{seconds};
    doneAt = rt.Time().FrameCount();
}

// At 1/60 s per tick, a scale of 0.75 adds 0.0125 s per tick, and 0.5 / 0.0125 is 40. At 0.33 the
// quotient is about 90.9, and the wait ends only on a whole tick that reaches it, hence 91.
TEST_F(RoutineTest, ScaledWaitTakesTheTicksTheTimeScaleImplies) {
    struct Case {
        float scale;
        std::uint64_t ticks;  // ceil(0.5 / (scale / 60))
    };
    for (const Case c : {Case{1.0f, 30}, Case{0.75f, 40}, Case{0.33f, 91}, Case{0.5f, 60}}) {
        // A fresh runtime per case keeps the frame count and the scale of one case out of the
        // next.
        engine::Runtime local{enginetest::QuietOptions()};
        auto& h = local.CreateObject("Host").AddComponent<Host>();
        local.SetTimeScale(c.scale);
        // The routine starts in frame 1, not 0, which is why 1 is taken off doneAt below.
        local.Tick();
        std::uint64_t doneAt = 0;
        h.StartRoutine(WaitThenMark(0.5, doneAt, local));
        // The limit is in real seconds. The slowest case needs 91 ticks, about 1.5 s, so 5.0 is
        // reached only if the wait fails to end.
        local.RunUntil([&] { return doneAt != 0; }, 5.0);
        EXPECT_EQ(doneAt - 1, c.ticks) << "time scale " << c.scale;
    }
}

TEST_F(RoutineTest, RealSecondsIgnoreTheTimeScale) {
    rt.SetTimeScale(0.0f);
    std::uint64_t doneAt = 0;
    // The lambda takes its data as parameters instead of captures. A coroutine's parameters are
    // stored in its frame, while captures stay in the closure object, which here is a temporary
    // gone at the end of this statement, before the first resumption.
    host.StartRoutine([](std::uint64_t& out, engine::Runtime& r) -> Routine {
        co_await engine::WaitRealSeconds{0.25};
        out = r.Time().FrameCount();
    }(doneAt, rt));
    // 0.25 s is 15 ticks of 1/60 s. The five extra ticks would not change the frame recorded at
    // the resumption.
    rt.RunTicks(20);
    EXPECT_EQ(doneAt, 15u);
    EXPECT_EQ(rt.Time().Time(), 0.0) << "scaled time stands still at scale 0";
}

TEST_F(RoutineTest, RunsAtOnceUntilItsFirstWaitThenOncePerTick) {
    std::vector<std::uint64_t> frames;
    host.StartRoutine([](std::vector<std::uint64_t>& out, engine::Runtime& r) -> Routine {
        for (int i = 0; i < 3; ++i) {
            out.push_back(r.Time().FrameCount());
            co_await engine::NextTick{};
        }
    }(frames, rt));
    // The 0 was pushed inside StartRoutine, before any tick.
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{0}));
    // Ticks 1 and 2 push their frame numbers. Tick 3 resumes the routine, the loop ends and so
    // does the routine, which leaves two spare ticks to show that nothing more is recorded.
    rt.RunTicks(5);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(host.RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, NestedRoutinesResumeTheirCallerAndPassExceptionsUp) {
    std::vector<std::string> trace;
    auto inner = [](std::vector<std::string>& t, bool fail) -> Routine {
        t.push_back("inner start");
        co_await engine::WaitSeconds{0.1};
        if (fail) {
            throw std::runtime_error("inner broke");
        }
        t.push_back("inner end");
    };
    // This closure captures inner by reference, and the routine reads that capture after it has
    // been suspended. That works because outer and inner are both named locals that live until the
    // test ends; calling a temporary closure here would leave the capture dangling.
    auto outer = [&](std::vector<std::string>& t) -> Routine {
        co_await inner(t, false);
        t.push_back("after first");
        try {
            co_await inner(t, true);
        } catch (const std::runtime_error& e) {
            t.push_back(std::string("caught ") + e.what());
        }
        // This routine ends without ever waiting, so the caller must go on directly instead of
        // waiting for a resumption that never comes.
        co_await [](std::vector<std::string>& tt) -> Routine {
            tt.push_back("instant");
            co_return;
        }(t);
        t.push_back("outer end");
    };
    auto handle = host.StartRoutine(outer(trace));
    EXPECT_TRUE(handle.IsRunning());
    // The two inner waits take 0.1 s each, one after the other, so 1.0 s leaves ample room.
    rt.RunFor(1.0);
    EXPECT_EQ(trace,
              (std::vector<std::string>{"inner start", "inner end", "after first", "inner start",
                                        "caught inner broke", "instant", "outer end"}));
    EXPECT_FALSE(handle.IsRunning());
    // The second inner routine threw, but its caller caught the exception, so it never left the
    // outermost routine and must not be logged as a failure.
    EXPECT_FALSE(rt.Logger().Contains(engine::Log::Level::Error, "failed"));
}

TEST_F(RoutineTest, AnUncaughtExceptionEndsOnlyThatRoutineAndIsLoggedWithItsHost) {
    int ticksOfOther = 0;
    host.StartRoutine([]() -> Routine {
        co_await engine::NextTick{};
        throw std::runtime_error("bad aim");
    }());
    host.StartRoutine([](int& n) -> Routine {
        while (true) {
            ++n;
            co_await engine::NextTick{};
        }
    }(ticksOfOther));
    rt.RunTicks(3);
    EXPECT_TRUE(
        rt.Logger().Contains(engine::Log::Level::Error, "Routine on 'Unit' failed: bad aim"));
    // One increment on starting plus one in each of the three ticks gives 4; the other routine's
    // exception in the first tick cost this one nothing.
    EXPECT_EQ(ticksOfOther, 4);
    EXPECT_EQ(host.RunningRoutineCount(), 1u);
}

TEST_F(RoutineTest, DeactivatingTheObjectStopsRoutinesButDisablingTheComponentDoesNot) {
    int steps = 0;
    // The wait comes before the increment, so steps counts resumptions only and stays 0 until the
    // first tick.
    auto counting = [](int& n) -> Routine {
        while (true) {
            co_await engine::NextTick{};
            ++n;
        }
    };
    auto handle = host.StartRoutine(counting(steps));
    host.SetEnabled(false);
    rt.RunTicks(3);
    EXPECT_EQ(steps, 3) << "a disabled component keeps its routines";
    EXPECT_TRUE(handle.IsRunning());

    auto* parent = &rt.CreateObject("Parent");
    object.SetParent(parent);
    // Only the parent is switched off. The routine on its child stops all the same, because a
    // child of an inactive parent is inactive too, and it stops at once, with no tick in between.
    parent->SetActive(false);
    EXPECT_FALSE(handle.IsRunning());
    rt.RunTicks(3);
    EXPECT_EQ(steps, 3);
    parent->SetActive(true);
    rt.RunTicks(3);
    EXPECT_EQ(steps, 3) << "reactivation does not bring routines back";

    parent->SetActive(false);
    // Under an inactive parent a start is refused: the handle returned is not running and a
    // warning is logged, but nothing is thrown.
    EXPECT_FALSE(host.StartRoutine(counting(steps)).IsRunning());
    EXPECT_TRUE(rt.Logger().Contains(engine::Log::Level::Warning, "Routine not started"));
}

TEST_F(RoutineTest, StopOneStopAllAndStopFromInside) {
    int a = 0;
    int b = 0;
    auto loop = [](int& n) -> Routine {
        while (true) {
            ++n;
            co_await engine::NextTick{};
        }
    };
    auto first = host.StartRoutine(loop(a));
    host.StartRoutine(loop(b));
    rt.Tick();
    first.Stop();
    // A second Stop on an ended routine must change nothing.
    first.Stop();
    rt.Tick();
    // Both counters reach 1 on starting and 2 in the first tick. Only b takes part in the second
    // tick, since first was stopped before it.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    host.StopAllRoutines();
    rt.Tick();
    EXPECT_EQ(b, 3);

    // A routine that stops its own host's routines ends at its next wait.
    int after = 0;
    host.StartRoutine([](Host& h, int& n) -> Routine {
        co_await engine::NextTick{};
        // Stopping does not cut the body off in mid-run: the increment after this call still
        // happens, and the routine is dropped at the following wait, so the second increment is
        // never reached.
        h.StopAllRoutines();
        ++n;
        co_await engine::NextTick{};
        ++n;
    }(host, after));
    rt.RunTicks(3);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(host.RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, StoppingAnOuterRoutineStopsTheOneItAwaits) {
    bool innerFinished = false;
    auto handle = host.StartRoutine([](bool& done) -> Routine {
        co_await [](bool& d) -> Routine {
            co_await engine::WaitSeconds{1.0};
            d = true;
        }(done);
    }(innerFinished));
    rt.Tick();
    // Only the outer handle is held here. The inner routine has had one tick of its 1.0 s wait,
    // and 2.0 s more would have let it finish if it had been left behind.
    handle.Stop();
    rt.RunFor(2.0);
    EXPECT_FALSE(innerFinished);
    EXPECT_EQ(rt.Routines().RunningCount(), 0u);
}

TEST_F(RoutineTest, DestroyingTheHostStopsItsRoutinesAndCalls) {
    bool ran = false;
    host.StartRoutine([](bool& r) -> Routine {
        co_await engine::WaitSeconds{0.1};
        r = true;
    }(ran));
    host.CallLater(0.1, [&] { ran = true; });
    // Both the routine and the delayed call are due after 0.1 s, well within the 0.5 s run below,
    // so either one surviving its host would set the flag.
    object.Destroy();
    rt.RunFor(0.5);
    EXPECT_FALSE(ran);
    EXPECT_EQ(rt.Routines().RunningCount(), 0u);
}

TEST_F(RoutineTest, PhysicsStepWaitsFollowTheScaledFixedStep) {
    std::vector<double> fixedTimes;
    host.StartRoutine([](std::vector<double>& out, engine::Runtime& r) -> Routine {
        for (int i = 0; i < 4; ++i) {
            co_await engine::WaitPhysicsStep{};
            out.push_back(r.Time().FixedTime());
        }
    }(fixedTimes, rt));
    rt.SetTimeScale(0.75f);
    rt.RunTicks(10);  // 10 ticks × 0.0125 s = 0.125 s scaled: six steps due
    ASSERT_EQ(fixedTimes.size(), 4u);
    // Resuming once per step gives fixed times of 0.02, 0.04, 0.06 and 0.08. A wait that resumed
    // once per tick, or skipped a step, would miss these values. The routine ends after four of
    // the six steps.
    for (std::size_t i = 0; i < fixedTimes.size(); ++i) {
        EXPECT_NEAR(fixedTimes[i], 0.02 * static_cast<double>(i + 1), 1e-9);
    }
    EXPECT_EQ(rt.Time().PhysicsStepCount(), 6u);
}

TEST_F(RoutineTest, PredicatesEndOfFrameAndAwaitingAHandle) {
    bool open = false;
    std::vector<std::string> trace;
    auto gate = host.StartRoutine([](bool& o, std::vector<std::string>& t) -> Routine {
        co_await engine::WaitUntil{[&o] { return o; }};
        t.push_back("gate");
    }(open, trace));
    // The handle is passed by value, so the routine holds its own copy in its frame for as long as
    // it waits on the gate.
    host.StartRoutine([](engine::RoutineHandle g, std::vector<std::string>& t) -> Routine {
        co_await g;
        t.push_back("after gate");
        co_await engine::WaitEndOfFrame{};
        t.push_back("end of frame");
    }(gate, trace));
    rt.RunTicks(3);
    EXPECT_TRUE(trace.empty());
    open = true;
    rt.Tick();
    EXPECT_EQ(trace, (std::vector<std::string>{"gate", "after gate", "end of frame"}))
        << "a routine waiting on another goes on in the tick that one ends, and an "
           "end-of-frame wait resumes in the same tick";
}

TEST_F(RoutineTest, DelayedCallsRunInDueOrderAndCanBeCancelled) {
    std::vector<std::string> order;
    host.CallLater(0.2, [&] { order.push_back("late"); });
    host.CallLater(0.1, [&] { order.push_back("early"); });
    // Due at 0.15 s, between the other two, so if it ran it would appear between "early" and
    // "late".
    auto cancelled = host.CallLater(0.15, [&] { order.push_back("cancelled"); });
    host.CallLater("DelayedDisable", 1.0, [&] { order.push_back("named"); });
    EXPECT_TRUE(host.IsCallPending("DelayedDisable"));
    host.CancelCall(cancelled);
    rt.SetTimeScale(0.5f);
    rt.RunFor(0.5);  // 0.25 s scaled
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
    host.CancelCalls("DelayedDisable");
    EXPECT_FALSE(host.IsCallPending("DelayedDisable"));
    // Adds 1.5 s of scaled time to the 0.25 s already passed, which goes beyond the named call's
    // 1.0 s. It would have run by now had it not been cancelled.
    rt.RunFor(3.0);
    EXPECT_EQ(order.size(), 2u);

    // Deactivation does not cancel a delayed call.
    bool fired = false;
    // The scale is still 0.5, so 0.05 s scaled takes 0.1 s of the real 0.5 s run below.
    host.CallLater(0.05, [&] { fired = true; });
    object.SetActive(false);
    rt.RunFor(0.5);
    EXPECT_TRUE(fired);
}

// The walk over a phase holds while routines start and stop under it: a
// hundred routines started by one routine's step (enough to move the list)
// wait for the next tick and then run in start order; one stopped by an
// earlier routine's step in the same phase never resumes.
TEST_F(RoutineTest, RoutinesStartedOrStoppedDuringAPhaseKeepTheOrderOfThatPhase) {
    std::vector<std::string> journal;
    // The tag is taken by value, so each routine owns its string. A reference would point at a
    // temporary that is gone after the start.
    const auto mark = [](std::vector<std::string>& out, std::string tag) -> Routine {
        for (;;) {
            out.push_back(tag);
            co_await engine::NextTick{};
        }
    };
    engine::RoutineHandle victim;
    // The victim's handle goes in by reference because it is assigned only after this routine has
    // started. The first wait below puts off the Stop until the next tick, when the handle names
    // the running victim.
    host.StartRoutine([](std::vector<std::string>& out, Host& h, engine::RoutineHandle& stop,
                         decltype(mark) spawn) -> Routine {
        co_await engine::NextTick{};
        out.push_back("spawner");
        stop.Stop();
        for (int i = 0; i < 100; ++i) {
            h.StartRoutine(spawn(out, "s" + std::to_string(i)));
        }
    }(journal, host, victim, mark));
    victim = host.StartRoutine(mark(journal, "victim"));
    // Drops the "victim" entry written while that routine was starting, so what follows holds only
    // entries from the ticks.
    journal.clear();
    rt.Tick();
    // One "spawner" entry plus 100 first entries. A resumed victim would make it 102, and spawned
    // routines resumed in the same phase would add still more.
    ASSERT_EQ(journal.size(), 101u) << "the spawned ones run at once up to their first wait";
    EXPECT_EQ(journal.front(), "spawner");
    EXPECT_FALSE(victim.IsRunning());
    journal.clear();
    rt.Tick();
    ASSERT_EQ(journal.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(journal[static_cast<std::size_t>(i)], "s" + std::to_string(i));
    }
}

TEST(ClockTest, TicksAdvanceScaledUnscaledAndRejectBadScales) {
    engine::Runtime rt{enginetest::QuietOptions()};
    rt.SetTimeScale(0.75f);
    rt.RunTicks(60);
    const auto& clock = rt.Time();
    EXPECT_EQ(clock.FrameCount(), 60u);
    EXPECT_NEAR(clock.RealtimeSinceStartup(), 1.0, 1e-9);
    EXPECT_NEAR(clock.Time(), 0.75, 1e-6);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.75f / 60.0f);
    EXPECT_FLOAT_EQ(clock.UnscaledDeltaTime(), 1.0f / 60.0f);
    // 0.75 / 0.02 is 37.5, and the half step left over is not run.
    EXPECT_EQ(clock.PhysicsStepCount(), 37u) << "0.75 s of scaled time holds 37 whole steps";
    // Negative and NaN scales throw, whereas 0 is a valid scale that stops scaled time.
    EXPECT_THROW(rt.SetTimeScale(-1.0f), std::invalid_argument);
    EXPECT_THROW(rt.SetTimeScale(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
    // A condition that never holds gives false once the limit is used up. 0.5 s is 30 more ticks,
    // which takes the frame count from 60 to 90.
    EXPECT_FALSE(rt.RunUntil([] { return false; }, 0.5));
    EXPECT_EQ(rt.Time().FrameCount(), 90u);
}

TEST(ClockTest, FixedUpdateRunsOncePerPhysicsStep) {
    std::vector<std::string> journal;
    engine::Runtime rt{enginetest::QuietOptions()};
    auto& rec = rt.CreateObject("R").AddComponent<enginetest::Recorder>(journal, "r");
    rt.Tick();  // starts the component; its first step is due now too but it was not started
    // Taken after the starting tick, so only steps the started component could see are compared.
    const auto before = rt.Time().PhysicsStepCount();
    rt.RunTicks(30);
    EXPECT_EQ(static_cast<std::uint64_t>(rec.fixedUpdates), rt.Time().PhysicsStepCount() - before);
}

}  // namespace

namespace {

// Waits the given number of times and ends during the last of those ticks, so an argument of 1
// ends it in the first tick after its start.
Routine TicksThenEnd(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        co_await engine::NextTick{};
    }
}

}  // namespace

// A finished routine's frame is kept for the next one started, but only once
// nothing refers to it any more: a handle kept on an ended routine must go on
// reading it as ended, never as whatever runs in its place.
TEST_F(RoutineTest, FramesOfFinishedRoutinesAreReusedOnceNoHandleHoldsThem) {
    engine::RoutineScheduler& routines = rt.Routines();
    // Counts are compared with this starting value, so the test does not depend on the scheduler
    // having no spare frames at first.
    const std::size_t spareAtFirst = routines.SpareFrameCount();
    engine::RoutineHandle kept = host.StartRoutine(TicksThenEnd(1));
    for (int i = 0; i < 3; ++i) {
        host.StartRoutine(TicksThenEnd(1));
    }
    rt.RunTicks(2);
    EXPECT_EQ(routines.RunningCount(), 0u);
    EXPECT_EQ(routines.SpareFrameCount(), spareAtFirst + 3) << "the kept handle holds one";
    EXPECT_FALSE(kept.IsRunning());

    for (int i = 0; i < 3; ++i) {
        host.StartRoutine(TicksThenEnd(5));
    }
    EXPECT_EQ(routines.SpareFrameCount(), spareAtFirst) << "all three reused";
    EXPECT_FALSE(kept.IsRunning()) << "not one of the new routines";
    // Letting go of the last handle is what hands the frame back. The three new routines have not
    // been ticked and still hold theirs, so the count rises by just one.
    kept = {};
    EXPECT_EQ(routines.SpareFrameCount(), spareAtFirst + 1);
}

// A handle may outlive the Runtime whose routine it names.
TEST(RoutineFrames, AHandleOutlivesItsRuntime) {
    // Declared outside the inner scope so that it is still there after the runtime is destroyed,
    // with its routine only 3 ticks into 100.
    engine::RoutineHandle kept;
    {
        engine::Runtime local{enginetest::QuietOptions()};
        auto& h = local.CreateObject("Host").AddComponent<Host>();
        kept = h.StartRoutine(TicksThenEnd(100));
        local.RunTicks(3);
        EXPECT_TRUE(kept.IsRunning());
    }
    EXPECT_FALSE(kept.IsRunning());
    // With the runtime gone, stopping must do nothing, and clearing the handle must release the
    // last hold on the routine without reaching for the scheduler.
    kept.Stop();
    kept = {};
}
