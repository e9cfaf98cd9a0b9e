#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Renderers.h"
#include "engine/core/Routine.h"
#include "engine/core/Transform.h"
#include "engine/math/Color.h"
#include "engine/math/Vec3.h"
#include "game/units/ObjectPool.h"

namespace game {

// Plays a pooled particle effect with its sound at a transform or a point.
// A plain effect stops by itself and returns to the pool; a lingering one
// (status effect visuals, planned-action markers) runs until Stop or StopAll.
class EffectsPlayer : public engine::Component {
  public:
    // A non-lingering effect plays this long before its emission stops.
    static constexpr double kStopDelay = 2.0;
    static constexpr double kImmediateStopDelay = 0.1;
    static constexpr double kImmediateReturnDelay = 1.0;
    // Positional sounds play at the master volume, that is a scale of 1; the
    // others at a scale of the master volume.
    static constexpr float kPositionalVolume = 1.0f;

    EffectsPlayer() = default;
    explicit EffectsPlayer(std::string particleTemplate, std::string sound = {})
        : particleEffect(std::move(particleTemplate)), soundEffect(std::move(sound)) {}

    // Editor data. The pool is made from particleEffect when the component is
    // created, or on the first Play when the name was filled in later.
    std::string particleEffect;
    std::string soundEffect;  // empty: silent
    bool localEffect = false;
    float effectDuration = 1.0f;  // seconds from stopping emission to returning to the pool
    // Copies the pool makes ready when it is made: the most one action plays
    // at once, so that a match does not grow the pool as it goes.
    int readyCopies = 1;
    // Start colour of the next effects played at a point; fully transparent
    // keeps the template's own colour.
    engine::Color NextColor = engine::Color::Clear();

    // Null when the pool cannot make an effect.
    engine::ParticleSystem* Play(engine::Transform& target, bool lingering, bool noParent,
                                 bool soundAtPos);
    engine::ParticleSystem* Play(engine::Vec3 position, bool lingering, bool soundAtPos);
    // Only lingering effects can be stopped; others are ignored.
    void Stop(engine::ParticleSystem* effect, bool immediate);
    void StopAll();

    std::vector<engine::ParticleSystem*> LingeringEffects() const;
    ObjectPool* EffectPool() const { return effectPool_.get(); }
    void SetEffectPool(std::unique_ptr<ObjectPool> pool) { effectPool_ = std::move(pool); }

    // The root of a particle template: the effect and, for effects that
    // physics probes must find, a sphere collider.
    static void BuildParticleTemplate(engine::SceneObject& root, std::string effectName,
                                      engine::Color color, bool withCollider = false);

  protected:
    void OnCreate() override;

  private:
    struct Lingering {
        engine::Ref<engine::ParticleSystem> effect;
        engine::RoutineHandle stopping;
    };
    struct TemplateColor {
        engine::Ref<engine::ParticleSystem> effect;
        engine::Color color;
    };

    engine::ParticleSystem* Take();
    engine::Color TemplateColorOf(const engine::ParticleSystem& effect) const;
    void PlaySound(engine::Vec3 position, bool atPosition);
    void Keep(engine::ParticleSystem& effect, bool lingering);
    engine::Routine DisableEffect(engine::Ref<engine::ParticleSystem> effect, bool immediate);

    std::unique_ptr<ObjectPool> effectPool_;
    std::vector<Lingering> lingeringEffects_;
    // Scratch for walks over an effect's parts, kept to save a list each time.
    std::vector<engine::ParticleSystem*> parts_;
    // Pooled copies come back tinted; this is what they looked like first.
    std::vector<TemplateColor> templateColors_;
};

}  // namespace game
