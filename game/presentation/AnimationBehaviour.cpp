/*
 * Moves, turns and staggers transforms through coroutines that share one pattern: take the start
 * pose, add the frame time to elapsed, ease the ratio through Progress, write the blended pose and
 * wait a tick. The static routines work from their arguments alone, while Move, Shift and Attack
 * also start Rotate on the host as a parallel turn and keep its handle in nestedProcess.
 * Transforms are held by reference across ticks, so they have to outlive the routine. With a
 * duration of zero or less the loops do not run and nothing is blended.
 */
#include "game/presentation/AnimationBehaviour.h"

#include <algorithm>
#include <utility>

#include "engine/core/Renderers.h"
#include "engine/core/SceneObject.h"
#include "engine/math/MathUtil.h"
#include "game/units/MathFunctions.h"

namespace game {

namespace {

// How far in the attacker stops short of its target.
constexpr float kAttackStandOff = 0.5f;

// The static routines have no component of their own, so the clock is reached through the object
// being moved.
float FrameTime(const engine::Transform& transform) {
    return transform.Object().GetRuntime().Time().DeltaTime();
}

// Elapsed over duration is not capped, so the last step may read the curve
// past 1; pinning it there lets that step land on the target exactly, even
// when rounding leaves the curve a hair short.
template <class Curve>
float Progress(Curve curve, float elapsed, float duration) {
    // With a duration of 0.25 and elapsed at 0.26, t is 1.04 and the result is at least 1 whatever
    // the curve returns. Before the end the curve's value passes through unchanged.
    const float t = elapsed / duration;
    const float p = curve(t);
    return t >= 1.0f ? std::max(p, 1.0f) : p;
}

}  // namespace

AnimationBehaviour::AnimationBehaviour(engine::Component* routineHost) {
    if (routineHost != nullptr) {
        routineHost_ = routineHost->SelfRef();
    }
}

AnimationBehaviour::~AnimationBehaviour() {
    // It may hold a routine of this object (a parallel Move), which must not
    // run on without it.
    nestedProcess.Stop();
}

// Without a live host, Move, Shift and Attack still change the position; only their parallel turn
// is left out.
engine::RoutineHandle AnimationBehaviour::StartOnHost(engine::Routine routine) {
    engine::Component* host = routineHost_.Get();
    if (host == nullptr) {
        return {};
    }
    return host->StartRoutine(std::move(routine));
}

engine::Routine AnimationBehaviour::Rotate(engine::Transform& startTransform,
                                           const engine::Transform& targetTransform, float duration,
                                           bool invert) {
    // The look direction is measured from this fixed start, not from the live position. During a
    // Move the live position closes in on the target, and the direction would shrink to nothing.
    const engine::Vec3 p0 = startTransform.Position();
    const engine::Quat r0 = startTransform.Rotation();
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(SmootherStep, elapsed, duration);
        engine::Vec3 d = targetTransform.Position() - p0;
        d.y = 0.0f;
        // Below this a look direction is meaningless; keep the current facing.
        if (d.Magnitude() >= engine::Vec3::kNormalizeEpsilon) {
            if (invert) {
                d = -d;
            }
            // Blending from the starting rotation means that p at 1 gives the full look direction
            // of that frame, even when the target has moved meanwhile.
            startTransform.SetRotation(engine::Quat::Slerp(r0, engine::Quat::LookRotation(d), p));
        }
        co_await engine::NextTick{};
    }
}

engine::Routine AnimationBehaviour::RotateY(engine::Transform& startTransform, float yRot,
                                            float duration) {
    const engine::Vec3 start = startTransform.EulerAngles();
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(SmootherStep, elapsed, duration);
        // Pitch and roll are read again each step while the yaw blends from the start, so another
        // routine can change those two meanwhile.
        const engine::Vec3 current = startTransform.EulerAngles();
        startTransform.SetRotation(
            engine::Quat::Euler(current.x, engine::LerpAngle(start.y, yRot, p), current.z));
        co_await engine::NextTick{};
    }
}

engine::Routine AnimationBehaviour::RotateX(engine::Transform& startTransform,
                                            float targetXRotation, float duration) {
    // Yaw and roll are written back from this start pose on each step, so unlike RotateY this
    // would undo a turn running alongside.
    const engine::Vec3 start = startTransform.EulerAngles();
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(SmootherStep, elapsed, duration);
        startTransform.SetRotation(
            engine::Quat::Euler(engine::LerpAngle(start.x, targetXRotation, p), start.y, start.z));
        co_await engine::NextTick{};
    }
}

