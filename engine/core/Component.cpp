/*
 * Gives a component its access to the object it sits on and to the runtime's services. Most
 * methods here forward to the owner or, through it, to the runtime, which does the scheduling;
 * what the component itself contributes is its identity and its state flags. The owner pointer
 * starts out null, so these forwarding methods must not be called from a constructor, before the
 * component is attached.
 */
#include "engine/core/Component.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

Transform& Component::GetTransform() const {
    return owner_->GetTransform();
}
Runtime& Component::GetRuntime() const {
    return owner_->GetRuntime();
}
const std::string& Component::Name() const {
    return owner_->Name();
}

void Component::SetEnabled(bool enabled) {
    // Setting the same value again stops here and does not reach the runtime.
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    GetRuntime().RefreshComponent(*this);
}

bool Component::IsActiveAndEnabled() const {
    // Testing created_ first lets a component that is not yet created answer false without
    // touching its owner.
    return created_ && enabled_ && !destroyRequested_ && owner_->ActiveInHierarchy();
}

void Component::Sleep() {
    GetRuntime().Sleep(*this);
}

void Component::Wake() {
    GetRuntime().Wake(*this);
}

void Component::Destroy() {
    GetRuntime().RequestDestroy(*this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    // The component's own enabled flag is left out on purpose: a disabled component on an active
    // object may still start routines.
    if (destroyRequested_ || !owner_->ActiveInHierarchy()) {
        GetRuntime().Logger().Warning("Routine not started: '" + Name() +
                                      "' is inactive or destroyed");
        return {};
    }
    return GetRuntime().Routines().Start(*this, alive_, Name(), std::move(routine));
}

void Component::StopAllRoutines() {
    GetRuntime().Routines().StopAll(*this);
}

std::size_t Component::RunningRoutineCount() const {
    return GetRuntime().Routines().RunningCount(*this);
}

CallHandle Component::CallLater(double seconds, std::function<void()> fn) {
    return GetRuntime().ScheduleCall(*this, {}, seconds, std::move(fn));
}

CallHandle Component::CallLater(std::string name, double seconds, std::function<void()> fn) {
    return GetRuntime().ScheduleCall(*this, std::move(name), seconds, std::move(fn));
}

void Component::CancelCall(CallHandle handle) {
    // The handle alone identifies the call, whereas the name-based versions below also pass this
    // component to limit the search to it.
    GetRuntime().CancelCall(handle);
}
void Component::CancelCalls(std::string_view name) {
    GetRuntime().CancelCalls(*this, name);
}
void Component::CancelAllCalls() {
    GetRuntime().CancelAllCalls(*this);
}
bool Component::IsCallPending(std::string_view name) const {
    return GetRuntime().IsCallPending(*this, name);
}

}  // namespace engine
