/*
 * Computes world and local coordinates for scene nodes, caching a forward matrix and an inverse
 * matrix that are rebuilt on demand. The hierarchy itself belongs to the owning SceneObject, so
 * parent and child queries go through it. Marking a transform dirty spreads down to its
 * descendants, while refreshing climbs to the ancestors first; together these keep a clean
 * transform from sitting below a dirty one. World-space setters convert their value through the
 * parent and then store it as a local one.
 */
#include "engine/core/Transform.h"

#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {
// A scale too close to zero has no usable inverse, so it becomes 0 and the inverse mapping
// collapses that axis instead of producing infinities.
float SafeInverse(float v) {
    return std::fabs(v) < 1e-12f ? 0.0f : 1.0f / v;
}
// Divides v by s per axis: scale (2, 4, 0) with v (1, 1, 1) gives (0.5, 0.25, 0).
Vec3 InverseScale(Vec3 s, Vec3 v) {
    return {v.x * SafeInverse(s.x), v.y * SafeInverse(s.y), v.z * SafeInverse(s.z)};
}
}  // namespace

Transform* Transform::Parent() const {
    return owner_.parent_ ? &owner_.parent_->transform_ : nullptr;
}

void Transform::SetParent(Transform* parent, bool keepWorld) {
    owner_.SetParent(parent ? &parent->owner_ : nullptr, keepWorld);
}

std::size_t Transform::ChildCount() const {
    return owner_.ChildCount();
}

Transform* Transform::GetChild(std::size_t index) const {
    return &owner_.Child(index).transform_;
}

Transform* Transform::Find(std::string_view path) const {
    SceneObject* found = owner_.FindChild(path);
    return found ? &found->transform_ : nullptr;
}

bool Transform::IsChildOf(const Transform& ancestor) const {
    // A transform counts as a child of itself here, unlike in SceneObject::IsDescendantOf.
    return &ancestor == this || owner_.IsDescendantOf(ancestor.owner_);
}

std::size_t Transform::SiblingIndex() const {
    const auto* siblings = owner_.runtime_.SiblingsOf(owner_.parent_);
    for (std::size_t i = 0; i < siblings->size(); ++i) {
        if ((*siblings)[i].get() == &owner_) {
            return i;
        }
    }
    return 0;
}

void Transform::SetSiblingIndex(std::size_t index) {
    auto* siblings = owner_.runtime_.SiblingsOf(owner_.parent_);
    const std::size_t from = SiblingIndex();
    auto moving = std::move((*siblings)[from]);
    siblings->erase(siblings->begin() + static_cast<std::ptrdiff_t>(from));
    // The index refers to the list without the moved object. Moving A to 2 in A, B, C, D first
    // leaves B, C, D and then gives B, C, A, D. Larger values are clamped to the end.
    if (index > siblings->size()) {
        index = siblings->size();
    }
    siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(index), std::move(moving));
}

void Transform::SetAsLastSibling() {
    // The full size is one past the last slot once the object is taken out, and the clamp in
    // SetSiblingIndex brings it back.
    SetSiblingIndex(owner_.runtime_.SiblingsOf(owner_.parent_)->size());
}

void Transform::MarkDirty() {
    // A dirty transform's descendants are dirty too, so the walk can stop there.
    if (dirty_ && inverseDirty_) {
        return;
    }
    // Counts only a change from clean to dirty of the forward cache, so repeated moves without a
    // read in between count once.
    if (!dirty_) {
        ++owner_.runtime_.transformChanges_;
    }
    dirty_ = true;
    inverseDirty_ = true;
    for (auto& child : owner_.children_) {
        child->transform_.MarkDirty();
    }
}

