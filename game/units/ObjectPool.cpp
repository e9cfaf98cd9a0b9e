/*
 * Recycles scene objects through two lists: a queue of switched-off copies waiting for use and a
 * list of copies handed out. GetNextAvailable takes from the front of the queue and Deactivate
 * appends at the back, so a returned copy rests behind those already waiting. Neither list is told
 * when the scene destroys a copy, so dead refs stay in them until a later call sweeps them out or
 * a count skips them. New copies need both a live pool parent and a registered template, which
 * AddToPool checks on each call.
 */
#include "game/units/ObjectPool.h"

#include <algorithm>
#include <utility>

namespace game {

// The counter lives among the runtime's services and is created on first request, so every pool of
// one Runtime adds to the same total.
PoolStats& PoolStats::Of(engine::Runtime& runtime) {
    if (PoolStats* stats = runtime.Services().Find<PoolStats>()) {
        return *stats;
    }
    return runtime.Services().Emplace<PoolStats>();
}

ObjectPool::ObjectPool(engine::Runtime& runtime, std::string poolName, std::string templateName)
    : runtime_(runtime), poolName_(std::move(poolName)), templateName_(std::move(templateName)) {
    // The parent has to exist before AddToPool runs, because AddToPool makes nothing without a
    // live one. It is created even when the template is missing, so a template registered later
    // still lets GetNextAvailable fill the pool.
    poolParent_ = runtime_.CreateObject(poolName_, &GrandParent(runtime_)).SelfRef();
    if (!runtime_.HasTemplate(templateName_)) {
        runtime_.Logger().Warning("Object pool '" + poolName_ + "': template '" + templateName_ +
                                  "' is not registered");
        return;
    }
    AddToPool();
}

engine::SceneObject& ObjectPool::GrandParent(engine::Runtime& runtime) {
    // Looked up by name on every new pool: the holder belongs to the scene, so
    // a reload or a board clear replaces it and nothing may cache it.
    if (engine::SceneObject* existing = runtime.FindPath(kGrandParentName)) {
        return *existing;
    }
    return runtime.CreateObject(std::string(kGrandParentName));
}

bool ObjectPool::Alive(const InstanceRef& instance) {
    return instance && !instance->IsDestroyed();
}

void ObjectPool::AddToPool() {
    // Copies made after the parent is gone would land at the scene root.
    if (!Alive(poolParent_) || !runtime_.HasTemplate(templateName_)) {
        return;
    }
    engine::SceneObject& copy = runtime_.Instantiate(templateName_, poolParent_.Get());
    ++PoolStats::Of(runtime_).copiesMade;
    availablePool_.push_back(copy.SelfRef());
    copy.SetActive(false);
}

engine::SceneObject* ObjectPool::GetNextAvailable() {
    // Only dead refs at the front are dropped. With a queue of dead, A, dead, the first goes, A is
    // handed out and the last waits for its turn at the front.
    while (!availablePool_.empty() && !Alive(availablePool_.front())) {
        availablePool_.pop_front();
    }
    if (availablePool_.empty()) {
        AddToPool();
        if (availablePool_.empty()) {
            return nullptr;
        }
    }
    engine::SceneObject* next = availablePool_.front().Get();
    availablePool_.pop_front();
    // Copies destroyed while in use never come back through Deactivate, so their refs are swept
    // here to keep the list from growing.
    std::erase_if(unavailablePool_, [](const InstanceRef& r) { return !Alive(r); });
    unavailablePool_.push_back(next->SelfRef());
    next->SetActive(true);
    return next;
}

// Pass only copies of this pool: membership is not checked, and a live object from elsewhere would
// be queued and handed out later.
void ObjectPool::Deactivate(engine::SceneObject& instance) {
    std::erase_if(unavailablePool_,
                  [&instance](const InstanceRef& r) { return !Alive(r) || r == &instance; });
    // Checked after the erase, so a destroyed copy leaves the in-use list but never enters the
    // queue.
    if (instance.IsDestroyed()) {
        return;
    }
    instance.SetActive(false);
    // Queued twice, one copy would be handed out to two users.
    const bool queued = std::any_of(availablePool_.begin(), availablePool_.end(),
                                    [&instance](const InstanceRef& r) { return r == &instance; });
    if (!queued) {
        availablePool_.push_back(instance.SelfRef());
    }
}

std::size_t ObjectPool::AvailableCount() const {
    // The queue's size would be too high, since dead refs may sit behind a live front.
    return static_cast<std::size_t>(std::count_if(availablePool_.begin(), availablePool_.end(),
                                                  [](const InstanceRef& r) { return Alive(r); }));
}

std::size_t ObjectPool::UnavailableCount() const {
    return static_cast<std::size_t>(std::count_if(unavailablePool_.begin(), unavailablePool_.end(),
                                                  [](const InstanceRef& r) { return Alive(r); }));
}

engine::SceneObject* ObjectPool::Parent() const {
    return Alive(poolParent_) ? poolParent_.Get() : nullptr;
}

}  // namespace game
