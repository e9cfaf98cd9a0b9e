/*
 * Runs the pulsing of a unit's materials as one routine and connects the match hooks to it.
 * Activate and ActivateRed start the same Pulse with different settings, and Deactivate stops it
 * and writes the resting look. All painting goes through Apply, on the renderers collected at
 * creation.
 */
#include "game/presentation/UnitFlash.h"

#include "engine/core/Renderers.h"
#include "engine/core/SceneObject.h"
#include "engine/math/MathUtil.h"
#include "game/presentation/AnimateUnit.h"
#include "game/turn/MatchHooks.h"
#include "game/units/MathFunctions.h"
#include "game/units/UnitEntity.h"

namespace game {

void UnitFlash::OnCreate() {
    // Collected once, so a renderer added to the model later does not take part in the flash.
    meshRenderers = Object().GetComponentsInChildren<engine::MeshRenderer>(true);
}

void UnitFlash::Apply(float saturation, engine::Color tint, bool setTint) {
    for (engine::MeshRenderer* renderer : meshRenderers) {
        if (renderer == nullptr) {
            continue;
        }
        engine::Material& material = renderer->GetMaterial();
        material.saturationPower = saturation;
        // The plain pulse passes false here and leaves the tint alone; only the red flash and
        // Deactivate write it.
        if (setTint) {
            material.colorTint = tint;
        }
    }
}

void UnitFlash::Activate() {
    // Any running pulse is stopped first, or two routines would write the same materials. On an
    // inactive object nothing new starts.
    process_.Stop();
    if (Object().ActiveInHierarchy()) {
        process_ = StartRoutine(Pulse(false));
    }
}

void UnitFlash::ActivateRed() {
    process_.Stop();
    if (Object().ActiveInHierarchy()) {
        process_ = StartRoutine(Pulse(true));
    }
}

engine::Routine UnitFlash::Pulse(bool red) {
    // The plain pulse swings between 1 and 2, the red one between 1.5 and 2.
    const float low = red ? kRedSaturationLow : 1.0f;
    const engine::Color clearRed = kRedTint.WithAlpha(0.0f);
    // A batch run draws nothing: the pulse keeps its timing but paints nothing.
    const bool painted = !GetRuntime().Headless();
    // The enabled flag is read before each rise, so a disabled flash ends
    // once its current cycle is through.
    while (Enabled()) {
        for (const bool up : {true, false}) {
            float elapsed = 0.0f;
            while (elapsed < SaturationDuration) {
                // Time is added before painting, so the last step of each half reaches its end
                // value. With ticks of 0.1 s, elapsed runs 0.1, 0.2, 0.3 and the input to Coserp
                // 0.4, 0.8, 1 (capped from 1.2).
                elapsed += GetRuntime().Time().DeltaTime();
                if (!painted) {
                    co_await engine::NextTick{};
                    continue;
                }
                const float p = Coserp(std::min(elapsed * 4.0f, 1.0f));
                const float from = up ? low : SaturationPower;
                const float to = up ? SaturationPower : low;
                const engine::Color tint = up ? engine::Color::Lerp(clearRed, kRedTint, p)
                                              : engine::Color::Lerp(kRedTint, clearRed, p);
                Apply(engine::Lerp(from, to, p), tint, red);
                co_await engine::NextTick{};
            }
        }
    }
}

void UnitFlash::Deactivate() {
    // The routine has to end before the resting values are written, or its next tick could paint
    // over them.
    process_.Stop();
    StopAllRoutines();
    Apply(1.0f, kRestTint, true);
}

namespace {
template <class T>
T* OnModel(UnitEntity& unit) {
    engine::Transform* model = unit.ModelTransform();
    // Null when the unit has no model or the model lacks the component; the hooks below then do
    // nothing. The lookup is made at each call, so a replaced model is picked up.
    return model != nullptr ? model->Object().GetComponent<T>() : nullptr;
}
}  // namespace

void AttachUnitFeedback(MatchHooks& hooks) {
    hooks.activateRedFlash = [](UnitEntity& unit) {
        if (UnitFlash* flash = OnModel<UnitFlash>(unit)) {
            flash->ActivateRed();
        }
    };
    hooks.deactivateFlash = [](UnitEntity& unit) {
        if (UnitFlash* flash = OnModel<UnitFlash>(unit)) {
            flash->Deactivate();
        }
    };
    hooks.stopSelectionAnimation = [](UnitEntity& unit) {
        if (AnimateUnit* animate = OnModel<AnimateUnit>(unit)) {
            animate->Deactivate();
        }
    };
}

}  // namespace game