// Const, yet it writes the cached values, so the first read after a change is also a write.
void Transform::Refresh() const {
    if (!dirty_) {
        return;
    }
    // This level: translate · rotate · scale.
    Affine local;
    // Each column is where a local unit axis lands after scaling and then rotating.
    local.x = localRotation_ * Vec3{localScale_.x, 0.0f, 0.0f};
    local.y = localRotation_ * Vec3{0.0f, localScale_.y, 0.0f};
    local.z = localRotation_ * Vec3{0.0f, 0.0f, localScale_.z};
    local.t = localPosition_;
    if (const Transform* parent = Parent()) {
        // The parent must be current before its matrix is used. The recursion stops at the first
        // clean ancestor.
        parent->Refresh();
        const Affine& p = parent->toWorld_;
        toWorld_.x = p.ApplyLinear(local.x);
        toWorld_.y = p.ApplyLinear(local.y);
        toWorld_.z = p.ApplyLinear(local.z);
        // The origin is a point and takes the parent's translation too, while the axes above are
        // directions and must not.
        toWorld_.t = p.Apply(local.t);
        // Normalizing keeps rounding errors from building up along a deep chain of products.
        worldRotation_ = (parent->worldRotation_ * localRotation_).Normalized();
        // A plain product per axis, so any skew from rotated, unevenly scaled parents is not
        // represented; hence the lossy name.
        worldScale_ = Vec3::Scale(parent->worldScale_, localScale_);
    } else {
        toWorld_ = local;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    dirty_ = false;
}

void Transform::RefreshInverse() const {
    if (!inverseDirty_) {
        return;
    }
    // The inverse of this level: scale⁻¹ · rotate⁻¹ · translate⁻¹.
    const Quat inverseRotation = Quat::Inverse(localRotation_);
    // Inverting the level's parts avoids a general matrix inverse and lets a zero scale through
    // without a division by zero.
    const Vec3 inverseScale = InverseScale(localScale_, Vec3::One());
    Affine localInverse;
    localInverse.x = Vec3::Scale(inverseScale, inverseRotation * Vec3::Right());
    localInverse.y = Vec3::Scale(inverseScale, inverseRotation * Vec3::Up());
    localInverse.z = Vec3::Scale(inverseScale, inverseRotation * Vec3::Forward());
    // Uses the columns just set, so it must follow them. With position 5 and scale 2 on x, the
    // column is 0.5 and the offset -2.5, so 9 maps back to 2.
    localInverse.t = localInverse.ApplyLinear(-localPosition_);
    if (const Transform* parent = Parent()) {
        parent->RefreshInverse();
        const Affine& pi = parent->toLocal_;
        // The order is reversed against Refresh: a world point first goes through the parent's
        // inverse and then through this level's.
        toLocal_.x = localInverse.ApplyLinear(pi.x);
        toLocal_.y = localInverse.ApplyLinear(pi.y);
        toLocal_.z = localInverse.ApplyLinear(pi.z);
        toLocal_.t = localInverse.Apply(pi.t);
    } else {
        toLocal_ = localInverse;
    }
    inverseDirty_ = false;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    Refresh();
    return toWorld_.Apply(local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    RefreshInverse();
    return toLocal_.Apply(world);
}

// Ignores translation but applies scale, so the length of the vector can change.
Vec3 Transform::TransformVector(Vec3 local) const {
    Refresh();
    return toWorld_.ApplyLinear(local);
}

Vec3 Transform::InverseTransformVector(Vec3 world) const {
    RefreshInverse();
    return toLocal_.ApplyLinear(world);
}

Vec3 Transform::Position() const {
    Refresh();
    return toWorld_.t;
}

void Transform::SetPosition(Vec3 world) {
    const Transform* parent = Parent();
    // The stored value is local: under an unrotated parent at x 5 with scale 2, world x 9 is
    // stored as 2.
    SetLocalPosition(parent ? parent->InverseTransformPoint(world) : world);
}

Quat Transform::Rotation() const {
    Refresh();
    return worldRotation_;
}

void Transform::SetRotation(Quat world) {
    const Transform* parent = Parent();
    // World rotation is parent times local, so the parent's inverse on the left leaves the local
    // part.
    SetLocalRotation(parent ? Quat::Inverse(parent->Rotation()) * world : world);
}

Vec3 Transform::LossyScale() const {
    Refresh();
    return worldScale_;
}

void Transform::Translate(Vec3 delta, bool worldSpace) {
    SetPosition(Position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(Vec3 eulerDegrees, bool worldSpace) {
    const Quat turn = Quat::Euler(eulerDegrees);
    if (worldSpace) {
        // Multiplying on the left turns about the world axes; on the right, as below, about the
        // object's own axes.
        SetRotation(turn * Rotation());
    } else {
        SetLocalRotation(localRotation_ * turn);
    }
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
    const Vec3 direction = worldTarget - Position();
    // A target within about one millionth of a unit gives no usable direction, so the rotation is
    // left as it is.
    if (direction.SqrMagnitude() > 1e-12f) {
        SetRotation(Quat::LookRotation(direction, worldUp));
    }
}

}  // namespace engine
