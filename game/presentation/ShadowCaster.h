#pragma once

#include "engine/core/Runtime.h"

namespace game {

// The flat shadow under a unit, drawn while the component is enabled. The
// plane can be hidden for good when the unit dies.
class ShadowCaster : public engine::Component {
  public:
    bool PlaneVisible() const { return planeVisible_; }
    void HidePlane() { planeVisible_ = false; }

  private:
    bool planeVisible_ = true;
};

}  // namespace game
