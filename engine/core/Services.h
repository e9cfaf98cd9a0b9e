#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace engine {

// The process-wide services of one Runtime (key store, currency, players of
// sound...), one instance per type. Destroyed in reverse order of adding.
class ServiceRegistry {
  public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry() { Clear(); }

    // Replaces an earlier service of the same type.
    template <class T>
    T& Add(std::unique_ptr<T> service) {
        if (!service) {
            throw std::invalid_argument("service must not be null");
        }
        T& ref = *service;
        Remove<T>();
        entries_.push_back(Entry{
            std::type_index(typeid(T)), &typeid(T),
            std::shared_ptr<void>(service.release(), [](void* p) { delete static_cast<T*>(p); }),
            &ref});
        return ref;
    }

    template <class T, class... Args>
    T& Emplace(Args&&... args) {
        return Add<T>(std::make_unique<T>(std::forward<Args>(args)...));
    }

    template <class T>
    T* Find() const {
        // The same type_info object first: comparing two different ones by
        // name costs a string compare each.
        for (const auto& e : entries_) {
            if (e.info == &typeid(T)) {
                return static_cast<T*>(e.raw);
            }
        }
        for (const auto& e : entries_) {
            if (e.type == std::type_index(typeid(T))) {
                return static_cast<T*>(e.raw);
            }
        }
        return nullptr;
    }

    // Throws std::logic_error when the service is missing.
    template <class T>
    T& Get() const {
        if (T* t = Find<T>()) {
            return *t;
        }
        throw std::logic_error(std::string("service not registered: ") + typeid(T).name());
    }

    template <class T>
    bool Remove() {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->type == std::type_index(typeid(T))) {
                // Holding the owner past the erase delays the destructor until the entry is gone,
                // so a destructor that calls back into the registry finds a consistent list.
                auto keep = std::move(it->owner);
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() {
        while (!entries_.empty()) {
            auto keep = std::move(entries_.back().owner);
            entries_.pop_back();
        }
    }

    std::size_t Count() const { return entries_.size(); }

  private:
    struct Entry {
        std::type_index type;
        const std::type_info* info;
        std::shared_ptr<void> owner;
        void* raw;
    };
    std::vector<Entry> entries_;
};

}  // namespace engine
