#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

namespace engine {

class Runtime;
class SceneObject;
class Transform;

// Refers to a delayed call; cancelling it again does nothing.
struct CallHandle {
    std::uint64_t id = 0;
    bool Valid() const { return id != 0; }
};

// Behaviour attached to a scene object. The lifecycle, in order:
// OnCreate (right after it is added, or after its template copy is built),
// OnEnable (whenever it becomes enabled on an object active in the scene),
// OnStart (before its first Update), Update and FixedUpdate, OnDisable, and
// OnDestroy (at the end of the tick in which it or its object was destroyed).
class Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    SceneObject& Object() const { return *owner_; }
    Transform& GetTransform() const;
    Runtime& GetRuntime() const;
    const std::string& Name() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object active in the scene, and not destroyed.
    bool IsActiveAndEnabled() const;
    bool IsDestroyed() const { return destroyRequested_; }
    bool Started() const { return started_; }
    void Destroy();
    std::uint64_t Serial() const { return serial_; }

    template <class T = Component>
    Ref<T> SelfRef() {
        return Ref<T>(static_cast<T*>(this), alive_);
    }
    std::weak_ptr<void> AliveToken() const { return alive_; }

    // Routines run until they end, are stopped, the object is deactivated or
    // the component is destroyed. Disabling the component does not stop them.
    // Starting one on an inactive object logs a warning and does nothing.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle) { handle.Stop(); }
    void StopAllRoutines();
    std::size_t RunningRoutineCount() const;

    // Calls fn after the given seconds of scaled time. Delayed calls survive
    // deactivation and are cancelled when the component is destroyed.
    CallHandle CallLater(double seconds, std::function<void()> fn);
    CallHandle CallLater(std::string name, double seconds, std::function<void()> fn);
    void CancelCall(CallHandle handle);
    void CancelCalls(std::string_view name);
    void CancelAllCalls();
    bool IsCallPending(std::string_view name) const;

  protected:
    // Leaves the Update walk until Wake, for a component whose Updates would
    // change nothing until something calls on it. Only from its own Update.
    void Sleep();
    // Back into the Update walk; if the walk has not reached this component's
    // place in the tick yet, it is visited in this tick.
    void Wake();
    bool Asleep() const { return asleep_; }
    // On a sleeping component before the runtime forgets the time steps of
    // the ticks it slept through (kept for a few thousand changes of step);
    // it wakes afterwards.
    virtual void OnForgettingTicks() {}

    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnStart() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnBeforeRender() {}
    virtual void OnAfterRender() {}

  private:
    friend class Runtime;
    friend class SceneObject;

    // Which per-tick and render callbacks the component's class overrides; the
    // runtime visits a component only for those. A component added without
    // its class known counts as overriding all of them.
    enum Callback : std::uint8_t {
        kUpdate = 1,
        kFixedUpdate = 2,
        kBeforeRender = 4,
        kAfterRender = 8,
        kAllCallbacks = 15,
    };

    SceneObject* owner_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t serial_ = 0;
    bool enabled_ = true;
    bool created_ = false;
    bool live_ = false;  // OnEnable called without a matching OnDisable
    bool started_ = false;
    bool destroyRequested_ = false;
    bool asleep_ = false;
    bool listedAsleep_ = false;
    std::uint8_t callbacks_ = kAllCallbacks;
};

}  // namespace engine
