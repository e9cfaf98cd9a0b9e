#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/CastCache.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

namespace engine {

class Runtime;

// A node of the scene: a name, an active flag, a layer, a transform, ordered
// children and components. Objects are created through the Runtime and owned
// by their parent (or the scene, for roots).
class SceneObject {
  public:
    SceneObject(Runtime& runtime, std::string name);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    Runtime& GetRuntime() const { return runtime_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // "Root/Child/Grandchild".
    std::string Path() const;
    std::uint64_t Serial() const { return serial_; }

    Transform& GetTransform() { return transform_; }
    const Transform& GetTransform() const { return transform_; }

    bool ActiveSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // 0 to 31; anything else throws std::invalid_argument naming "layer".
    int Layer() const { return layer_; }
    std::uint32_t LayerMask() const { return 1u << static_cast<unsigned>(layer_); }
    void SetLayer(int layer);
    void SetLayerRecursively(int layer);

    SceneObject* Parent() const { return parent_; }
    void SetParent(SceneObject* parent, bool keepWorld = true);
    std::size_t ChildCount() const { return children_.size(); }
    // Throws std::out_of_range naming "index".
    SceneObject& Child(std::size_t index) const;
    std::vector<SceneObject*> Children() const;
    // A child path relative to this object, "A/B"; null when absent.
    SceneObject* FindChild(std::string_view path) const;
    // Depth-first search of the descendants by name.
    SceneObject* FindDescendant(std::string_view name) const;
    bool IsDescendantOf(const SceneObject& ancestor) const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        component->callbacks_ = CallbacksOf<T>();
        Attach(std::move(component));
        return ref;
    }

    template <class T>
    T* GetComponent() const {
        if (components_.empty()) {
            return nullptr;
        }
        CastCache& casts = Casts();
        for (const auto& c : components_) {
            if (!c->destroyRequested_) {
                if (auto* t = casts.As<T>(*c)) {
                    return t;
                }
            }
        }
        return nullptr;
    }

    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        if (components_.empty()) {
            return out;
        }
        CastCache& casts = Casts();
        for (const auto& c : components_) {
            if (auto* t = casts.As<T>(*c); t && !c->destroyRequested_) {
                out.push_back(t);
            }
        }
        return out;
    }

    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return nullptr;
        }
        if (auto* t = GetComponent<T>()) {
            return t;
        }
        for (const auto& child : children_) {
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) {
                return t;
            }
        }
        return nullptr;
    }

    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    // The same into a list the caller keeps, cleared first.
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
        out.clear();
        CollectInChildren(out, includeInactive);
    }

    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o != nullptr; o = o->parent_) {
            if (auto* t = o->GetComponent<T>()) {
                return t;
            }
        }
        return nullptr;
    }

    std::size_t ComponentCount() const { return components_.size(); }
    // In the order added, destroyed ones included (check IsDestroyed); for
    // walks that must not allocate, as GetComponents does. Throws
    // std::out_of_range past ComponentCount.
    Component& ComponentAt(std::size_t index) const { return *components_.at(index); }

    // Takes effect at the end of the tick (or at the next flush outside a tick).
    void Destroy();
    bool IsDestroyed() const { return destroyRequested_; }
    Ref<SceneObject> SelfRef() { return Ref<SceneObject>(this, alive_); }

    // Kept when the scene is loaded again. Only root objects can survive; a
    // child is moved to the root first.
    void KeepAcrossLoads();
    bool KeptAcrossLoads() const { return keepAcrossLoads_; }

  private:
    friend class Runtime;
    friend class Transform;
    friend class Component;

    // A class that declares none of these names takes the base's empty one,
    // whose pointer has the base's type. The check sits here, in a friend of
    // Component, so that the protected base members are in reach; a member the
    // class declares out of reach counts as overridden.
    template <class T>
    static constexpr std::uint8_t CallbacksOf() {
        using Plain = void (Component::*)();
        std::uint8_t mask = 0;
        if constexpr (!requires { requires std::is_same_v<decltype(&T::Update), Plain>; }) {
            mask |= Component::kUpdate;
        }
        if constexpr (!requires { requires std::is_same_v<decltype(&T::FixedUpdate), Plain>; }) {
            mask |= Component::kFixedUpdate;
        }
        if constexpr (!requires { requires std::is_same_v<decltype(&T::OnBeforeRender), Plain>; }) {
            mask |= Component::kBeforeRender;
        }
        if constexpr (!requires { requires std::is_same_v<decltype(&T::OnAfterRender), Plain>; }) {
            mask |= Component::kAfterRender;
        }
        return mask;
    }

    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return;
        }
        // Straight into the caller's list: no list of this object's own.
        if (!components_.empty()) {
            CastCache& casts = Casts();
            for (const auto& c : components_) {
                if (auto* t = casts.As<T>(*c); t && !c->destroyRequested_) {
                    out.push_back(t);
                }
            }
        }
        for (const auto& child : children_) {
            child->CollectInChildren(out, includeInactive);
        }
    }

    void Attach(std::unique_ptr<Component> component);
    CastCache& Casts() const;
    void RefreshSubtree(bool stopRoutinesWhenInactive);
    void MarkDestroyed();

    Runtime& runtime_;
    std::string name_;
    std::uint64_t serial_ = 0;
    Transform transform_;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int layer_ = 0;
    bool active_ = true;
    bool destroyRequested_ = false;
    bool keepAcrossLoads_ = false;
};

}  // namespace engine
