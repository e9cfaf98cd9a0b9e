/*
 * Checks the movement routines on their own, and then the full action sequences built from them.
 * MoveScene runs one routine on a bare runtime and measures how long it lasts. SequenceScene puts
 * a unit on a real board and keeps a journal of its events with time, position and animator state,
 * which the sequence tests compare with expected orders and durations. Time advances only through
 * runtime ticks, so durations are checked to within a frame per wait, while many end positions are
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/core/Clock.h"
#include "engine/core/Renderers.h"
#include "engine/math/MathUtil.h"
#include "engine/ui/Animator.h"
#include "game/presentation/AnimationBehaviour.h"
#include "game/turn/ActionAnimation.h"

namespace {

using engine::Quat;
using engine::Vec3;
using game::ActionAnimation;
using game::AnimationBehaviour;
using game::AnimationType;
using gametest::BoardFixture;

constexpr double kTick = engine::Clock::kTickSeconds;
// Scaled and unscaled clocks add up float frame times in double.
constexpr double kTimeTolerance = 1e-5;

// Adds nothing to Component: the tests need an object whose StartRoutine can carry a routine.
class RoutineHost : public engine::Component {};

engine::RuntimeOptions Quiet() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// Each of `moves` frame-stepped waits in a row overruns its duration by less
// than one frame of dt.
void ExpectLasts(double elapsed, double duration, int moves, double dt) {
    // Ending early is never allowed beyond rounding, while ending late is allowed by one frame per
    // wait. For 0.31 s in two waits the result must lie between 0.31 and 0.31 + 2 * dt. With
    // duration 0 and no waits, both moments must fall in the same frame.
    EXPECT_GE(elapsed, duration - kTimeTolerance);
    EXPECT_LT(elapsed, duration + moves * dt + kTimeTolerance);
}

// A mover, a target and a host for the routines, on a bare runtime.
struct MoveScene {
    MoveScene() : rt(Quiet()) {
        host = &rt.CreateObject("Host").AddComponent<RoutineHost>();
        mover = &rt.CreateObject("Mover").GetTransform();
        target = &rt.CreateObject("Target").GetTransform();
        // The target lies 5 units from the origin on the flat plane (3, 4, 5), which keeps the
        // expected fractions of the way simple.
        target->SetPosition({3.0f, 0.0f, 4.0f});
        // This instance is never set up or played; it only lends its member routines to the tests.
        moves.emplace(host, Vec3{}, false);
        // The first step of a routine takes the frame time of the last tick.
        rt.Tick();
    }

    // Scaled seconds from the start until the routine has ended.
    double RunToEnd(engine::Routine routine) {
        // Read before StartRoutine, because the routine's first step already belongs to the
        // measured time.
        const double start = rt.Time().FrameTime();
        engine::RoutineHandle handle = host->StartRoutine(std::move(routine));
        // The limit turns a routine that never ends into a failure instead of a hang.
        EXPECT_TRUE(rt.RunUntil([&] { return !handle.IsRunning(); }, 5.0));
        return rt.Time().FrameTime() - start;
    }

    Vec3 FlatTowardsTarget() const {
        Vec3 d = target->Position() - mover->Position();
        // Dropping the height keeps the direction level: from the origin to (3, 0, 4) it gives
        // (0.6, 0, 0.8).
        d.y = 0.0f;
        return d.Normalized();
    }

    // Declared ahead of the pointers and of moves, so that moves is destroyed while the runtime
    // and its host still exist.
    engine::Runtime rt;
    RoutineHost* host = nullptr;
    engine::Transform* mover = nullptr;
    engine::Transform* target = nullptr;
    // An instance for the moves that turn alongside themselves.
    std::optional<ActionAnimation> moves;
};

// Each case gives its own duration, prepares a new scene, starts one routine and checks the final
// pose. The duration is both passed to the routine and used as the expected running time.
TEST(AnimationMoves, EachEndsExactlyOnItsTargetAfterItsDuration) {
    struct Case {
        const char* name;
        float duration;
        std::function<void(MoveScene&)> setup;
        std::function<engine::Routine(MoveScene&, float)> start;
        std::function<void(MoveScene&)> check;
    };
    const auto noSetup = [](MoveScene&) {};
    // A mover that already faces its target has no turn left to make alongside the move, so its
    // end position can be held to 1e-5. The test that starts Shift from another facing has to
    // allow 1e-3.
    const auto faceTarget = [](MoveScene& s) {
        s.mover->SetRotation(Quat::LookRotation(s.FlatTowardsTarget()));
    };
    const Case cases[] = {
        {"Rotate", 0.33f, noSetup,
         [](MoveScene& s, float d) {
             return AnimationBehaviour::Rotate(*s.mover, *s.target, d, false);
         },
         [](MoveScene& s) {
             EXPECT_TRUE(Quat::ApproxEqual(s.mover->Rotation(),
                                           Quat::LookRotation({3.0f, 0.0f, 4.0f}), 1e-5f));
         }},
        {"RotateY", 0.25f, noSetup,
         [](MoveScene& s, float d) { return AnimationBehaviour::RotateY(*s.mover, 135.0f, d); },
         [](MoveScene& s) {
             EXPECT_TRUE(
                 Quat::ApproxEqual(s.mover->Rotation(), Quat::Euler(0.0f, 135.0f, 0.0f), 1e-5f));
         }},
        {"RotateX", 0.325f, noSetup,
         [](MoveScene& s, float d) { return AnimationBehaviour::RotateX(*s.mover, -15.0f, d); },
         [](MoveScene& s) {
             EXPECT_TRUE(
                 Quat::ApproxEqual(s.mover->Rotation(), Quat::Euler(-15.0f, 0.0f, 0.0f), 1e-5f));
         }},
        {"Leap", 0.155f, noSetup,
         [](MoveScene& s, float d) { return AnimationBehaviour::Leap(*s.mover, 5.0f, d); },
         [](MoveScene& s) {
             EXPECT_EQ(s.mover->Position(), (Vec3{0.0f, 5.0f, 0.0f}));
         }},
        {"Leap shorter than a frame", 0.004f, noSetup,
         [](MoveScene& s, float d) { return AnimationBehaviour::Leap(*s.mover, 5.0f, d); },
         [](MoveScene& s) { EXPECT_EQ(s.mover->Position().y, 5.0f); }},
        {"Stagger in the parent's space", 0.165f,
         [](MoveScene& s) {
             // Parent and child spaces are made to differ by an offset and a 70 degree turn, so a
             // routine that wrote world values instead of local ones would miss the expected pose.
             s.mover->SetParent(s.target, false);
             s.target->SetRotation(Quat::Euler(0.0f, 70.0f, 0.0f));
             s.mover->Object().AddComponent<engine::MeshRenderer>();
         },
         [](MoveScene& s, float d) {
             return AnimationBehaviour::Stagger(
                 *s.mover, {0.25f, 0.0f, 0.0f}, Quat::Euler(0.0f, 0.0f, 30.0f), d,
                 {s.mover->Object().GetComponent<engine::MeshRenderer>()}, 10.0f);
         },
         [](MoveScene& s) {
             EXPECT_EQ(s.mover->LocalPosition(), (Vec3{0.25f, 0.0f, 0.0f}));
             EXPECT_TRUE(Quat::ApproxEqual(s.mover->LocalRotation(), Quat::Euler(0.0f, 0.0f, 30.0f),
                                           1e-5f));
             // The saturation must end on the value passed as the last argument, 10, just as the
             // pose ends on its target.
             EXPECT_EQ(s.mover->Object()
                           .GetComponent<engine::MeshRenderer>()
                           ->GetMaterial()
                           .saturationPower,
                       10.0f);
         }},
        {"Move keeps the height", 0.31f,
         [](MoveScene& s) {
             // The target is at height 0, so a mover that ends at height 2 shows that only x and z
             // travel.
             s.mover->SetPosition({0.0f, 2.0f, 0.0f});
         },
         [](MoveScene& s, float d) { return s.moves->Move(*s.mover, *s.target, d, false); },
         [](MoveScene& s) {
             EXPECT_EQ(s.mover->Position(), (Vec3{3.0f, 2.0f, 4.0f}));
         }},
        {"Shift back", 0.275f, faceTarget,
         [](MoveScene& s, float d) {
             // A negative distance goes away from the target. The end lies at -0.33 / 5 of the
             // way, which is (-0.198, 0, -0.264).
             return s.moves->Shift(*s.mover, *s.target, d, -0.33f, false);
         },
         [](MoveScene& s) {
             EXPECT_TRUE(Vec3::ApproxEqual(s.mover->Position(),
                                           Vec3{3.0f, 0.0f, 4.0f} * (-0.33f / 5.0f), 1e-5f));
         }},
        {"Shift back onto the target", 0.1375f,
         [](MoveScene& s) {
             // With the last flag set, the end point is the target itself and the distance of 1.0
             // does not shorten the way: from (1, 0, 1) the mover must reach (3, 0, 4) exactly.
             s.mover->SetPosition({1.0f, 0.0f, 1.0f});
         },
         [](MoveScene& s, float d) { return s.moves->Shift(*s.mover, *s.target, d, 1.0f, true); },
         [](MoveScene& s) { EXPECT_EQ(s.mover->Position(), s.target->Position()); }},
        {"Attack stops half a unit short", 0.1375f, faceTarget,
         [](MoveScene& s, float d) { return s.moves->Attack(*s.mover, *s.target, d); },
         [](MoveScene& s) {
             // Of the 5 units to the target, 4.5 are covered, which puts the mover at (2.7, 0,
             // 3.6).
             EXPECT_TRUE(Vec3::ApproxEqual(s.mover->Position(),
                                           Vec3{3.0f, 0.0f, 4.0f} * (4.5f / 5.0f), 1e-5f));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveScene s;
        c.setup(s);
        // Each routine counts as a single wait, so even the 0.004 s leap may take up to one whole
        // frame.
        ExpectLasts(s.RunToEnd(c.start(s, c.duration)), c.duration, 1, kTick);
        c.check(s);
    }
}

TEST(AnimationMoves, ReadTheTargetEveryFrame) {
    struct Case {
        const char* name;
        std::function<engine::Routine(MoveScene&)> start;
        Vec3 expected;  // after the target jumped to (-2, 0, 6) midway
    };
    const Case cases[] = {
        {"Move",
         [](MoveScene& s) { return s.moves->Move(*s.mover, *s.target, 0.31f, false); },
         {-2.0f, 0.0f, 6.0f}},
        {"Shift back onto the target",
         [](MoveScene& s) { return s.moves->Shift(*s.mover, *s.target, 0.31f, 1.0f, true); },
         {-2.0f, 0.0f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveScene s;
        engine::RoutineHandle handle = s.host->StartRoutine(c.start(s));
        // Eight ticks have to fall inside the 0.31 s of the move. A longer tick could let the
        // routine end before the target jumps, and the test would fail.
        s.rt.RunTicks(8);
        s.target->SetPosition({-2.0f, 0.0f, 6.0f});
        ASSERT_TRUE(s.rt.RunUntil([&] { return !handle.IsRunning(); }, 2.0));
        // A routine that read its target once at the start would end at (3, 0, 4) instead.
        EXPECT_EQ(s.mover->Position(), c.expected);
    }
}

// The first two targets are one unit above the mover, yet the expected forward vectors are level,
// so height must not tilt it. For a target straight above or below, the level direction has no
// length and there is nothing to turn towards.
TEST(AnimationMoves, RotateFacesTheTargetOrAwayAndIgnoresOneStraightAbove) {
    struct Case {
        Vec3 target;
        bool invert;
        std::optional<Vec3> forward;  // none: the rotation must not change
    };
    const Case cases[] = {
        {{4.0f, 1.0f, 0.0f}, false, Vec3{1.0f, 0.0f, 0.0f}},
        {{4.0f, 1.0f, 0.0f}, true, Vec3{-1.0f, 0.0f, 0.0f}},
        {{0.0f, 3.0f, 0.0f}, false, std::nullopt},
        {{0.0f, -3.0f, 0.0f}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "invert " << c.invert << " target " << c.target);
        MoveScene s;
        // A start of 40 degrees lets an unwanted reset to the identity rotation show up in the two
        // cases that must not turn.
        s.mover->SetRotation(Quat::Euler(0.0f, 40.0f, 0.0f));
        const Quat start = s.mover->Rotation();
        s.target->SetPosition(c.target);
        s.RunToEnd(AnimationBehaviour::Rotate(*s.mover, *s.target, 0.33f, c.invert));
        if (c.forward) {
            EXPECT_TRUE(Vec3::ApproxEqual(s.mover->Forward(), *c.forward, 1e-5f));
        } else {
            // Zero tolerance: the rotation has to be left alone, not merely brought back close to
            // its start.
            EXPECT_TRUE(Quat::ApproxEqual(s.mover->Rotation(), start, 0.0f));
        }
    }
}

TEST(AnimationMoves, ShiftStepsAwayFacingTheTargetOrTurningFromIt) {
    // The target lies along +x; the mover starts at the origin facing +z.
    struct Case {
        float distance;
        Vec3 facing;
    };
    // The sign decides the facing, not the way travelled. With -0.5 the mover faces +x and backs
    // off; with 0.5 it turns to -x and walks forward. Both end at x = -0.5.
    for (const Case& c : {Case{-0.5f, {1.0f, 0.0f, 0.0f}}, Case{0.5f, {-1.0f, 0.0f, 0.0f}}}) {
        SCOPED_TRACE(c.distance);
        MoveScene s;
        s.target->SetPosition({4.0f, 0.0f, 0.0f});
        s.RunToEnd(s.moves->Shift(*s.mover, *s.target, 0.275f, c.distance, false));
        EXPECT_TRUE(Vec3::ApproxEqual(s.mover->Forward(), c.facing, 1e-4f));
        EXPECT_TRUE(Vec3::ApproxEqual(s.mover->Position(), {-0.5f, 0.0f, 0.0f}, 1e-3f))
            << "both step away from the target";
    }
}

TEST(AnimationMoves, AnglesTurnAlongTheShorterArcAcrossZero) {
    struct Case {
        bool yaw;  // RotateY, else RotateX
        float from;
        float to;
    };
    const Case cases[] = {
        {true, 350.0f, 10.0f},
        {true, 10.0f, 350.0f},
        {false, 10.0f, -15.0f},
        {false, 345.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.yaw ? "yaw " : "pitch ") << c.from << " to " << c.to);
        MoveScene s;
        s.mover->SetEulerAngles(c.yaw ? Vec3{0.0f, c.from, 0.0f} : Vec3{c.from, 0.0f, 0.0f});
        // Read back as Euler angles, a pitch of -15 may come out as 345, so the angles are
        // compared through DeltaAngle and never directly.
        const auto angle = [&] {
            const Vec3 e = s.mover->EulerAngles();
            return c.yaw ? e.y : e.x;
        };
        // The signed shorter way: 350 to 10 gives 20 and not -340, 10 to 350 gives -20, 10 to -15
        // gives -25, and 345 to 20 gives 35.
        const float arc = engine::DeltaAngle(c.from, c.to);
        engine::RoutineHandle handle =
            s.host->StartRoutine(c.yaw ? AnimationBehaviour::RotateY(*s.mover, c.to, 0.25f)
                                       : AnimationBehaviour::RotateX(*s.mover, c.to, 0.25f));
        // The pose is sampled before each tick, and the angle turned so far must stay between 0
        // and the arc. For 350 to 10 that is 0 to 20, so a turn the long way round fails on an
        // early frame.
        while (handle.IsRunning()) {
            const float turned = engine::DeltaAngle(c.from, angle());
            EXPECT_GE(turned, std::min(0.0f, arc) - 1e-3f);
            EXPECT_LE(turned, std::max(0.0f, arc) + 1e-3f);
            s.rt.Tick();
        }
        EXPECT_NEAR(engine::DeltaAngle(angle(), c.to), 0.0f, 1e-3f);
    }
}

TEST(AnimationMoves, StaggerFadesSaturationTowardsItsTarget) {
    MoveScene s;
    auto& renderer = s.mover->Object().AddComponent<engine::MeshRenderer>();
    // The zero offset and identity rotation match the mover's starting pose, which leaves the
    // saturation fade as the one visible change.
    engine::RoutineHandle handle = s.host->StartRoutine(
        AnimationBehaviour::Stagger(*s.mover, {}, Quat::Identity(), 0.66f, {&renderer}, 0.0f));
    // The starting bound for the first sample. After that each sample may not exceed the one
    // before, so the fade has to fall steadily and may not overshoot below 0.
    float previous = 1.0f;
    while (handle.IsRunning()) {
        const float now = renderer.GetMaterial().saturationPower;
        EXPECT_LE(now, previous);
        EXPECT_GE(now, 0.0f);
        previous = now;
        s.rt.Tick();
    }
    EXPECT_EQ(renderer.GetMaterial().saturationPower, 0.0f);
}

game::AbilityData AbilityOf(std::string id) {
    game::AbilityData data;
    data.id = std::move(id);
    data.actionType = game::ActionType::Attack;
    data.targetableArea = gametest::EmptyPattern();
    return data;
}

// Lets a test find an action already animating when it starts.
class BusyAction : public ActionAnimation {
  public:
    using ActionAnimation::ActionAnimation;
    void MarkAnimating() { isAnimating = true; }
};

// A Yellow unit on cell 17 with one ability, a host standing in for the match
// object, and a journal of the unit's six events.
struct SequenceScene {
    // A row has seven cells, so 17 + 2 * 7 + 1 = 32.
    static constexpr int kStartCell = 17;
    static constexpr int kTargetCell = 32;  // two rows ahead, one column aside

    // Snapshot taken inside the event handler. It keeps both clocks, because sequences run in
    // scaled time while realTime follows the unscaled one, and animating stays false unless a test
    // has set watched.
    struct Entry {
        std::string event;
        double time;
        double realTime;
        int state;
        Vec3 position;
        bool animating;
    };

    explicit SequenceScene(float timeScale = 1.0f) {
        const game::Ability& ability = f.AddAbility(AbilityOf("Strike"));
        const game::Unit& def =
            f.AddUnit(BoardFixture::UnitOf("Archer", game::UnitTier::Pawn, 3), {&ability});
        unit = &f.Spawn(def, kStartCell, game::UnitTeam::Yellow);
        host = &f.rt->CreateObject("Match").AddComponent<RoutineHost>();
        target = &f.board->CellAt(kTargetCell)->GetTransform();
        // The scale is set before the tick, so the frame time that a sequence's first step picks
        // up is already scaled.
        f.rt->SetTimeScale(timeScale);
        f.rt->Tick();
        Record(unit->UnitStartAction(), "Start");
        Record(unit->UnitToTargetStart(), "ToTarget");
        Record(unit->UnitEndAction(), "End");
        Record(unit->UnitCompleteAction(), "Complete");
        Record(unit->UnitShootAction(), "Shoot");
        Record(unit->UnitShowAction(), "Show");
    }
    // The event handlers capture this scene's address, so a copy would go on writing to the
    // journal of the original.
    SequenceScene(const SequenceScene&) = delete;
    SequenceScene& operator=(const SequenceScene&) = delete;

    // The animation type doubles as the action id. The final 0 picks the unit's first ability, and
    // a null projectile means that the unit itself is what moves.
    std::unique_ptr<ActionAnimation> Make(AnimationType type,
                                          engine::Transform* projectile = nullptr) {
        auto action = std::make_unique<ActionAnimation>(host, target->Position(), false);
        action->SetupAnimation(static_cast<std::uint8_t>(type), unit, target, projectile, 0);
        return action;
    }
    bool RunUntilIdle(const ActionAnimation& action, double limit = 5.0) {
        return f.rt->RunUntil([&] { return !action.IsAnimating(); }, limit);
    }
    engine::Runtime& Rt() { return *f.rt; }
    Vec3 CellPosition(int cell) const { return f.board->CellAt(cell)->GetTransform().Position(); }
    engine::Animator& Animator() const { return *unit->AttackAnimator(); }

    std::vector<std::string> Events() const {
        std::vector<std::string> names;
        for (const Entry& e : journal) {
            names.push_back(e.event);
        }
        return names;
    }
    // Counts from zero: Find("Complete", 1) gives the second entry. The short-circuit keeps nth
    // from being decremented on other events. The pointer leads into the journal vector, so a
    // later event can invalidate it.
    const Entry* Find(const std::string& event, int nth = 0) const {
        for (const Entry& e : journal) {
            if (e.event == event && nth-- == 0) {
                return &e;
            }
        }
        return nullptr;
    }

    BoardFixture f;
    game::UnitEntity* unit = nullptr;
    RoutineHost* host = nullptr;
    engine::Transform* target = nullptr;
    std::vector<Entry> journal;
    // Set by a test to learn whether the action animates at each event.
    const ActionAnimation* watched = nullptr;

  private:
    void Record(engine::Event<>& event, std::string name) {
        // The name is captured by value, because the parameter is gone by the time the event is
        // raised.
        event.Subscribe([this, name] {
            journal.push_back({name, f.rt->Time().FrameTime(), f.rt->Time().UnscaledTime(),
                               Animator().GetInteger("State"), unit->GetTransform().Position(),
                               watched != nullptr && watched->IsAnimating()});
        });
    }
};

TEST(ActionSequenceTiming, EventsComeInOrderAtTheirTimesInScaledSeconds) {
    // Seconds after the event before; moves is how many frame-stepped waits
    // lie between, each of which may overrun by less than a frame.
    struct Step {
        const char* event;
        double seconds;
        int moves;
    };
    struct Case {
        AnimationType type;
        std::vector<Step> steps;
    };
    const Step start{"Start", 0.0, 0};
    const Step turned{"ToTarget", 0.33, 1};
    // A leap's 0.31 s are two halves of 0.155 s. Casts land halfway: 0.65 / 2 = 0.325 and 0.45 / 2
    // = 0.225. An attack's blow comes after 0.275 + 0.1375 = 0.4125 s, and the way back takes
    // another 0.1375 s.
    const std::vector<Case> cases = {
        {AnimationType::Move, {start, turned, {"End", 0.31, 1}, {"Complete", 0.0, 0}}},
        {AnimationType::Leap, {start, turned, {"End", 0.31, 2}, {"Complete", 0.0, 0}}},
        {AnimationType::Teleport, {start, turned, {"End", 0.0, 0}, {"Complete", 0.0, 0}}},
        // A cast lasts 0.65 s, a quick cast 0.45 s.
        {AnimationType::Cast, {start, turned, {"End", 0.325, 1}, {"Complete", 0.325, 1}}},
        {AnimationType::QuickCast, {start, turned, {"End", 0.225, 1}, {"Complete", 0.225, 1}}},
        {AnimationType::Attack, {start, turned, {"End", 0.4125, 2}, {"Complete", 0.1375, 1}}},
        // The shot itself lands no hit: its projectile flight does.
        {AnimationType::Shoot,
         {start, turned, {"Shoot", 0.2, 1}, {"Show", 0.33, 1}, {"Complete", 0.55, 2}}},
    };
    // The slower scale tells scaled from real durations: at 0.75 the 0.33 s turn takes at least
    // 0.33 / 0.75 = 0.44 real seconds.
    for (const float scale : {1.0f, 0.75f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << game::EnumName(c.type) << " at time scale " << scale);
            SequenceScene s(scale);
            auto action = s.Make(c.type);
            s.watched = action.get();
            action->PlayAnimation();
            ASSERT_TRUE(s.RunUntilIdle(*action));
            // Running on after the action is idle gives a late or repeated event the chance to
            // appear, which the exact comparison below would catch.
            s.Rt().RunFor(1.0);

            std::vector<std::string> expected;
            for (const Step& step : c.steps) {
                expected.push_back(step.event);
            }
            // Must stop the test on a mismatch, because the loop below indexes the journal by the
            // positions of the expected steps.
            ASSERT_EQ(s.Events(), expected);
            // Starts at 1 because each step is measured from the event before it, and the first
            // event has none.
            for (std::size_t i = 1; i < c.steps.size(); ++i) {
                SCOPED_TRACE(c.steps[i].event);
                const auto& before = s.journal[i - 1];
                const auto& now = s.journal[i];
                // At a smaller scale a frame adds less scaled time, so the allowed overrun shrinks
                // with it.
                ExpectLasts(now.time - before.time, c.steps[i].seconds, c.steps[i].moves,
                            kTick * scale);
                EXPECT_GE(now.realTime - before.realTime, c.steps[i].seconds / scale - 1e-5)
                    << "durations are scaled seconds";
            }
            // The flag has to be set from the first event through Complete; it is cleared only
            // after the last handlers have run.
            for (const auto& entry : s.journal) {
                EXPECT_TRUE(entry.animating) << entry.event;
            }
            EXPECT_FALSE(action->IsAnimating());
        }
    }
}

TEST(ActionSequenceTiming, WaitsOneFrameWhenAlreadyAnimating) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        SequenceScene s;
        BusyAction action(s.host, {}, false);
        action.SetupAnimation(static_cast<std::uint8_t>(AnimationType::Move), s.unit, s.target,
                              nullptr, 0);
        if (busy) {
            action.MarkAnimating();
        }
        const double played = s.Rt().Time().FrameTime();
        action.PlayAnimation();
        // An idle action raises its start event inside PlayAnimation itself. A busy one has raised
        // nothing yet and needs the next tick.
        EXPECT_EQ(s.journal.empty(), busy);
        s.Rt().Tick();
        ASSERT_FALSE(s.journal.empty());
        EXPECT_NEAR(s.journal[0].time - played, busy ? kTick : 0.0, kTimeTolerance);
        ASSERT_TRUE(s.RunUntilIdle(action));
        ASSERT_NE(s.Find("ToTarget"), nullptr);
        // The turn is measured from the start event, so the extra frame of waiting may not eat
        // into its duration.
        ExpectLasts(s.Find("ToTarget")->time - s.journal[0].time, 0.33, 1, kTick);
    }
}

// Each case plays its action a given number of times at once, and then once more after 1.5 s. A
// move is over after about 0.33 + 0.31 = 0.64 s, so that last call meets a finished sequence. It
// must still add nothing to the move's four events.
TEST(ActionSequencePlay, StartsAPreparedSequenceOnlyOnce) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ActionAnimation>(SequenceScene&)> make;
        int plays;
        std::size_t events;
    };
    const Case cases[] = {
        {"played twice", [](SequenceScene& s) { return s.Make(AnimationType::Move); }, 2, 4},
        {"played again after it ended",
         [](SequenceScene& s) { return s.Make(AnimationType::Move); }, 1, 4},
        {"empty action",
         [](SequenceScene&) { return std::make_unique<ActionAnimation>(nullptr, Vec3{}, false); },
         2, 0},
        {"never set up",
         [](SequenceScene& s) { return std::make_unique<ActionAnimation>(s.host, Vec3{}, false); },
         1, 0},
        {"set up without a unit",
         [](SequenceScene& s) {
             auto action = std::make_unique<ActionAnimation>(s.host, Vec3{}, false);
             // Action id 0 is valid here; the missing unit is what keeps a sequence from being
             // prepared.
             action->SetupAnimation(0, nullptr, s.target, nullptr, 0);
             return action;
         },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceScene s;
        auto action = c.make(s);
        for (int i = 0; i < c.plays; ++i) {
            action->PlayAnimation();
        }
        s.Rt().RunFor(1.5);
        action->PlayAnimation();
        s.Rt().RunFor(1.5);
        EXPECT_EQ(s.journal.size(), c.events);
        EXPECT_FALSE(action->IsAnimating());
    }
}

TEST(ActionSequencePlay, RefusesAnActionIdBeyondTheSevenSequences) {
    SequenceScene s;
    ActionAnimation action(s.host, {}, false);
    // None has no sequence behind it, so set-up has to throw instead of reaching past the known
    // ones.
    EXPECT_THROW(action.SetupAnimation(static_cast<std::uint8_t>(AnimationType::None), s.unit,
                                       s.target, nullptr, 0),
                 std::out_of_range);
    // After the refused set-up nothing is prepared, so playing must be a quiet no-op.
    action.PlayAnimation();
    s.Rt().RunFor(1.0);
    EXPECT_TRUE(s.journal.empty());
}

TEST(ActionSequenceMoves, LeapPeaksAtHeightFiveAndLandsOnTheTarget) {
    SequenceScene s;
    const Vec3 start = s.unit->GetTransform().Position();
    auto action = s.Make(AnimationType::Leap);
    action->PlayAnimation();
    float peak = start.y;
    // The height is sampled between ticks, because the top is reached only for a moment. The rise
    // ends exactly on its height, so the peak can be compared without a tolerance.
    while (action->IsAnimating()) {
        peak = std::max(peak, s.unit->GetTransform().Position().y);
        s.Rt().Tick();
    }
    EXPECT_EQ(peak, 5.0f);
    const auto* end = s.Find("End");
    ASSERT_NE(end, nullptr);
    const Vec3 cell = s.CellPosition(SequenceScene::kTargetCell);
    // x and z come from the target cell, but y from the start, which shows that the fall undoes
    // the rise.
    EXPECT_EQ(end->position, (Vec3{cell.x, start.y, cell.z})) << "back at the start height";
}

TEST(ActionSequenceMoves, TeleportArrivesAtOnceButTurnsFirst) {
    SequenceScene s;
    const Vec3 start = s.unit->GetTransform().Position();
    auto action = s.Make(AnimationType::Teleport);
    action->PlayAnimation();
    ASSERT_TRUE(s.RunUntilIdle(*action));
    // Looked up after the action is idle, when the journal no longer grows and the pointers stay
    // valid.
    const auto* begun = s.Find("Start");
    const auto* turned = s.Find("ToTarget");
    const auto* landed = s.Find("End");
    ASSERT_TRUE(begun && turned && landed);
    EXPECT_EQ(turned->position, start) << "nothing moves during the turn";
    EXPECT_GE(turned->time - begun->time, 0.33 - kTimeTolerance);
    EXPECT_EQ(landed->position, s.CellPosition(SequenceScene::kTargetCell));
    EXPECT_EQ(landed->time, turned->time) << "placed in the same frame";
}

TEST(ActionSequenceMoves, MeleeAndShotReturnToTheirCell) {
    struct Case {
        AnimationType type;
        // Left empty for the shot, which raises no End of its own and therefore has no blow to
        // measure.
        std::optional<float> shortOfTarget;  // distance at the blow
    };
    for (const Case& c : {Case{AnimationType::Attack, 0.5f}, Case{AnimationType::Shoot, {}}}) {
        SCOPED_TRACE(game::EnumName(c.type));
        SequenceScene s;
        auto action = s.Make(c.type);
        action->PlayAnimation();
        ASSERT_TRUE(s.RunUntilIdle(*action));
        if (c.shortOfTarget) {
            ASSERT_NE(s.Find("End"), nullptr);
            EXPECT_NEAR(Vec3::Distance(s.Find("End")->position, s.target->Position()),
                        *c.shortOfTarget, 1e-3f);
        }
        // Compared exactly: a small remainder after each return would add up over the turns of a
        // match.
        EXPECT_EQ(s.unit->GetTransform().Position(), s.CellPosition(SequenceScene::kStartCell));
    }
}

TEST(ActionSequenceMoves, DriveTheAttackAnimatorState) {
    // The animator starts at 9 so that an untouched value shows.
    struct Case {
        AnimationType type;
        const char* landing;  // the event at which the effect lands
        int stateAtLanding;
        int stateAtEnd;
    };
    // The four kinds that strike or cast set their own state, 1 for the attack, 2 for both casts
    // and 3 for the shot, and are back at 0 by Complete. The three movement kinds must leave the 9
    // untouched.
    const Case cases[] = {
        {AnimationType::Move, "End", 9, 9},      {AnimationType::Leap, "End", 9, 9},
        {AnimationType::Teleport, "End", 9, 9},  {AnimationType::Cast, "End", 2, 0},
        {AnimationType::QuickCast, "End", 2, 0}, {AnimationType::Attack, "End", 1, 0},
        {AnimationType::Shoot, "Shoot", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(game::EnumName(c.type));
        SequenceScene s;
        s.Animator().SetInteger("State", 9);
        auto action = s.Make(c.type);
        action->PlayAnimation();
        ASSERT_TRUE(s.RunUntilIdle(*action));
        ASSERT_NE(s.Find(c.landing), nullptr);
        // The state comes from the journal, as it was when the event was raised. Read from the
        // animator now, it would show the final value.
        EXPECT_EQ(s.Find(c.landing)->state, c.stateAtLanding);
        EXPECT_EQ(s.Find("Complete")->state, c.stateAtEnd);
    }
}

TEST(ActionSequenceMoves, ShotLandsWhenItsProjectileArrives) {
    SequenceScene s;
    engine::Transform& arrow = s.Rt().CreateObject("Arrow").GetTransform();
    // Captured by reference in the handler below and kept out here, so that the flight outlives
    // the handler that starts it.
    std::unique_ptr<ActionAnimation> flight;
    // What a projectile catalyst does on release: a flight of the shooter,
    // started at once, whose start transform is the projectile.
    s.unit->UnitShootAction().Subscribe([&] {
        arrow.SetPosition(s.unit->GetTransform().Position());
        flight = s.Make(AnimationType::Move, &arrow);
        flight->PlayAnimation();
    });
    auto shot = s.Make(AnimationType::Shoot);
    shot->PlayAnimation();
    ASSERT_TRUE(s.Rt().RunUntil(
        [&] { return !shot->IsAnimating() && flight && !flight->IsAnimating(); }, 5.0));

    EXPECT_EQ(flight->StartTransform(), &arrow);
    EXPECT_EQ(flight->AbilityEntity(), s.unit->Abilities().at(0));
    EXPECT_EQ(arrow.Position(), s.target->Position());
    EXPECT_EQ(s.unit->GetTransform().Position(), s.CellPosition(SequenceScene::kStartCell))
        << "the shooter stays behind";
    const auto events = s.Events();
    // Both actions raise events on the same unit. Each contributes one Start and one Complete, but
    // the single End comes from the flight.
    EXPECT_EQ(std::count(events.begin(), events.end(), "End"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Start"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Complete"), 2);
    const auto* released = s.Find("Shoot");
    const auto* hit = s.Find("End");
    ASSERT_TRUE(released && hit);
    // The flight is a full move sequence, so a turn of 0.33 s comes before the 0.31 s of travel.
    ExpectLasts(hit->time - released->time, 0.33 + 0.31, 2, kTick);
    ASSERT_NE(s.Find("Complete", 1), nullptr);
    // The flight completes about 0.64 s after the release and the shooter after 0.33 + 0.55 = 0.88
    // s, so the second Complete is the shooter's.
    EXPECT_LT(hit->time, s.Find("Complete", 1)->time) << "before the shooter is done";
}

TEST(ActionSequenceLifetime, DestroyingTheActionOrItsHostStopsTheSequence) {
    struct Case {
        const char* name;
        AnimationType type;
        // Who goes: the action in a handler of this event, else the action
        // (or the host) once `ticks` frames have run.
        const char* during;
        // 28 ticks have to fall after the 0.33 s turn but before the following 0.31 s of travel
        // ends, and 5 ticks inside the turn. A different tick length would call for other counts.
        int ticks;
        bool hostGoes;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"action destroyed while turning", AnimationType::Move, nullptr, 5, false, {"Start"}},
        {"action destroyed mid leap",
         AnimationType::Leap,
         nullptr,
         28,
         false,
         {"Start", "ToTarget"}},
        {"action destroyed by its start handler",
         AnimationType::Move,
         "Start",
         0,
         false,
         {"Start"}},
        {"action destroyed by its set-off handler",
         AnimationType::Attack,
         "ToTarget",
         0,
         false,
         {"Start", "ToTarget"}},
        {"action destroyed by its landing handler",
         AnimationType::Cast,
         "End",
         0,
         false,
         {"Start", "ToTarget", "End"}},
        {"host destroyed mid move", AnimationType::Move, nullptr, 28, true, {"Start", "ToTarget"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceScene s;
        std::unique_ptr<ActionAnimation> action = s.Make(c.type);
        struct Pose {
            Vec3 position;
            Quat rotation;
        };
        // Stays empty until the action or host is gone, so the check below also proves that the
        // chosen handler really ran.
        std::optional<Pose> left;
        const auto pose = [&] {
            return Pose{s.unit->GetTransform().Position(), s.unit->GetTransform().Rotation()};
        };
        if (c.during != nullptr) {
            const std::string during = c.during;
            engine::Event<>& event = during == "Start"      ? s.unit->UnitStartAction()
                                     : during == "ToTarget" ? s.unit->UnitToTargetStart()
                                                            : s.unit->UnitEndAction();
            // The action is destroyed in the middle of raising its own event. The sequence must
            // notice this on return and neither move the unit nor raise anything further.
            event.Subscribe([&] {
                action.reset();
                left = pose();
            });
        }
        // In the start handler case the action is already gone when this call returns, since Start
        // is raised inside it.
        action->PlayAnimation();
        s.Rt().RunTicks(static_cast<std::uint64_t>(c.ticks));
        if (c.hostGoes) {
            s.host->Object().Destroy();
            // The tick lets the destruction take effect before the pose is noted.
            s.Rt().Tick();
            left = pose();
        } else if (c.during == nullptr) {
            action.reset();
            left = pose();
        }
        // Longer than what remains of any of these sequences, so one that survived would add
        // events or shift the unit.
        s.Rt().RunFor(1.5);
        EXPECT_EQ(s.Events(), c.events);
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(s.unit->GetTransform().Position(), left->position) << "nothing moves it any more";
        EXPECT_TRUE(Quat::ApproxEqual(s.unit->GetTransform().Rotation(), left->rotation, 1e-6f));
        // In the host case the action is still held here, and destroying it after its host has
        // gone has to work as well.
        action.reset();
    }
}

}  // namespace
