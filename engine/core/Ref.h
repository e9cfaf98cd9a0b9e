#pragma once

#include <memory>

namespace engine {

// A non-owning reference to a scene object or component that reads as null
// once the target has been destroyed.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* target, std::weak_ptr<void> alive) : target_(target), alive_(std::move(alive)) {}
    template <class U>
    Ref(const Ref<U>& other) : target_(other.target_), alive_(other.alive_) {}

    T* Get() const { return alive_.expired() ? nullptr : target_; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }

  private:
    template <class U>
    friend class Ref;
    T* target_ = nullptr;
    std::weak_ptr<void> alive_;
};

}  // namespace engine
