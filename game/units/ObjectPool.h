#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace game {

// How many copies the pools of one Runtime have made in all: pools that
// still grow late in a match show here.
struct PoolStats {
    std::size_t copiesMade = 0;
    static PoolStats& Of(engine::Runtime& runtime);
};

// Recycles copies of one template so that effects, texts and projectiles are
// never created or destroyed during a turn. Every pool keeps its copies under
// an object named after it, and all pools of a Runtime share the root object
// "Object Pool", which goes away with the scene or when the board is cleared.
// Copies and parents are held by Ref, so a pool whose objects are gone hands
// out nothing instead of crashing.
class ObjectPool {
  public:
    static constexpr std::string_view kGrandParentName = "Object Pool";

    // Starts with one copy. An unknown template logs a warning and leaves the
    // pool empty: GetNextAvailable then answers null.
    ObjectPool(engine::Runtime& runtime, std::string poolName, std::string templateName);
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Copies the template under the pool's parent, switched off and queued.
    void AddToPool();
    // Switches the oldest queued copy on and hands it out; grows by one copy
    // when none is queued. Null when no copy can be made.
    engine::SceneObject* GetNextAvailable();
    // The T on the root of the next copy; a copy without one goes straight
    // back to the queue and the answer is null.
    template <class T>
    T* GetNext() {
        engine::SceneObject* next = GetNextAvailable();
        if (next == nullptr) {
            return nullptr;
        }
        if (T* component = next->GetComponent<T>()) {
            return component;
        }
        Deactivate(*next);
        return nullptr;
    }
    // Switches the copy off and queues it again; its parent is left alone.
    void Deactivate(engine::SceneObject& instance);

    std::size_t AvailableCount() const;
    std::size_t UnavailableCount() const;
    // Null once the pool's parent has been destroyed.
    engine::SceneObject* Parent() const;
    const std::string& Name() const { return poolName_; }
    const std::string& TemplateName() const { return templateName_; }

    // Lets holders of a pointer to this pool tell whether it still exists.
    std::weak_ptr<void> AliveToken() const { return alive_; }

  private:
    using InstanceRef = engine::Ref<engine::SceneObject>;

    static engine::SceneObject& GrandParent(engine::Runtime& runtime);
    static bool Alive(const InstanceRef& instance);

    engine::Runtime& runtime_;
    std::string poolName_;
    std::string templateName_;
    InstanceRef poolParent_;
    std::deque<InstanceRef> availablePool_;
    std::vector<InstanceRef> unavailablePool_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace game
