/*
 * Steps coroutines through the phases of a tick. An awaitable reaches its RoutineFrame through the
 * promise and arms a wait on it; a phase pass later asks Ready which frames may go on and hands
 * those to Resume. Nested routines have frames of their own, linked by child and parent, and
 * Complete passes their outcome up. A body can stop itself while it runs, so its coroutine is
 * destroyed only once `executing` is back to zero. Finished frames leave the list through Compact,
 * which waits until no phase is running because the passes walk it by index.
 */
#include "engine/core/Routine.h"

#include <algorithm>
#include <string>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace engine {

namespace {
// Valid only after MakeFrame has linked the promise to its frame. The initial suspend keeps the
// body from reaching a co_await before that.
RoutineFrame& FrameOf(Routine::Handle h) {
    return *h.promise().frame;
}

// Rethrows to recover the type of the stored exception. The pointer must not be null, which
// Complete checks first.
std::string Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
}  // namespace

// The coroutine already held is destroyed before the new one is taken over, so one that was never
// started does not leak.
Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) {
        handle_.destroy();
    }
}

// Emptying `child` hands ownership to the scheduler, so the destructor does not destroy it a
// second time. Returning false makes the parent carry on without suspending.
bool Routine::NestedAwaiter::await_suspend(Handle parent) {
    RoutineFrame& frame = FrameOf(parent);
    parentFrame = &frame;
    return frame.scheduler->StartNested(frame, std::exchange(child, {}));
}

// A child's exception surfaces at the parent's co_await, where the parent may catch it; uncaught,
// it ends up in the parent's own promise and travels on the same way. Taking it out of the frame
// keeps the next nested wait from throwing it again. For an empty Routine await_suspend never ran,
// so `parentFrame` is null and nothing happens.
void Routine::NestedAwaiter::await_resume() {
    if (parentFrame && parentFrame->childError) {
        std::rethrow_exception(std::exchange(parentFrame->childError, {}));
    }
}

Routine::NestedAwaiter::~NestedAwaiter() {
    if (child) {
        child.destroy();
    }
}

bool RoutineHandle::IsRunning() const {
    auto frame = frame_.lock();
    return frame && !frame->finished && !frame->stopped;
}

void RoutineHandle::Stop() {
    if (auto frame = frame_.lock()) {
        frame->scheduler->Stop(*frame);
    }
}

// Ids start at 1, so 0 means the handle is empty or its frame is gone.
std::uint64_t RoutineHandle::Id() const {
    auto frame = frame_.lock();
    return frame ? frame->id : 0;
}

// A target that has already ended causes no suspension, so awaiting it costs no tick.
bool RoutineHandle::Awaiter::await_ready() const noexcept {
    auto frame = target.lock();
    return !frame || frame->finished || frame->stopped;
}

void RoutineHandle::Awaiter::await_suspend(Routine::Handle waiting) const {
    RoutineFrame& frame = FrameOf(waiting);
    frame.scheduler->ArmHandle(frame, target);
}

void NextTick::await_suspend(Routine::Handle h) const {
    FrameOf(h).scheduler->ArmTicks(FrameOf(h), RoutineWait::NextTick);
}
void WaitSeconds::await_suspend(Routine::Handle h) const {
    FrameOf(h).scheduler->ArmSeconds(FrameOf(h), RoutineWait::ScaledSeconds, seconds);
}
void WaitRealSeconds::await_suspend(Routine::Handle h) const {
    FrameOf(h).scheduler->ArmSeconds(FrameOf(h), RoutineWait::RealSeconds, seconds);
}
void WaitPhysicsStep::await_suspend(Routine::Handle h) const {
    FrameOf(h).scheduler->ArmPhysicsStep(FrameOf(h));
}
void WaitUntil::await_suspend(Routine::Handle h) {
    FrameOf(h).scheduler->ArmPredicate(FrameOf(h), RoutineWait::Until, std::move(predicate));
}
void WaitWhile::await_suspend(Routine::Handle h) {
    FrameOf(h).scheduler->ArmPredicate(FrameOf(h), RoutineWait::While, std::move(predicate));
}
void WaitEndOfFrame::await_suspend(Routine::Handle h) const {
    FrameOf(h).scheduler->ArmEndOfFrame(FrameOf(h));
}

RoutineScheduler::~RoutineScheduler() {
    StopEverything();
}

