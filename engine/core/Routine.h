#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Component;
class Clock;
class Log;
class RoutineScheduler;
struct RoutineFrame;

// A frame-stepped routine: a C++20 coroutine that a component hosts. Write one
// as a function returning Routine and start it with Component::StartRoutine.
// Inside, co_await NextTick{}, WaitSeconds{s}, WaitRealSeconds{s},
// WaitPhysicsStep{}, WaitUntil{pred}, WaitWhile{pred}, WaitEndOfFrame{},
// another Routine (runs it nested and resumes when it ends) or the
// RoutineHandle of a started one.
class Routine {
  public:
    struct promise_type {
        // Null until the scheduler takes the routine on, so the awaitables work only in a routine
        // it runs.
        RoutineFrame* frame = nullptr;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Nothing of the body runs until the scheduler resumes it, and by then the frame pointer
        // is set.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Staying suspended at the end keeps done() and error readable; the scheduler then
        // destroys the coroutine.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle handle) : handle_(handle) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool Valid() const { return static_cast<bool>(handle_); }
    // The caller takes over the duty to destroy the handle.
    Handle Release() { return std::exchange(handle_, {}); }

    struct NestedAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child; }
        bool await_suspend(Handle parent);
        void await_resume();
        RoutineFrame* parentFrame = nullptr;
        ~NestedAwaiter();
    };
    // Takes an rvalue because the child is used up, so a named Routine needs std::move. The
    // awaiter must not be copied, since two of them holding one child would both destroy it.
    NestedAwaiter operator co_await() && { return NestedAwaiter{Release()}; }

  private:
    Handle handle_;
};

// Refers to a started routine. Reads as not running once it has finished or
// been stopped; stopping it again does nothing.
class RoutineHandle {
  public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineFrame> frame) : frame_(std::move(frame)) {}

    bool IsRunning() const;
    void Stop();
    std::uint64_t Id() const;

    // Waits for the target to end but does not receive its error, unlike the wait for a nested
    // Routine.
    struct Awaiter {
        std::weak_ptr<RoutineFrame> target;
        bool await_ready() const noexcept;
        void await_suspend(Routine::Handle waiting) const;
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{frame_}; }

  private:
    std::weak_ptr<RoutineFrame> frame_;
};

// Goes on in the frame phase of the next tick, after the components' Update.
struct NextTick {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Seconds of scaled game time.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Seconds of unscaled time (ticks), unaffected by the time scale.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Goes on after the FixedUpdate calls of a later physics step, which can fall in the same tick.
struct WaitPhysicsStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Checked once a tick, from the next tick on.
struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Goes on at the first check that gives false, and like WaitUntil not before the next tick.
struct WaitWhile {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Goes on after the tick's delayed calls and before destroyed objects are released.
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

enum class RoutineWait {
    None,
    NextTick,
    ScaledSeconds,
    RealSeconds,
    PhysicsStep,
    Until,
    While,
    EndOfFrame,
    // Not polled: the end of the child resumes the frame.
    Child,
    Handle,
};

// The scheduler's record of one routine. The value of wait decides which of the wait fields count;
// the others may hold leftovers from earlier waits.
struct RoutineFrame : std::enable_shared_from_this<RoutineFrame> {
    Routine::Handle handle;
    RoutineScheduler* scheduler = nullptr;
    const Component* host = nullptr;
    std::weak_ptr<void> hostAlive;
    std::string hostName;
    std::uint64_t id = 0;

    RoutineWait wait = RoutineWait::None;
    double deadline = 0.0;
    // Waits that go by ticks can end only once the frame count is above this.
    std::int64_t afterFrame = 0;
    std::uint64_t afterPhysicsStep = 0;
    std::function<bool()> predicate;
    std::weak_ptr<RoutineFrame> awaited;

    // The parent owns the child while the child points back weakly, so the two form no cycle.
    std::shared_ptr<RoutineFrame> child;
    std::weak_ptr<RoutineFrame> parent;
    std::exception_ptr childError;

