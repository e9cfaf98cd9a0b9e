/*
 * Moves the main camera and the directional light between an overview of the board and a close
 * shot of the actions being played. ActionZoom and ZoomInCamera each work out a shot and hand it
 * to MoveCamera, which eases toward it one tick at a time. KeepOverviewFramed is an endless loop
 * that touches the camera only while overviewFramed_ is set, so both zooms clear that flag before
 * they move and just the return to the overview sets it again.
 */
#include "game/turn/StateManager.h"

#include <algorithm>

#include "engine/core/Camera.h"
#include "game/board/GameBoard.h"
#include "game/turn/ActionAnimation.h"
#include "game/turn/BoardFraming.h"
#include "game/units/MathFunctions.h"
#include "game/units/UnitEntity.h"

// The match object's camera: the overview, and the zoom on each step's action.
namespace game {

namespace {

// Per channel and clamped, as the camera moves expect.
engine::Vec3 LerpAngles(engine::Vec3 a, engine::Vec3 b, float t) {
    return engine::Vec3::Lerp(a, b, t);
}

}  // namespace

// Only a client looks from the purple side, and only until the match ends. Without a board the
// match counts as not ended.
bool StateManager::PurpleView() const {
    const bool matchEnded =
        gameBoard_ != nullptr && gameBoard_->CurrentGameState == GameBoard::GameState::MatchEnd;
    return Role() == MatchRole::Client && !matchEnded;
}

engine::Routine StateManager::MoveCamera(CameraShot shot) {
    engine::Runtime& rt = GetRuntime();
    engine::Camera* found = engine::FindMainCamera(rt);
    if (found == nullptr) {
        co_return;
    }
    // Held as a Ref and looked up again each step, since the camera can go away while the routine
    // waits between ticks.
    const engine::Ref<engine::Camera> camera = found->SelfRef<engine::Camera>();
    // Start values are read once, so each step blends from the same origin instead of building on
    // the step before.
    const float startSize = found->OrthographicSize();
    const engine::Vec3 startPos = found->GetTransform().Position();
    const engine::Vec3 startAngles = found->GetTransform().EulerAngles();
    engine::SceneObject* light = directionalLight.Get();
    const engine::Vec3 lightStart =
        light != nullptr ? light->GetTransform().EulerAngles() : engine::Vec3::Zero();
    float t = 0.0f;
    while (t < shot.duration) {
        t += rt.Time().DeltaTime();
        engine::Camera* cam = camera.Get();
        if (cam == nullptr) {
            co_return;
        }
        // The eases get elapsed seconds, not a fraction of the duration, and the last step can
        // overshoot: a 0.66 move at 0.65 with a 0.02 tick ends on 0.67.
        const float s = shot.cameraEase(t);
        const float size = engine::Lerp(startSize, shot.size, s);
        const engine::Vec3 angles = LerpAngles(startAngles, shot.cameraAngles, s);
        engine::Vec3 position = engine::Vec3::Lerp(startPos, shot.position, s);
        // The limit depends on this step's angles and size, so it comes after both are known.
        if (shot.keepInsideBoard) {
            position = KeepInside(position, angles, size, cam->Aspect());
        }
        cam->SetOrthographicSize(size);
        cam->GetTransform().SetPosition(position);
        cam->GetTransform().SetEulerAngles(angles);
        if (engine::SceneObject* l = directionalLight.Get()) {
            l->GetTransform().SetEulerAngles(
                LerpAngles(lightStart, shot.lightAngles, shot.lightEase(t)));
        }
        co_await engine::NextTick{};
    }
}

engine::Routine StateManager::ActionZoom(const ActionAnimation* ys, const ActionAnimation* ps) {
    engine::Camera* found = engine::FindMainCamera(GetRuntime());
    if (found == nullptr) {
        co_return;
    }
    const auto unitPos = [](const ActionAnimation* a) {
        return a != nullptr && a->UnitEntity() != nullptr
                   ? a->UnitEntity()->GetTransform().Position()
                   : engine::Vec3::Zero();
    };
    const auto targetPos = [](const ActionAnimation* a) {
        return a != nullptr ? a->TargetPosition() : engine::Vec3::Zero();
    };
    // A missing action adds zero while the divisor stays four: a lone action with its unit at x 4
    // and its target at x 8 gives (8 + 4) / 4 = 3.
    engine::Vec3 target = (targetPos(ys) + unitPos(ys) + targetPos(ps) + unitPos(ps)) * 0.25f;
    target.y = found->GetTransform().Position().y;
    const bool purple = PurpleView();
    overviewFramed_ = false;
    // t is deliberately not normalised: the move stops short of its targets.
    // Each step keeps the view over the board, so the zoom never looks past its edge.
    co_await MoveCamera({target, 3.67f, purple ? engine::Vec3{40, 225, 0} : engine::Vec3{40, 45, 0},
                         purple ? engine::Vec3{45, 190, 0} : engine::Vec3{45, 10, 0}, 0.66f, Sinerp,
                         Coserp, true});
}

engine::Routine StateManager::ZoomInCamera() {
    const bool purple = PurpleView();
    // The move lasts 1.0 second, so elapsed time serves as the fraction; the cap covers a last
    // step such as 0.99 + 0.02 = 1.01.
    const auto ease = [](float t) { return SmootherStep(std::min(t, 1.0f)); };
    const engine::Camera* camera = engine::FindMainCamera(GetRuntime());
    const CameraView overview = OverviewView(purple, camera != nullptr ? camera->Aspect() : 0.0f);
    overviewFramed_ = false;
    co_await MoveCamera({overview.position, overview.size, overview.angles,
                         purple ? engine::Vec3{45, 190, 0} : engine::Vec3{45, 10, 0}, 1.0f, ease,
                         ease, true});
    // Set after the move, so a routine stopped halfway leaves the flag false and
    // KeepOverviewFramed idle.
    overviewFramed_ = true;
}

engine::Routine StateManager::KeepOverviewFramed() {
    // A window that changes shape while the overview shows gets it framed
    // again; a zoom in progress frames itself when it ends.
    float framedAspect = 0.0f;
    while (true) {
        // Waiting comes first so that both continue paths below still give up the tick.
        co_await engine::NextTick{};
        engine::Camera* camera = engine::FindMainCamera(GetRuntime());
        if (!overviewFramed_ || camera == nullptr) {
            // Zero matches no real aspect, so the first tick back on the overview frames it
            // afresh.
            framedAspect = 0.0f;
            continue;
        }
        const float aspect = camera->Aspect();
        if (aspect == framedAspect) {
            continue;
        }
        framedAspect = aspect;
        const CameraView overview = OverviewView(PurpleView(), aspect);
        camera->SetOrthographicSize(overview.size);
        camera->GetTransform().SetPosition(overview.position);
    }
}

}  // namespace game
