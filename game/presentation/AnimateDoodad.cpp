/*
 * Lets scenery answer a tap with motion, particles and sound. Tapped switches the object off and
 * on, which restarts a DoodadSway on it through OnEnable. Update then adds the dying wobble to the
 * steady idle sway and sets lean and height from the sum.
 */
#include "game/presentation/AnimateDoodad.h"

#include <cmath>
#include <numbers>

#include "engine/audio/Audio.h"
#include "game/board/GameBoard.h"

namespace game {

namespace {
constexpr const char* kStopEmitting = "DoodadStopEmitting";
constexpr const char* kStopEffect = "DoodadStopEffect";
}  // namespace

void AnimateDoodad::Tapped() {
    GameBoard* board = gameBoard.Get();
    if (board == nullptr || (board->CurrentGameState != GameBoard::GameState::PlayOnline &&
                             board->CurrentGameState != GameBoard::GameState::PlayOffline)) {
        return;
    }
    // Off and on again: every animation on it starts over from its OnEnable.
    Object().SetActive(false);
    Object().SetActive(true);
    if (engine::ParticleSystem* particles = effect.Get()) {
        particles->Restart();
        particles->Play();
        // Stops still pending from an earlier tap go first; after taps at 0 and 0.3 seconds, the
        // old one would cut the new burst off at 0.4.
        CancelCalls(kStopEmitting);
        CancelCalls(kStopEffect);
        auto ref = effect;
        CallLater(kStopEmitting, kEffectEmitSeconds, [ref] {
            if (engine::ParticleSystem* p = ref.Get()) {
                p->StopEmitting();
            }
        });
        CallLater(kStopEffect, kEffectStopSeconds, [ref] {
            if (engine::ParticleSystem* p = ref.Get()) {
                p->Stop();
            }
        });
    }
    if (!soundEffect.empty()) {
        engine::AudioPlayer::Of(GetRuntime().Services())
            .PlayAt(soundEffect, GetTransform().Position());
    } else {
        board->PlayButtonClickedSound2();
    }
}

// Only the wobble restarts; idleTime_ runs on, so the idle sway keeps its phase.
void DoodadSway::OnEnable() {
    wobbleTime_ = 0.0;
}

void DoodadSway::Update() {
    engine::SceneObject* target = model.Get();
    if (target == nullptr) {
        target = &Object();
    }
    engine::Transform& t = target->GetTransform();
    // The rest position is read once, before any bob is added; read every frame, it would creep
    // upwards.
    if (!hasRest_) {
        restPosition_ = t.LocalPosition();
        hasRest_ = true;
    }
    const double dt = GetRuntime().Time().DeltaTime();
    wobbleTime_ += dt;
    idleTime_ += dt;
    constexpr double kTau = 2.0 * std::numbers::pi;
    const double fade = std::exp(-static_cast<double>(wobbleDamping) * wobbleTime_);
    // With the defaults, 0.1 seconds in, the sine is 1 and the fade about 0.8: some 11 degrees of
    // wobble and a bob near 0.048.
    const double wobble = std::sin(kTau * wobbleRate * wobbleTime_) * fade;
    const double idle = std::sin(kTau * 0.25 * idleTime_);
    const auto lean = static_cast<float>(idleDegrees * idle + wobbleDegrees * wobble);
    t.SetLocalRotation(engine::Quat::AngleAxis(lean, axis));
    const auto bob = static_cast<float>(bobHeight * std::abs(wobble));
    t.SetLocalPosition(restPosition_ + engine::Vec3{0.0f, bob, 0.0f});
}

}  // namespace game