// Signed, so that ArmEndOfFrame can subtract one on frame 0 and get -1 instead of wrapping round.
std::int64_t RoutineScheduler::Frame() const {
    return static_cast<std::int64_t>(clock_.FrameCount());
}

std::shared_ptr<RoutineFrame> RoutineScheduler::MakeFrame(Routine::Handle handle,
                                                          const Component* host,
                                                          std::weak_ptr<void> hostAlive,
                                                          std::string hostName) {
    // The frame and its reference counts share one block, which goes back to `blocks_` when the
    // last weak handle has gone too, not when the routine ends.
    auto frame = std::allocate_shared<RoutineFrame>(FrameAllocator<RoutineFrame>(blocks_));
    frame->handle = handle;
    frame->scheduler = this;
    frame->host = host;
    frame->hostAlive = std::move(hostAlive);
    frame->hostName = std::move(hostName);
    frame->id = ++nextId_;
    handle.promise().frame = frame.get();
    // Trims finished frames when many routines start outside a phase: with 64 entries it leaves
    // the list alone, with 65 it compacts before adding.
    if (phaseDepth_ == 0 && frames_.size() > 64) {
        Compact();
    }
    frames_.push_back(frame);
    return frame;
}

RoutineHandle RoutineScheduler::Start(const Component& host, std::weak_ptr<void> hostAlive,
                                      std::string hostName, Routine routine) {
    // From here the frame owns the coroutine. An empty Routine gets no frame and returns a handle
    // that reads as not running.
    Routine::Handle handle = routine.Release();
    if (!handle) {
        return {};
    }
    auto frame = MakeFrame(handle, &host, std::move(hostAlive), std::move(hostName));
    // A routine runs at once up to its first wait, like a plain call.
    Resume(frame);
    return RoutineHandle(frame);
}

bool RoutineScheduler::StartNested(RoutineFrame& parent, Routine::Handle child) {
    if (!child) {
        return false;
    }
    if (parent.stopped) {
        // Stopped from inside its own step: it ends at this wait.
        child.destroy();
        // True leaves the parent suspended, so control returns to its Resume call, which sees
        // `stopped` and destroys it.
        return true;
    }
    auto frame = MakeFrame(child, parent.host, parent.hostAlive, parent.hostName);
    // The child holds its parent weakly while the parent holds the child strongly, which avoids an
    // ownership cycle.
    frame->parent = parent.weak_from_this();
    parent.child = frame;
    parent.wait = RoutineWait::Child;
    Resume(frame);
    if (frame->finished || frame->stopped) {
        // Finished without waiting: the parent goes straight on.
        parent.child.reset();
        // This also clears the NextTick wait that Stop arms on the parent when the child stopped
        // itself during its first step.
        parent.wait = RoutineWait::None;
        return false;
    }
    return true;
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineFrame>& frame) {
    if (frame->finished || frame->stopped || !frame->handle) {
        return;
    }
    // Cleared before the body runs, because its next co_await arms a new wait on the same frame.
    frame->wait = RoutineWait::None;
    frame->predicate = nullptr;
    ++frame->executing;
    frame->handle.resume();
    --frame->executing;
    // The body was stopped during its own step. Stop could not destroy a running coroutine and
    // left that to this point, where it is suspended again.
    if (frame->stopped) {
        if (frame->executing == 0) {
            DestroyFrame(*frame);
        }
        return;
    }
    if (frame->handle.done()) {
        Complete(frame);
    }
}

void RoutineScheduler::Complete(const std::shared_ptr<RoutineFrame>& frame) {
    // Copied out first, since the promise holding it dies with the coroutine below.
    std::exception_ptr error = frame->handle.promise().error;
    frame->finished = true;
    frame->handle.destroy();
    frame->handle = {};

    auto parent = frame->parent.lock();
    if (parent && !parent->stopped && !parent->finished && parent->child == frame) {
        parent->child.reset();
        parent->childError = error;
        if (parent->executing == 0) {
            Resume(parent);
        }
        // Otherwise the parent is still inside its co_await and reads the
        // outcome when StartNested returns.
        return;
    }
    // Reached when no live parent is waiting for this routine, so the log is the last place its
    // error can go.
    if (error) {
        log_.Error("Routine on '" + frame->hostName + "' failed: " + Describe(error));
    }
}

void RoutineScheduler::DestroyFrame(RoutineFrame& frame) {
    if (frame.handle) {
        // The handle is emptied before the destroy, because destructors of the coroutine's locals
        // can call back into the scheduler and must not find it still set.
        Routine::Handle handle = std::exchange(frame.handle, {});
        handle.destroy();
    }
    frame.finished = true;
    frame.predicate = nullptr;
}

