/*
 * Implements one node of the scene tree: it owns its children and components and points back to
 * its parent without owning it. Sibling lists are obtained from the runtime, so moving a node
 * means handing its owning pointer from one list to another. Changes to activity or parentage end
 * in a walk over the subtree that lets the runtime re-evaluate components and stops routines where
 * the node is now inactive. Destruction is requested through the runtime, while flags on the
 * subtree make lookups by name skip doomed nodes before they are freed.
 */
#include "engine/core/SceneObject.h"

#include <stdexcept>

#include "engine/core/Runtime.h"

namespace engine {

namespace {
// A zero divisor gives 0 rather than infinity or NaN, so a parent flattened on one axis yields a
// local scale of 0 there.
float SafeDivide(float a, float b) {
    return b == 0.0f ? 0.0f : a / b;
}
}  // namespace

// transform_ receives *this before parent_, children_ and components_ are constructed, because
// they are declared after it; its constructor must not touch them.
SceneObject::SceneObject(Runtime& runtime, std::string name)
    : runtime_(runtime), name_(std::move(name)), transform_(*this) {}

SceneObject::~SceneObject() {
    // Children first, then components, mirroring construction.
    children_.clear();
    // Clearing in the body means name_, transform_ and the other members still exist while
    // children and components are being destroyed.
    components_.clear();
}

// Rebuilt on each call by recursing up to the root, so the cost grows with depth.
std::string SceneObject::Path() const {
    return parent_ ? parent_->Path() + "/" + name_ : name_;
}

bool SceneObject::ActiveInHierarchy() const {
    // One inactive ancestor is enough to make the whole branch below it inactive, whatever the
    // flags further down say.
    for (const SceneObject* o = this; o != nullptr; o = o->parent_) {
        if (!o->active_) {
            return false;
        }
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    // Runs after active_ is stored, since the walk reads the new state through ActiveInHierarchy.
    RefreshSubtree(true);
}

void SceneObject::RefreshSubtree(bool stopRoutinesWhenInactive) {
    const bool activeNow = ActiveInHierarchy();
    // Indexing and re-reading the size keep the loop valid if a call appends a component, where an
    // iterator could dangle.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        runtime_.RefreshComponent(c);
        if (!activeNow && stopRoutinesWhenInactive) {
            runtime_.Routines().StopAll(c);
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i]->RefreshSubtree(stopRoutinesWhenInactive);
    }
}

void SceneObject::SetLayer(int layer) {
    // The upper bound keeps LayerMask defined: it shifts a 32-bit 1 by the layer, so 31 gives the
    // top bit and 32 would be undefined.
    if (layer < 0 || layer > 31) {
        throw std::invalid_argument("layer must be between 0 and 31");
    }
    if (layer_ != layer) {
        layer_ = layer;
        ++runtime_.layerChanges_;
    }
}

void SceneObject::SetLayerRecursively(int layer) {
    // A bad layer throws here at the top node, before any descendant has been changed.
    SetLayer(layer);
    for (auto& child : children_) {
        child->SetLayerRecursively(layer);
    }
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
    if (parent == parent_) {
        return;
    }
    // Parenting to itself or to a descendant would make the tree own itself in a loop and leave
    // the upward walks without an end.
    if (parent != nullptr &&
        (&parent->runtime_ != &runtime_ || parent == this || parent->IsDescendantOf(*this))) {
        throw std::invalid_argument(
            "parent must be another object of the same runtime, outside "
            "this object's subtree");
    }
    // The world values must be read while the old parent is still linked; after the move they
    // would be computed from the new one.
    const Vec3 worldPosition = transform_.Position();
    const Quat worldRotation = transform_.Rotation();
    const Vec3 worldScale = transform_.LossyScale();

    // The old sibling list has to be looked up before parent_ changes. Taking the unique_ptr out
    // before erasing its slot keeps this object alive during the move.
    auto* from = runtime_.SiblingsOf(parent_);
    std::unique_ptr<SceneObject> self;
    for (auto it = from->begin(); it != from->end(); ++it) {
        if (it->get() == this) {
            self = std::move(*it);
            from->erase(it);
            break;
        }
    }
    parent_ = parent;
    // The object becomes the last sibling under its new parent, or the last root when parent is
    // null.
    runtime_.SiblingsOf(parent_)->push_back(std::move(self));
    // The cached matrices were built from the old parent. With keepWorld false the local values
    // stay and the world pose follows the new parent.
    transform_.MarkDirty();

    if (keepWorld) {
        transform_.SetPosition(worldPosition);
        transform_.SetRotation(worldRotation);
        if (parent_) {
            const Vec3 p = parent_->transform_.LossyScale();
            // Works axis by axis: a world scale of 6 under a parent scale of 2 gives a local scale
            // of 3.
            transform_.SetLocalScale({SafeDivide(worldScale.x, p.x), SafeDivide(worldScale.y, p.y),
                                      SafeDivide(worldScale.z, p.z)});
        } else {
            transform_.SetLocalScale(worldScale);
        }
    }
    // Moving between active and inactive branches can change the effective state although active_
    // itself is untouched.
    RefreshSubtree(true);
}

SceneObject& SceneObject::Child(std::size_t index) const {
    if (index >= children_.size()) {
        throw std::out_of_range("index " + std::to_string(index) + " is past the " +
                                std::to_string(children_.size()) + " children of '" + name_ + "'");
    }
    return *children_[index];
}

// A snapshot of non-owning pointers, safe to iterate while the tree is rearranged. Children
// already marked destroyed are included, unlike in FindChild.
std::vector<SceneObject*> SceneObject::Children() const {
    std::vector<SceneObject*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) {
        out.push_back(c.get());
    }
    return out;
}