    // Set when the coroutine is destroyed. A frame that is stopped but not finished still has a
    // step running.
    bool finished = false;
    bool stopped = false;
    // Above zero while the coroutine is on the call stack, when it must be neither resumed nor
    // destroyed.
    int executing = 0;
};

// Blocks of one size handed back for reuse, so that starting a routine does
// not allocate once as many have run at a time. Kept alive by every block out
// (through the allocator each shared frame keeps), since a handle may hold a
// frame past its scheduler.
class FrameBlocks {
  public:
    FrameBlocks() = default;
    FrameBlocks(const FrameBlocks&) = delete;
    FrameBlocks& operator=(const FrameBlocks&) = delete;
    ~FrameBlocks() {
        for (void* block : free_) {
            ::operator delete(block);
        }
    }
    void* Take(std::size_t size) {
        if (size_ == 0) {
            size_ = size;
        }
        if (size != size_) {
            return ::operator new(size);
        }
        if (free_.empty()) {
            return ::operator new(size);
        }
        void* block = free_.back();
        free_.pop_back();
        return block;
    }
    void Give(void* block, std::size_t size) {
        if (size != size_) {
            ::operator delete(block);
            return;
        }
        free_.push_back(block);
    }
    std::size_t FreeCount() const { return free_.size(); }

  private:
    std::size_t size_ = 0;
    std::vector<void*> free_;
};

template <class T>
struct FrameAllocator {
    using value_type = T;
    std::shared_ptr<FrameBlocks> blocks;

    explicit FrameAllocator(std::shared_ptr<FrameBlocks> b) : blocks(std::move(b)) {}
    template <class U>
    FrameAllocator(const FrameAllocator<U>& other) : blocks(other.blocks) {}

    T* allocate(std::size_t n) { return static_cast<T*>(blocks->Take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { blocks->Give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const FrameAllocator<U>& other) const {
        return blocks == other.blocks;
    }
};

// Runs every routine of one Runtime. Resumption order is start order within
// each phase of the tick.
class RoutineScheduler {
  public:
    RoutineScheduler(const Clock& clock, Log& log) : clock_(clock), log_(log) {}
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    RoutineHandle Start(const Component& host, std::weak_ptr<void> hostAlive, std::string hostName,
                        Routine routine);
    void Stop(RoutineFrame& frame);
    void StopAll(const Component& host);
    void StopEverything();

    // Lets ArmEndOfFrame tell whether the end of the current tick is still to come.
    void SetInTick(bool inTick) { inTick_ = inTick; }
    void RunFramePhase();
    void RunPhysicsPhase();
    void RunEndOfFramePhase();

    std::size_t RunningCount() const;
    std::size_t RunningCount(const Component& host) const;
    // Frames of finished routines waiting to be reused.
    std::size_t SpareFrameCount() const { return blocks_->FreeCount(); }

    // Used by the awaitables.
    bool StartNested(RoutineFrame& parent, Routine::Handle child);
    void ArmTicks(RoutineFrame& frame, RoutineWait wait);
    void ArmSeconds(RoutineFrame& frame, RoutineWait wait, double seconds);
    void ArmPhysicsStep(RoutineFrame& frame);
    void ArmPredicate(RoutineFrame& frame, RoutineWait wait, std::function<bool()> predicate);
    void ArmEndOfFrame(RoutineFrame& frame);
    void ArmHandle(RoutineFrame& frame, std::weak_ptr<RoutineFrame> target);

  private:
    enum class Phase { Outside, Frame, Physics, EndOfFrame };

    std::shared_ptr<RoutineFrame> MakeFrame(Routine::Handle handle, const Component* host,
                                            std::weak_ptr<void> hostAlive, std::string hostName);
    void Resume(const std::shared_ptr<RoutineFrame>& frame);
    void Complete(const std::shared_ptr<RoutineFrame>& frame);
    void DestroyFrame(RoutineFrame& frame);
    bool Ready(RoutineFrame& frame, Phase phase);
    void RunPhase(Phase phase);
    void Compact();
    std::int64_t Frame() const;

    const Clock& clock_;
    Log& log_;
    std::shared_ptr<FrameBlocks> blocks_ = std::make_shared<FrameBlocks>();
    std::vector<std::shared_ptr<RoutineFrame>> frames_;
    std::uint64_t nextId_ = 0;
    // Whether a routine may be waiting for a physics step or the end of the
    // frame: those phases are passed over while none can be.
    bool physicsWaits_ = false;
    bool endOfFrameWaits_ = false;
    Phase phase_ = Phase::Outside;
    bool inTick_ = false;
    int phaseDepth_ = 0;
};

}  // namespace engine
