/*
 * Plays a particle effect and its sound, drawing the particle objects from a pool and handing them
 * back when they are done. Both Play methods take an object, tint and restart it, place it, and
 * pass it to Keep. Keep either starts the return at once or lists the effect as lingering until
 * Stop or StopAll is called. DisableEffect is the single way back to the pool, and it waits twice,
 * so effects can be destroyed while it runs and are held by Ref. The parts_ vector is scratch
 * space shared by all of these, valid only until the next step that fills it.
 */
#include "game/units/EffectsPlayer.h"

#include <algorithm>

#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"

namespace game {

namespace {

// Climbs to the topmost ancestor; an object without a parent is its own root.
engine::Transform& RootOf(engine::SceneObject& object) {
    engine::SceneObject* root = &object;
    while (root->Parent() != nullptr) {
        root = root->Parent();
    }
    return root->GetTransform();
}

// Does nothing for effects whose template was built without a collider.
void SetColliderEnabled(engine::ParticleSystem& effect, bool enabled) {
    if (auto* collider = effect.Object().GetComponent<engine::SphereCollider>()) {
        collider->SetEnabled(enabled);
    }
}

// The effect and every effect under it start over from time zero.
void Restart(engine::ParticleSystem& effect, std::vector<engine::ParticleSystem*>& parts) {
    effect.Object().GetComponentsInChildren(parts, true);
    for (engine::ParticleSystem* part : parts) {
        part->Restart();
        part->Play();
    }
}

}  // namespace

void EffectsPlayer::OnCreate() {
    if (!particleEffect.empty()) {
        effectPool_ = std::make_unique<ObjectPool>(GetRuntime(), Object().Name(), particleEffect);
        // Counting starts at 1, so readyCopies of 5 adds four objects here and a value of 1 or
        // less adds none.
        for (int i = 1; i < readyCopies; ++i) {
            effectPool_->AddToPool();
        }
    }
}

void EffectsPlayer::BuildParticleTemplate(engine::SceneObject& root, std::string effectName,
                                          engine::Color color, bool withCollider) {
    root.AddComponent<engine::ParticleSystem>(std::move(effectName), color);
    if (withCollider) {
        root.AddComponent<engine::SphereCollider>();
    }
}

// Creates the pool here if OnCreate ran before particleEffect was set. Returns null when there is
// no effect name or the pool has nothing to give, and the Play methods then stop before the sound
// too.
engine::ParticleSystem* EffectsPlayer::Take() {
    if (!effectPool_ && !particleEffect.empty()) {
        effectPool_ = std::make_unique<ObjectPool>(GetRuntime(), Object().Name(), particleEffect);
    }
    if (!effectPool_) {
        return nullptr;
    }
    engine::ParticleSystem* effect = effectPool_->GetNext<engine::ParticleSystem>();
    if (effect == nullptr) {
        return nullptr;
    }
    // Records of destroyed effects are dropped first, so the list does not grow with dead entries.
    std::erase_if(templateColors_, [](const TemplateColor& c) { return !c.effect; });
    const bool known = std::any_of(templateColors_.begin(), templateColors_.end(),
                                   [effect](const TemplateColor& c) { return c.effect == effect; });
    if (!known) {
        // The colour is recorded the first time an object is taken, before Play can tint it. A red
        // effect once played in blue is therefore still recorded as red, and its next untinted
        // play turns it red again.
        templateColors_.push_back(
            {effect->SelfRef<engine::ParticleSystem>(), effect->StartColor()});
    }
    return effect;
}

engine::Color EffectsPlayer::TemplateColorOf(const engine::ParticleSystem& effect) const {
    for (const TemplateColor& c : templateColors_) {
        if (c.effect == &effect) {
            return c.color;
        }
    }
    return effect.StartColor();
}

// The position matters only when atPosition is true. The audio service is created on first use if
// the runtime has none.
void EffectsPlayer::PlaySound(engine::Vec3 position, bool atPosition) {
    if (soundEffect.empty()) {
        return;
    }
    engine::ServiceRegistry& services = GetRuntime().Services();
    engine::AudioPlayer* audio = services.Find<engine::AudioPlayer>();
    if (audio == nullptr) {
        audio = &services.Emplace<engine::AudioPlayer>();
    }
    if (atPosition) {
        audio->PlayAt(soundEffect, position, kPositionalVolume);
    } else {
        audio->PlayOneShot(soundEffect, engine::AudioPlayer::kMasterVolume);
    }
}

engine::ParticleSystem* EffectsPlayer::Play(engine::Transform& target, bool lingering,
                                            bool noParent, bool soundAtPos) {
    engine::ParticleSystem* effect = Take();
    if (effect == nullptr) {
        return nullptr;
    }
    effect->SetStartColor(TemplateColorOf(*effect));
    Restart(*effect, parts_);
    PlaySound(target.Position(), soundAtPos);

    engine::Transform& placed = effect->GetTransform();
    if (noParent) {
        placed.SetPosition(target.Position());
    } else {
        // A local effect hangs from the root of the player's own object and ignores the target for
        // placement, though its sound still uses the target's position. Zeroing the local position
        // afterwards puts it exactly on the parent, wherever the pooled object was last used.
        engine::Transform& parent = localEffect ? RootOf(Object()) : target;
        placed.SetParent(&parent, false);
        placed.SetLocalPosition(engine::Vec3::Zero());
    }
    Keep(*effect, lingering);
    return effect;
}

engine::ParticleSystem* EffectsPlayer::Play(engine::Vec3 position, bool lingering,
                                            bool soundAtPos) {
    engine::ParticleSystem* effect = Take();
    if (effect == nullptr) {
        return nullptr;
    }
    // An alpha of 0 means no override. NextColor is not cleared here, so it tints later calls as
    // well until it is changed; the overload taking a target never reads it.
    effect->SetStartColor(NextColor.a > 0.0f ? NextColor : TemplateColorOf(*effect));
    Restart(*effect, parts_);
    PlaySound(position, soundAtPos);
    effect->GetTransform().SetPosition(position);
    Keep(*effect, lingering);
    return effect;
}

// Only lingering effects enter the list. A one-shot is already on its way back to the pool, so
// calling Stop with it finds no entry and does nothing.
void EffectsPlayer::Keep(engine::ParticleSystem& effect, bool lingering) {
    auto ref = effect.SelfRef<engine::ParticleSystem>();
    if (lingering) {
        lingeringEffects_.push_back({ref, {}});
    } else {
        StartRoutine(DisableEffect(ref, false));
    }
}

void EffectsPlayer::Stop(engine::ParticleSystem* effect, bool immediate) {
    if (effect == nullptr) {
        return;
    }
    for (Lingering& entry : lingeringEffects_) {
        if (entry.effect == effect) {
            // One disabling routine per effect: two would both hand it back,
            // the second after it may have been taken out again.
            entry.stopping.Stop();
            entry.stopping = StartRoutine(DisableEffect(entry.effect, immediate));
            return;
        }
    }
}

// Replaces any slower stop already under way with an immediate one, whose waits begin anew.
// Entries remain listed until their routine ends, so LingeringEffects can still return them for a
// short time.
void EffectsPlayer::StopAll() {
    for (std::size_t i = 0; i < lingeringEffects_.size(); ++i) {
        Lingering& entry = lingeringEffects_[i];
        entry.stopping.Stop();
        entry.stopping = StartRoutine(DisableEffect(entry.effect, true));
    }
}

std::vector<engine::ParticleSystem*> EffectsPlayer::LingeringEffects() const {
    std::vector<engine::ParticleSystem*> out;
    for (const Lingering& entry : lingeringEffects_) {
        if (engine::ParticleSystem* effect = entry.effect.Get()) {
            out.push_back(effect);
        }
    }
    return out;
}

// First the collider goes off, then emission stops after a delay, and after a second wait the
// object returns to the pool. When not immediate, that second wait is effectDuration, which leaves
// emitted particles time to fade. The reference is tested again after each wait because the object
// may have been destroyed meanwhile.
engine::Routine EffectsPlayer::DisableEffect(engine::Ref<engine::ParticleSystem> effect,
                                             bool immediate) {
    if (effect) {
        SetColliderEnabled(*effect, false);
    }
    co_await engine::WaitSeconds{immediate ? kImmediateStopDelay : kStopDelay};
    if (effect) {
        // No wait falls between filling parts_ and walking it, so another routine cannot overwrite
        // the shared vector in between.
        effect->Object().GetComponentsInChildren(parts_, true);
        for (engine::ParticleSystem* part : parts_) {
            part->StopEmitting();
        }
    }
    co_await engine::WaitSeconds{immediate ? kImmediateReturnDelay
                                           : static_cast<double>(effectDuration)};
    // Runs before the check for a destroyed effect, so that entries whose effect is gone are
    // removed too.
    std::erase_if(lingeringEffects_, [&effect](const Lingering& entry) {
        return !entry.effect || entry.effect == effect.Get();
    });
    if (!effect) {
        co_return;
    }
    // Switched back on before the return, so the next Take gets an object with a working collider.
    SetColliderEnabled(*effect, true);
    if (effectPool_) {
        effectPool_->Deactivate(effect->Object());
    }
}

}  // namespace game