// For "A/B" the first pass picks child A and leaves "B", the second looks for B among A's
// children. The first live match at each level is final: a later sibling with the same name is not
// tried if the rest fails. Names containing a slash cannot be matched.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* current = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (const auto& child : current->children_) {
            if (!child->destroyRequested_ && child->name_ == part) {
                next = child.get();
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        current = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    // An empty path never leaves this object and gives null rather than the object itself.
    return current == this ? nullptr : const_cast<SceneObject*>(current);
}

SceneObject* SceneObject::FindDescendant(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->destroyRequested_) {
            continue;
        }
        if (child->name_ == name) {
            return child.get();
        }
        // A match deep below an earlier child wins over a direct child that comes later. Destroyed
        // children are skipped with their whole subtree.
        if (auto* found = child->FindDescendant(name)) {
            return found;
        }
    }
    return nullptr;
}

// Starts at the parent, so an object is not its own descendant.
bool SceneObject::IsDescendantOf(const SceneObject& ancestor) const {
    for (const SceneObject* o = parent_; o != nullptr; o = o->parent_) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    // Owner and list entry are set before the runtime sees the component, so it can already be
    // reached through its object. The reference c stays valid after the pointer is moved.
    c.owner_ = this;
    components_.push_back(std::move(component));
    runtime_.RegisterComponent(c);
    runtime_.CreateComponent(c);
}

// Defined here because the header only forward-declares Runtime, while its templates need the
// cache.
CastCache& SceneObject::Casts() const {
    return runtime_.casts_;
}

void SceneObject::Destroy() {
    runtime_.RequestDestroy(*this);
}

// Sets flags and frees nothing, so pointers into the subtree remain valid for now.
void SceneObject::MarkDestroyed() {
    destroyRequested_ = true;
    for (auto& c : components_) {
        c->destroyRequested_ = true;
    }
    for (auto& child : children_) {
        child->MarkDestroyed();
    }
}

void SceneObject::KeepAcrossLoads() {
    if (parent_ != nullptr) {
        // Detaching keeps the world pose, but the object no longer inherits an inactive parent's
        // state.
        SetParent(nullptr, true);
    }
    keepAcrossLoads_ = true;
}

}  // namespace engine
