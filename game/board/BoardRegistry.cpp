/*
 * Names board objects by their position in a list, so that one byte can stand for a pointer. Adds
 * append and return the index, lookups turn it back into a pointer, and forgetting blanks the slot
 * without moving the others. Reset and Drop start the numbering again at 0.
 */
#include "game/board/BoardRegistry.h"

#include <algorithm>
#include <stdexcept>

namespace game {

namespace {
template <class T>
std::uint8_t Append(std::vector<T*>& list, T& item, const char* what) {
    // Identities run from 0 to 254, so the cast below never truncates. Forgotten entries still
    // take up room.
    if (list.size() >= BoardRegistry::kMaxEntries) {
        throw std::length_error(std::string(what) + " registry is full (255 entries)");
    }
    list.push_back(&item);
    return static_cast<std::uint8_t>(list.size() - 1);
}

// Null means either an identity past the end or a forgotten entry.
template <class T>
T* At(const std::vector<T*>& list, std::size_t id) {
    return id < list.size() ? list[id] : nullptr;
}

template <class T>
void Null(std::vector<T*>& list, const T& item) {
    // Keeps the positions: identities never shift.
    std::replace(list.begin(), list.end(), const_cast<T*>(&item), static_cast<T*>(nullptr));
}
}  // namespace

void BoardRegistry::Reset() {
    exists_ = true;
    transforms_.clear();
    units_.clear();
    // Counts on instead of returning to 0, so a count remembered before the reset can't match
    // again. The cells stay listed here, unlike in Drop.
    ++unitChanges_;
    abilities_.clear();
}

void BoardRegistry::Drop() {
    exists_ = false;
    transforms_.clear();
    units_.clear();
    ++unitChanges_;
    abilities_.clear();
    cells_.clear();
}

std::uint8_t BoardRegistry::AddTransform(engine::Transform& transform) {
    return Append(transforms_, transform, "transform");
}
std::uint8_t BoardRegistry::AddUnit(UnitEntity& unit) {
    ++unitChanges_;
    return Append(units_, unit, "unit");
}
std::uint8_t BoardRegistry::AddAbility(AbilityEntity& ability) {
    return Append(abilities_, ability, "ability");
}

engine::Transform* BoardRegistry::TransformAt(std::size_t id) const {
    return At(transforms_, id);
}
UnitEntity* BoardRegistry::UnitAt(std::size_t id) const {
    return At(units_, id);
}
AbilityEntity* BoardRegistry::AbilityAt(std::size_t id) const {
    return At(abilities_, id);
}

void BoardRegistry::Forget(const engine::Transform& transform) {
    Null(transforms_, transform);
}
void BoardRegistry::Forget(const UnitEntity& unit) {
    ++unitChanges_;
    Null(units_, unit);
}
void BoardRegistry::Forget(const AbilityEntity& ability) {
    Null(abilities_, ability);
}

}  // namespace game
