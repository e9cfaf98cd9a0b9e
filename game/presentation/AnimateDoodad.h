#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"
#include "engine/math/Vec3.h"

namespace game {

class GameBoard;

// A piece of scenery beside the board that answers a tap on its collider:
// it restarts its animations, plays its particle effect and its sound (or
// the board's second click). Only during a match; in the menus it keeps
// still. The input handler finds it by its layer and calls Tapped.
class AnimateDoodad : public engine::Component {
  public:
    static constexpr int kDoodadLayer = 13;
    static constexpr std::uint32_t kDoodadLayerMask = 1u << kDoodadLayer;
    // The effect emits this long after a tap, then its particles fade out.
    static constexpr double kEffectEmitSeconds = 0.4;
    static constexpr double kEffectStopSeconds = 2.5;

    engine::Ref<GameBoard> gameBoard;
    // Optional: a particle system (usually on a child) and a clip played at
    // the doodad's position.
    engine::Ref<engine::ParticleSystem> effect;
    std::string soundEffect;

    void Tapped();
};

// The little motion of a doodad's model: a slow idle sway, and a wobble that
// starts over each time the object is switched on (so a tap restarts it)
// and dies away. Steps on the game clock.
class DoodadSway : public engine::Component {
  public:
    // Degrees of the idle sway and of the wobble at its start.
    float idleDegrees = 2.0f;
    float wobbleDegrees = 14.0f;
    // Wobbles a second, and how fast the wobble dies (per second).
    float wobbleRate = 2.5f;
    float wobbleDamping = 2.2f;
    // About which local axis of the model it leans, and how much it bobs
    // (local units, with the wobble).
    engine::Vec3 axis = engine::Vec3::Forward();
    float bobHeight = 0.06f;
    // The child that moves; the whole object when unset.
    engine::Ref<engine::SceneObject> model;

    // Seconds since the last start of the wobble.
    double WobbleTime() const { return wobbleTime_; }

  protected:
    void OnEnable() override;
    void Update() override;

  private:
    double wobbleTime_ = 0.0;
    double idleTime_ = 0.0;
    engine::Vec3 restPosition_;
    bool hasRest_ = false;
};

}  // namespace game
