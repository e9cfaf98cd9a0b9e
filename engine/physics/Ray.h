#pragma once

#include "engine/math/Vec3.h"

namespace engine {

class Collider;

// A half-line; direction is expected to be unit length so that distances
// along it are world distances.
struct Ray {
    Vec3 origin;
    Vec3 direction;

    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point;
    // Outward normal of the surface entered.
    Vec3 normal;
    float distance = 0.0f;
};

}  // namespace engine
