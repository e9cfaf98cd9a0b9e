#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "engine/core/Component.h"

namespace engine {

// Whether a component of one class is a T, remembered per pair of classes, so
// that looking a component up by type casts once per pair rather than once per
// component and call: a dynamic_cast that fails compares class names as
// strings. One cache per Runtime; a slot taken by another pair is simply
// worked out again.
class CastCache {
  public:
    template <class T>
    T* As(Component& component) {
        const std::type_info* own = &typeid(component);
        const void* asked = &kAsked<T>;
        const auto hash = (reinterpret_cast<std::uintptr_t>(own) >> 4) ^
                          (reinterpret_cast<std::uintptr_t>(asked) >> 2);
        Slot& slot = slots_[hash % kSlots];
        if (slot.own != own || slot.asked != asked) {
            slot = Slot{own, asked, dynamic_cast<T*>(&component) != nullptr};
        }
        if (!slot.is) {
            return nullptr;
        }
        if constexpr (requires { static_cast<T*>(static_cast<Component*>(nullptr)); }) {
            return static_cast<T*>(&component);
        } else {
            return dynamic_cast<T*>(&component);
        }
    }

  private:
    template <class T>
    static constexpr char kAsked = 0;
    static constexpr std::size_t kSlots = 509;
    struct Slot {
        const std::type_info* own = nullptr;
        const void* asked = nullptr;
        bool is = false;
    };
    std::array<Slot, kSlots> slots_{};
};

}  // namespace engine
