#include "engine/core/Transform.h"

#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {
float SafeInverse(float v) {
    return std::fabs(v) < 1e-12f ? 0.0f : 1.0f / v;
}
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
    if (index > siblings->size()) {
        index = siblings->size();
    }
    siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(index), std::move(moving));
}

void Transform::SetAsLastSibling() {
    SetSiblingIndex(owner_.runtime_.SiblingsOf(owner_.parent_)->size());
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    const Vec3 inParent = localPosition_ + localRotation_ * Vec3::Scale(localScale_, local);
    const Transform* parent = Parent();
    return parent ? parent->TransformPoint(inParent) : inParent;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    const Transform* parent = Parent();
    const Vec3 inParent = parent ? parent->InverseTransformPoint(world) : world;
    return InverseScale(localScale_, Quat::Inverse(localRotation_) * (inParent - localPosition_));
}

Vec3 Transform::TransformVector(Vec3 local) const {
    return TransformPoint(local) - TransformPoint(Vec3::Zero());
}

Vec3 Transform::InverseTransformVector(Vec3 world) const {
    return InverseTransformPoint(world) - InverseTransformPoint(Vec3::Zero());
}

Vec3 Transform::Position() const {
    const Transform* parent = Parent();
    return parent ? parent->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vec3 world) {
    const Transform* parent = Parent();
    localPosition_ = parent ? parent->InverseTransformPoint(world) : world;
}

Quat Transform::Rotation() const {
    const Transform* parent = Parent();
    return parent ? (parent->Rotation() * localRotation_).Normalized() : localRotation_;
}

void Transform::SetRotation(Quat world) {
    const Transform* parent = Parent();
    localRotation_ =
        parent ? (Quat::Inverse(parent->Rotation()) * world).Normalized() : world.Normalized();
}

Vec3 Transform::LossyScale() const {
    const Transform* parent = Parent();
    return parent ? Vec3::Scale(parent->LossyScale(), localScale_) : localScale_;
}

void Transform::Translate(Vec3 delta, bool worldSpace) {
    SetPosition(Position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(Vec3 eulerDegrees, bool worldSpace) {
    const Quat turn = Quat::Euler(eulerDegrees);
    if (worldSpace) {
        SetRotation(turn * Rotation());
    } else {
        localRotation_ = (localRotation_ * turn).Normalized();
    }
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
    const Vec3 direction = worldTarget - Position();
    if (direction.SqrMagnitude() > 1e-12f) {
        SetRotation(Quat::LookRotation(direction, worldUp));
    }
}

}  // namespace engine