void RoutineScheduler::Stop(RoutineFrame& frame) {
    if (frame.finished || frame.stopped) {
        return;
    }
    // Set before the child is stopped, so that the child's Stop sees a stopped parent and does not
    // arm it to go on.
    frame.stopped = true;
    if (auto child = std::move(frame.child)) {
        Stop(*child);
    }
    auto parent = frame.parent.lock();
    if (parent && !parent->stopped && !parent->finished && parent->child.get() == &frame) {
        // A nested routine stopped on its own: its caller goes on next tick.
        parent->child.reset();
        parent->wait = RoutineWait::NextTick;
        parent->afterFrame = Frame();
    }
    if (frame.executing == 0) {
        DestroyFrame(frame);
    }
}

// Frames are only dropped by Compact, held off here as in a phase, so the
// routines started before this call stay the first `count` entries even if a
// stopped routine's clean-up starts another.
void RoutineScheduler::StopAll(const Component& host) {
    ++phaseDepth_;
    const std::size_t count = frames_.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineFrame& frame = *frames_[i];
        // Nested routines share their parent's host, so stopping a parent may already have ended
        // entries further on; those are skipped.
        if (frame.host == &host && !frame.finished && !frame.stopped) {
            Stop(frame);
        }
    }
    --phaseDepth_;
}

void RoutineScheduler::StopEverything() {
    // A copy, because clean-up code run by Stop may start routines and grow `frames_`. Routines
    // without a living parent go first and take their nested chains with them; the second pass
    // catches whatever is left.
    const auto snapshot = frames_;
    for (const auto& frame : snapshot) {
        if (!frame->finished && !frame->stopped && !frame->parent.lock()) {
            Stop(*frame);
        }
    }
    for (const auto& frame : snapshot) {
        Stop(*frame);
    }
    if (phaseDepth_ == 0) {
        Compact();
    }
}

void RoutineScheduler::ArmTicks(RoutineFrame& frame, RoutineWait wait) {
    frame.wait = wait;
    frame.afterFrame = Frame();
}

// A wait armed at time 2.0 for 0.5 seconds gets the deadline 2.5. `afterFrame` applies as well, so
// zero or negative seconds still wait for a later frame.
void RoutineScheduler::ArmSeconds(RoutineFrame& frame, RoutineWait wait, double seconds) {
    frame.wait = wait;
    frame.afterFrame = Frame();
    const double now =
        wait == RoutineWait::RealSeconds ? clock_.UnscaledTime() : clock_.FrameTime();
    frame.deadline = now + seconds;
}

void RoutineScheduler::ArmPhysicsStep(RoutineFrame& frame) {
    frame.wait = RoutineWait::PhysicsStep;
    frame.afterPhysicsStep = clock_.PhysicsStepCount();
    // Without this flag RunPhase would skip the physics pass altogether.
    physicsWaits_ = true;
}

void RoutineScheduler::ArmPredicate(RoutineFrame& frame, RoutineWait wait,
                                    std::function<bool()> predicate) {
    frame.wait = wait;
    frame.afterFrame = Frame();
    frame.predicate = std::move(predicate);
}

void RoutineScheduler::ArmEndOfFrame(RoutineFrame& frame) {
    frame.wait = RoutineWait::EndOfFrame;
    endOfFrameWaits_ = true;
    // Outside a tick, or already at the end of this one: the end of the next.
    const bool thisTick = inTick_ && phase_ != Phase::EndOfFrame;
    // Ready needs a frame number above `afterFrame`. Armed during frame 10, this stores 9 and is
    // due at the end of frame 10; armed in its end-of-frame phase, it stores 10 and is due in
    // frame 11.
    frame.afterFrame = thisTick ? Frame() - 1 : Frame();
}

void RoutineScheduler::ArmHandle(RoutineFrame& frame, std::weak_ptr<RoutineFrame> target) {
    frame.wait = RoutineWait::Handle;
    frame.afterFrame = Frame();
    frame.awaited = std::move(target);
}

