#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
struct EventSlots {
    virtual ~EventSlots() = default;
    virtual bool Remove(std::uint64_t id) = 0;
};
}  // namespace detail

// Returned by Event::Subscribe. Outlives its event safely: unsubscribing after
// the event is gone does nothing.
class EventToken {
  public:
    EventToken() = default;
    EventToken(std::weak_ptr<detail::EventSlots> slots, std::uint64_t id)
        : slots_(std::move(slots)), id_(id) {}

    // Removes the handler; answers whether it was still subscribed.
    bool Unsubscribe() {
        auto slots = slots_.lock();
        slots_.reset();
        return slots && slots->Remove(id_);
    }
    bool Valid() const { return id_ != 0 && !slots_.expired(); }
    std::uint64_t Id() const { return id_; }

  private:
    std::weak_ptr<detail::EventSlots> slots_;
    std::uint64_t id_ = 0;
};

// Unsubscribes when it goes out of scope.
class ScopedSubscription {
  public:
    ScopedSubscription() = default;
    explicit ScopedSubscription(EventToken token) : token_(std::move(token)) {}
    ScopedSubscription(ScopedSubscription&& other) noexcept : token_(std::move(other.token_)) {
        other.token_ = {};
    }
    ScopedSubscription& operator=(ScopedSubscription&& other) noexcept {
        if (this != &other) {
            token_.Unsubscribe();
            token_ = std::move(other.token_);
            other.token_ = {};
        }
        return *this;
    }
    ScopedSubscription(const ScopedSubscription&) = delete;
    ScopedSubscription& operator=(const ScopedSubscription&) = delete;
    ~ScopedSubscription() { token_.Unsubscribe(); }

    void Reset() { token_.Unsubscribe(); }

  private:
    EventToken token_;
};

// A multicast handler list. Handlers run in subscription order over a snapshot
// of the list taken when the raise begins, so a handler added or removed while
// a raise is under way takes effect from the next raise. Raising an event with
// no handlers does nothing.
template <class... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;

    Event() : slots_(std::make_shared<Slots>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    EventToken Subscribe(Handler handler) {
        const std::uint64_t id = ++slots_->nextId;
        if (!slots_->spare.empty()) {
            std::shared_ptr<Entry> entry = std::move(slots_->spare.back());
            slots_->spare.pop_back();
            entry->id = id;
            entry->handler = std::move(handler);
            slots_->entries.push_back(std::move(entry));
        } else {
            slots_->entries.push_back(std::make_shared<Entry>(Entry{id, std::move(handler)}));
        }
        return EventToken(slots_, id);
    }

    bool Unsubscribe(EventToken& token) { return token.Unsubscribe(); }

    void Raise(Args... args) const {
        // Copying the shared pointers keeps every handler alive for this raise
        // even when it is removed (or the event cleared) by an earlier handler.
        // A short list is copied onto the stack; most events have one or two
        // handlers and are raised often.
        const auto& entries = slots_->entries;
        const std::size_t count = entries.size();
        if (count == 0) {
            return;
        }
        if (count <= kOnStack) {
            std::array<std::shared_ptr<Entry>, kOnStack> snapshot;
            std::copy(entries.begin(), entries.end(), snapshot.begin());
            for (std::size_t i = 0; i < count; ++i) {
                if (snapshot[i]->handler) {
                    snapshot[i]->handler(args...);
                }
            }
            return;
        }
        const std::vector<std::shared_ptr<Entry>> snapshot = entries;
        for (const auto& entry : snapshot) {
            if (entry->handler) {
                entry->handler(args...);
            }
        }
    }

    void Clear() {
        // Out of the list first: a handler's captures may unsubscribe as they go.
        std::vector<std::shared_ptr<Entry>> gone = std::move(slots_->entries);
        slots_->entries.clear();
        for (auto& entry : gone) {
            slots_->Keep(std::move(entry));
        }
        // The list's room goes back for the handlers that follow.
        gone.clear();
        if (slots_->entries.empty()) {
            slots_->entries.swap(gone);
        }
    }
    std::size_t HandlerCount() const { return slots_->entries.size(); }
    bool Empty() const { return slots_->entries.empty(); }

  private:
    static constexpr std::size_t kOnStack = 8;
    static constexpr std::size_t kSpare = 64;
    struct Entry {
        std::uint64_t id;
        Handler handler;
    };
    struct Slots final : detail::EventSlots {
        std::vector<std::shared_ptr<Entry>> entries;
        // Entries unsubscribed while no raise held them, kept for the next
        // subscriber: handlers that come and go each turn allocate nothing.
        std::vector<std::shared_ptr<Entry>> spare;
        std::uint64_t nextId = 0;
        void Keep(std::shared_ptr<Entry> entry) {
            if (entry.use_count() == 1 && spare.size() < kSpare) {
                // What the handler holds goes now, as it would have.
                entry->handler = nullptr;
                spare.push_back(std::move(entry));
            }
        }
        bool Remove(std::uint64_t id) override {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if ((*it)->id == id) {
                    std::shared_ptr<Entry> entry = std::move(*it);
                    entries.erase(it);
                    Keep(std::move(entry));
                    return true;
                }
            }
            return false;
        }
    };
    std::shared_ptr<Slots> slots_;
};

}  // namespace engine