engine::Routine AnimationBehaviour::Leap(engine::Transform& startTransform, float targetHeight,
                                         float duration) {
    // Goes one way only: coming down again takes a second Leap with the ground height as its
    // target.
    const float y0 = startTransform.Position().y;
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(SmootherStep, elapsed, duration);
        const engine::Vec3 current = startTransform.Position();
        startTransform.SetPosition({current.x, engine::Lerp(y0, targetHeight, p), current.z});
        co_await engine::NextTick{};
    }
}

// The renderer list is taken by value, so it lives in the coroutine across ticks. The renderers
// themselves have to stay alive; null entries are skipped.
engine::Routine AnimationBehaviour::Stagger(engine::Transform& startTransform,
                                            engine::Vec3 targetPosition,
                                            engine::Quat targetRotation, float duration,
                                            std::vector<engine::MeshRenderer*> meshRenderers,
                                            float saturationPower) {
    const engine::Vec3 l0 = startTransform.LocalPosition();
    const engine::Quat q0 = startTransform.LocalRotation();
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(Coserp, elapsed, duration);
        startTransform.SetLocalPosition(engine::Vec3::Lerp(l0, targetPosition, p));
        startTransform.SetLocalRotation(engine::Quat::Slerp(q0, targetRotation, p));
        for (engine::MeshRenderer* renderer : meshRenderers) {
            if (renderer != nullptr) {
                // Blends from a fixed 1, not from the material's present value: towards 3, a p of
                // 0.5 gives 2. With a saturationPower of 1 the first step already resets the
                // material.
                renderer->GetMaterial().saturationPower = engine::Lerp(1.0f, saturationPower, p);
            }
        }
        co_await engine::NextTick{};
    }
}

engine::Routine AnimationBehaviour::Move(engine::Transform& startTransform,
                                         const engine::Transform& targetTransform, float duration,
                                         bool teleport) {
    const engine::Vec3 p0 = startTransform.Position();
    nestedProcess = StartOnHost(Rotate(startTransform, targetTransform, duration, false));
    // The jump takes the target's height too, unlike the walk below, and ends this routine without
    // waiting for the turn.
    if (teleport) {
        startTransform.SetPosition(targetTransform.Position());
        co_return;
    }
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(SmootherStep, elapsed, duration);
        const engine::Vec3 target = targetTransform.Position();
        const engine::Vec3 current = startTransform.Position();
        startTransform.SetPosition(
            {engine::Lerp(p0.x, target.x, p), current.y, engine::Lerp(p0.z, target.z, p)});
        co_await engine::NextTick{};
    }
    // The turn was given the same duration, so it is finishing as well when its handle is dropped.
    nestedProcess = {};
}

engine::Routine AnimationBehaviour::Shift(engine::Transform& startTransform,
                                          const engine::Transform& targetTransform, float duration,
                                          float distance, bool returnToStart) {
    const engine::Vec3 p0 = startTransform.Position();
    // The sign of distance sets the facing: with 1 the unit turns away and steps forward, with -1
    // it faces the target and steps backward. Either way it ends up further from the target.
    nestedProcess =
        StartOnHost(Rotate(startTransform, targetTransform, duration, distance >= 0.0f));
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(Coserp, elapsed, duration);
        // Forward is read while the turn is running, so the destination swings round with it and
        // the path can curve. When returning, distance plays no part in the position, only in the
        // facing.
        const engine::Vec3 destination =
            returnToStart ? targetTransform.Position() : p0 + startTransform.Forward() * distance;
        startTransform.SetPosition(engine::Vec3::Lerp(p0, destination, p));
        co_await engine::NextTick{};
    }
    nestedProcess = {};
}

engine::Routine AnimationBehaviour::Attack(engine::Transform& startTransform,
                                           const engine::Transform& targetTransform,
                                           float duration) {
    const engine::Vec3 p0 = startTransform.Position();
    nestedProcess = StartOnHost(Rotate(startTransform, targetTransform, duration, false));
    float elapsed = 0.0f;
    while (elapsed < duration) {
        elapsed += FrameTime(startTransform);
        const float p = Progress(Coserp, elapsed, duration);
        // The gap is taken along the attacker's current forward, so it lies in front of the target
        // once the turn has brought the two in line: facing +x with the target at x 4, the lunge
        // ends at 3.5. Height is blended too, unlike in Move.
        const engine::Vec3 destination =
            targetTransform.Position() - startTransform.Forward() * kAttackStandOff;
        startTransform.SetPosition(engine::Vec3::Lerp(p0, destination, p));
        co_await engine::NextTick{};
    }
    nestedProcess = {};
}

}  // namespace game