// Decides whether a frame may go on in this phase. A frame in the middle of a step is refused, so
// it is never resumed from within itself. A parent waiting on a child falls to the default case,
// since Complete resumes it instead.
bool RoutineScheduler::Ready(RoutineFrame& frame, Phase phase) {
    if (frame.finished || frame.stopped || frame.executing > 0) {
        return false;
    }
    const std::int64_t now = Frame();
    switch (phase) {
        case Phase::Physics:
            return frame.wait == RoutineWait::PhysicsStep &&
                   clock_.PhysicsStepCount() > frame.afterPhysicsStep;
        case Phase::EndOfFrame:
            return frame.wait == RoutineWait::EndOfFrame && now > frame.afterFrame;
        case Phase::Frame:
            break;
        case Phase::Outside:
            return false;
    }
    if (now <= frame.afterFrame) {
        return false;
    }
    switch (frame.wait) {
        case RoutineWait::NextTick:
            return true;
        case RoutineWait::ScaledSeconds:
            // The tolerance lets a clock that falls just short of the deadline through rounding
            // count as having reached it, rather than costing another tick.
            return clock_.FrameTime() + Clock::kEpsilon >= frame.deadline;
        case RoutineWait::RealSeconds:
            return clock_.UnscaledTime() + Clock::kEpsilon >= frame.deadline;
        case RoutineWait::Until:
        case RoutineWait::While: {
            bool value = false;
            try {
                // An empty predicate reads as false: While ends at its first check, and Until goes
                // on waiting.
                value = frame.predicate && frame.predicate();
            } catch (const std::exception& e) {
                log_.Error("Routine on '" + frame.hostName + "' failed: " + e.what());
                Stop(frame);
                return false;
            }
            return frame.wait == RoutineWait::Until ? value : !value;
        }
        case RoutineWait::Handle: {
            auto target = frame.awaited.lock();
            // The target is held weakly, so one whose frame is already gone counts as ended.
            return !target || target->finished || target->stopped;
        }
        default:
            return false;
    }
}

void RoutineScheduler::RunPhase(Phase phase) {
    // For the physics and end-of-frame phases: the flag is set again below by
    // any routine still waiting after this pass, or armed meanwhile.
    bool* waits = phase == Phase::Physics      ? &physicsWaits_
                  : phase == Phase::EndOfFrame ? &endOfFrameWaits_
                                               : nullptr;
    const RoutineWait awaited =
        phase == Phase::Physics ? RoutineWait::PhysicsStep : RoutineWait::EndOfFrame;
    if (waits != nullptr) {
        if (!*waits) {
            return;
        }
        *waits = false;
    }
    // Saved and restored so that a phase run from inside another leaves the outer one's value
    // intact for ArmEndOfFrame.
    const Phase outer = phase_;
    phase_ = phase;
    ++phaseDepth_;
    // Routines started during the phase wait for the next one. Nothing is
    // compacted while a phase runs, so the entries before `count` stay put;
    // the vector itself may grow, hence the copy of the one resumed.
    const std::size_t count = frames_.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineFrame& each = *frames_[i];
        if (Ready(each, phase)) {
            const std::shared_ptr<RoutineFrame> frame = frames_[i];
            Resume(frame);
        } else if (waits != nullptr && each.wait == awaited && !each.finished && !each.stopped) {
            *waits = true;
        }
    }
    --phaseDepth_;
    phase_ = outer;
    if (phaseDepth_ == 0) {
        Compact();
    }
}

void RoutineScheduler::RunFramePhase() {
    RunPhase(Phase::Frame);
}
void RoutineScheduler::RunPhysicsPhase() {
    RunPhase(Phase::Physics);
}
void RoutineScheduler::RunEndOfFramePhase() {
    RunPhase(Phase::EndOfFrame);
}

void RoutineScheduler::Compact() {
    // Keeps the order of the remaining frames, on which resuming in start order depends. A stopped
    // frame still inside its step is not yet finished, so it stays.
    std::erase_if(frames_, [](const std::shared_ptr<RoutineFrame>& f) {
        return f->finished && f->executing == 0;
    });
}

// Nested routines count separately: a parent waiting on one child adds two.
std::size_t RoutineScheduler::RunningCount() const {
    return static_cast<std::size_t>(std::count_if(
        frames_.begin(), frames_.end(), [](const auto& f) { return !f->finished && !f->stopped; }));
}

std::size_t RoutineScheduler::RunningCount(const Component& host) const {
    return static_cast<std::size_t>(std::count_if(
        frames_.begin(), frames_.end(),
        [&](const auto& f) { return f->host == &host && !f->finished && !f->stopped; }));
}

}  // namespace engine
