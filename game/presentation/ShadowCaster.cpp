#include "game/presentation/ShadowCaster.h"

#include "engine/core/Renderers.h"
#include "engine/core/SceneObject.h"
#include "game/board/GameBoard.h"
#include "game/units/UnitEntity.h"

namespace game {

ShadowHolder& ShadowHolder::Of(engine::Runtime& runtime) {
    if (ShadowHolder* holder = runtime.Services().Find<ShadowHolder>()) {
        return *holder;
    }
    return runtime.Services().Emplace<ShadowHolder>();
}

engine::SceneObject& ShadowHolder::Get(engine::Runtime& runtime) {
    engine::SceneObject* holder = shadowParent.Get();
    // A holder that still resolves but is marked destroyed is replaced too, so no new shadow is
    // parented to it.
    if (holder == nullptr || holder->IsDestroyed()) {
        holder = &runtime.CreateObject(kObjectName);
        shadowParent = holder->SelfRef();
    }
    return *holder;
}

void ShadowCaster::BuildPlane(engine::SceneObject& root) {
    root.AddComponent<engine::SpriteRenderer>(kPlaneSprite, engine::Color{0.0f, 0.0f, 0.0f, 0.5f});
}

void ShadowCaster::OnCreate() {
    ShadowHolder::Of(GetRuntime()).Get(GetRuntime());
}

void ShadowCaster::OnEnable() {
    // Counted so that OnStart can tell the first enable from a second one that came before it.
    ++enables_;
}

void ShadowCaster::OnStart() {
    engine::Runtime& rt = GetRuntime();
    if (!rt.HasTemplate(shadowPlane)) {
        rt.RegisterTemplate(shadowPlane, BuildPlane);
    }
    engine::SceneObject& holder = ShadowHolder::Of(rt).Get(rt);
    engine::SceneObject& plane = rt.Instantiate(shadowPlane, &holder);
    shadowPlaneInstance_ = plane.SelfRef();
    if (Object().ChildCount() > 0) {
        // Read once from the first child; later scaling of that child does not reach the shadow.
        plane.GetTransform().SetLocalScale(Object().Child(0).GetTransform().LocalScale());
    }
    // HidePlane may have run before the plane existed; the flag carries that choice over.
    plane.SetActive(planeVisible_);
    Place();
    // The shadow stays put until the unit acts, unless it was switched off
    // and on again before this frame: then the unit is acting already.
    if (enables_ <= 1) {
        SetEnabled(false);
    }
}

void ShadowCaster::Update() {
    // Only the eye follows a shadow: a batch run that draws nothing leaves it.
    if (!GetRuntime().Headless()) {
        Place();
    }
}

void ShadowCaster::Place() {
    engine::SceneObject* plane = shadowPlaneInstance_.Get();
    if (plane == nullptr) {
        return;
    }
    const engine::Transform& unit = GetTransform();
    const engine::Vec3 at = unit.Position();
    // Height is fixed at 0, so a unit that rises leaves its shadow at ground level.
    plane->GetTransform().SetPosition({at.x, 0.0f, at.z});
    const UnitEntity* entity = Object().GetComponent<UnitEntity>();
    const GameBoard* board = entity != nullptr ? entity->Board() : nullptr;
    if (board != nullptr && board->Side().MyTeam == UnitTeam::Purple) {
        const engine::Vec3 angles = unit.EulerAngles();
        plane->GetTransform().SetEulerAngles({angles.x, -180.0f, angles.z});
    }
}

void ShadowCaster::HidePlane() {
    planeVisible_ = false;
    if (engine::SceneObject* plane = shadowPlaneInstance_.Get()) {
        plane->SetActive(false);
    }
}

void ShadowCaster::OnDestroy() {
    // A unit taken off the board alone takes its shadow along; a board clear
    // takes the holder, and every shadow with it.
    if (engine::SceneObject* plane = shadowPlaneInstance_.Get()) {
        plane->Destroy();
    }
}

}  // namespace game
