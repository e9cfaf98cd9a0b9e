#include "game/presentation/ScrollTexture.h"

#include <cmath>

namespace game {

void ScrollTexture::OnStart() {
    if (rend == nullptr) {
        if (auto* own = Object().GetComponent<engine::MeshRenderer>()) {
            rend = own->SelfRef<engine::MeshRenderer>();
        }
    }
}

void ScrollTexture::Update() {
    // A speed set to something odd stands still rather than poisoning the
    // material with a NaN.
    const float speed = std::isfinite(scrollSpeed) ? scrollSpeed : 0.0f;
    offset_ = static_cast<float>(GetRuntime().Time().Time()) * speed;
    if (engine::MeshRenderer* renderer = rend.Get()) {
        renderer->GetMaterial().SetTextureOffset(engine::Material::kMainTex, offset_, 0.0f);
    }
}

}  // namespace game
