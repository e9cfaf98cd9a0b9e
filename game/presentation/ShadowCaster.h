#pragma once

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"

namespace game {

// The holder of every unit's shadow, one per Runtime: the object named
// "Shadows". A board clear destroys it; the next unit makes a new one.
struct ShadowHolder {
    static constexpr const char* kObjectName = "Shadows";
    engine::Ref<engine::SceneObject> shadowParent;

    static ShadowHolder& Of(engine::Runtime& runtime);
    // The living holder, made when there is none.
    engine::SceneObject& Get(engine::Runtime& runtime);
};

// Keeps a flat shadow under a unit. The shadow is a copy of a template kept
// under "Shadows", made on the unit's first frame; the component is switched
// on only while the unit acts, the one time the shadow has to follow it.
// Death hides the shadow for good.
class ShadowCaster : public engine::Component {
  public:
    // The shadow's template and the sprite it draws.
    static constexpr const char* kPlaneName = "Shadow";
    static constexpr const char* kPlaneSprite = "shadow";

    std::string shadowPlane = kPlaneName;

    // Null until the unit's first frame, and once destroyed.
    engine::SceneObject* ShadowPlaneInstance() const { return shadowPlaneInstance_.Get(); }
    bool PlaneVisible() const { return planeVisible_; }
    void HidePlane();

    // The shadow template: a soft dark blob.
    static void BuildPlane(engine::SceneObject& root);

  protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnStart() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void Place();

    engine::Ref<engine::SceneObject> shadowPlaneInstance_;
    bool planeVisible_ = true;
    int enables_ = 0;
};

}  // namespace game
