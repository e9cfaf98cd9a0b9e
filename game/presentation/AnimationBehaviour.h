#pragma once

#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/math/Quat.h"
#include "engine/math/Vec3.h"
#include "game/units/ContentTypes.h"

namespace engine {
class MeshRenderer;
}

namespace game {

// Timed transform animations: units turn, walk, jump, lunge, step back and
// reel from hits. Each one is a routine that steps once a frame over a duration
// of scaled time and lands exactly on its target on its last step; callers
// co_await it or start it on a component.
//
// The static routines need no instance. Move, Shift and Attack run a turn
// towards the target alongside themselves, started on the routine host, so
// they belong to an instance.
class AnimationBehaviour {
  public:
    using AnimationType = game::AnimationType;

    AnimationBehaviour(const AnimationBehaviour&) = delete;
    AnimationBehaviour& operator=(const AnimationBehaviour&) = delete;
    virtual ~AnimationBehaviour();

    bool IsAnimating() const { return isAnimating; }
    // Null once the host has been destroyed.
    engine::Component* RoutineHost() const { return routineHost_.Get(); }
    // The turn run by the latest Move, Shift or Attack; empty once that
    // routine has ended (a teleporting Move leaves it set).
    const engine::RoutineHandle& NestedProcess() const { return nestedProcess; }

    // Turns to face the target on the ground plane, reading the target each
    // frame; invert faces away. A target straight above or below leaves the
    // rotation alone.
    static engine::Routine Rotate(engine::Transform& startTransform,
                                  const engine::Transform& targetTransform, float duration,
                                  bool invert);
    // Yaw to yRot degrees along the shorter arc, keeping the current pitch and roll.
    static engine::Routine RotateY(engine::Transform& startTransform, float yRot, float duration);
    // Pitch to targetXRotation degrees along the shorter arc, keeping the start yaw and roll.
    static engine::Routine RotateX(engine::Transform& startTransform, float targetXRotation,
                                   float duration);
    // Height only, so a Move can steer x and z at the same time.
    static engine::Routine Leap(engine::Transform& startTransform, float targetHeight,
                                float duration);
    // In the parent's space: local position and rotation, and the renderers'
    // saturation from 1 to saturationPower.
    static engine::Routine Stagger(engine::Transform& startTransform, engine::Vec3 targetPosition,
                                   engine::Quat targetRotation, float duration,
                                   std::vector<engine::MeshRenderer*> meshRenderers,
                                   float saturationPower);

    // x and z towards the target, read each frame; the height is left to a
    // Leap. teleport puts the transform on the target at once.
    engine::Routine Move(engine::Transform& startTransform,
                         const engine::Transform& targetTransform, float duration, bool teleport);
    // Steps distance along the current forward, or back onto the target when
    // returnToStart. A distance of 0 or more turns away from the target.
    engine::Routine Shift(engine::Transform& startTransform,
                          const engine::Transform& targetTransform, float duration, float distance,
                          bool returnToStart);
    // Lunges to half a unit short of the target.
    engine::Routine Attack(engine::Transform& startTransform,
                           const engine::Transform& targetTransform, float duration);

  protected:
    // The routines run on the host, so destroying or deactivating it stops them.
    explicit AnimationBehaviour(engine::Component* routineHost);

    // Starts a routine on the host; an empty handle when there is no live host.
    engine::RoutineHandle StartOnHost(engine::Routine routine);

    bool isAnimating = false;
    engine::RoutineHandle nestedProcess;

  private:
    engine::Ref<engine::Component> routineHost_;
};

}  // namespace game
