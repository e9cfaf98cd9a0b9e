#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Renderers.h"
#include "engine/core/Runtime.h"

namespace game {

// Slides a material's main texture sideways at a steady rate: water or
// clouds drifting beside the board. The offset follows the game clock, so
// it slows with the time scale like everything else.
class ScrollTexture : public engine::Component {
  public:
    static constexpr float kDefaultScrollSpeed = 0.5f;

    // Texture repeats per second of game time.
    float scrollSpeed = kDefaultScrollSpeed;
    // The renderer whose material scrolls; the one on this object when unset.
    engine::Ref<engine::MeshRenderer> rend;

    float Offset() const { return offset_; }

  protected:
    void OnStart() override;
    void Update() override;

  private:
    float offset_ = 0.0f;
};

}  // namespace game
