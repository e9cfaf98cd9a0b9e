#pragma once

#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"

namespace game {

// The flat shadow under a unit. It is always drawn; the component is switched
// on only while the unit acts, the one time the shadow has to follow it. The
// plane can be hidden for good when the unit dies.
class ShadowCaster : public engine::Component {
  public:
    // The unit's child that carries the shadow's sprite.
    static constexpr const char* kPlaneName = "Shadow";

    bool PlaneVisible() const { return planeVisible_; }
    void HidePlane() {
        planeVisible_ = false;
        Show(false);
    }

  private:
    void Show(bool shown) {
        if (engine::SceneObject* plane = Object().FindChild(kPlaneName)) {
            if (auto* sprite = plane->GetComponent<engine::SpriteRenderer>()) {
                sprite->SetEnabled(shown);
            }
        }
    }

    bool planeVisible_ = true;
};

}  // namespace game
