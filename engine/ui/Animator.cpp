#include "engine/ui/Animator.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {

const std::string kNoState;

// Summed tick times land a hair either side of a length; this keeps a state of
// n ticks from finishing on tick n + 1.
constexpr double kFinishTolerance = 1e-6;

bool IsAnyState(std::string_view from) {
    return from.empty() || from == "*";
}

}  // namespace

void Animator::AddState(std::string name, float lengthSeconds, bool loop) {
    if (IsAnyState(name)) {
        throw std::invalid_argument("Animator state name must not be empty or \"*\"");
    }
    if (IndexOf(name) != kNone) {
        throw std::invalid_argument("Animator already has a state '" + name + "'");
    }
    if (!std::isfinite(lengthSeconds) || lengthSeconds < 0.0f) {
        throw std::invalid_argument("Animator lengthSeconds of '" + name +
                                    "' must be finite and not negative");
    }
    states_.push_back(State{std::move(name), static_cast<double>(lengthSeconds), loop});
}

bool Animator::HasState(std::string_view name) const {
    return IndexOf(name) != kNone;
}

void Animator::SetDefaultState(std::string name) {
    default_ = RequireState(name, "default state");
}

void Animator::AddTransition(std::string from, std::string to, Condition condition) {
    AddTransition(std::move(from), std::move(to), std::vector<Condition>{std::move(condition)});
}

void Animator::AddTransition(std::string from, std::string to, std::vector<Condition> conditions,
                             bool exitAfterLength) {
    const std::size_t fromIndex = IsAnyState(from) ? kNone : RequireState(from, "transition from");
    const std::size_t toIndex = RequireState(to, "transition to");
    if (exitAfterLength) {
        conditions.push_back(Condition{{}, Condition::Finished, 0});
    }
    transitions_.push_back(Transition{fromIndex, toIndex, std::move(conditions)});
}

void Animator::Play(std::string_view state) {
    const std::size_t index = IndexOf(state);
    if (index == kNone) {
        GetRuntime().Logger().Warning("Animator on '" + Object().Path() + "' has no state '" +
                                      std::string(state) + "'");
        return;
    }
    Enter(index);
}

void Animator::SetInteger(std::string_view name, int value) {
    if (auto it = ints_.find(name); it != ints_.end()) {
        it->second = value;
    } else {
        ints_.emplace(std::string(name), value);
    }
}

int Animator::GetInteger(std::string_view name) const {
    const auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (auto it = bools_.find(name); it != bools_.end()) {
        it->second = value;
    } else {
        bools_.emplace(std::string(name), value);
    }
}

bool Animator::GetBool(std::string_view name) const {
    const auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void Animator::SetTrigger(std::string_view name) {
    if (triggers_.find(name) == triggers_.end()) {
        triggers_.emplace(name);
    }
}

void Animator::ResetTrigger(std::string_view name) {
    if (const auto it = triggers_.find(name); it != triggers_.end()) {
        triggers_.erase(it);
    }
}

const std::string& Animator::CurrentStateName() const {
    return current_ == kNone ? kNoState : states_[current_].name;
}

bool Animator::IsInState(std::string_view state) const {
    return current_ != kNone && states_[current_].name == state;
}

float Animator::NormalizedTime() const {
    if (current_ == kNone || !(states_[current_].length > 0.0)) {
        return 0.0f;
    }
    const State& state = states_[current_];
    const double t = time_ / state.length;
    return static_cast<float>(state.loop || t < 1.0 ? t : 1.0);
}

void Animator::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed < 0.0f) {
        throw std::invalid_argument("Animator speed must be finite and not negative");
    }
    speed_ = speed;
}

void Animator::OnEnable() {
    EnterDefaultIfIdle();
}

void Animator::OnStart() {
    // States are usually added after AddComponent has already run OnEnable.
    EnterDefaultIfIdle();
}

void Animator::Update() {
    if (current_ == kNone) {
        EnterDefaultIfIdle();
        return;
    }
    const Clock& clock = GetRuntime().Time();
    const float delta = unscaledTime_ ? clock.UnscaledDeltaTime() : clock.DeltaTime();
    time_ += static_cast<double>(delta) * static_cast<double>(speed_);

    for (const Transition& transition : transitions_) {
        if (transition.from == kNone ? transition.to == current_ : transition.from != current_) {
            continue;
        }
        bool all = true;
        for (const Condition& condition : transition.conditions) {
            if (!Holds(condition)) {
                all = false;
                break;
            }
        }
        if (!all) {
            continue;
        }
        for (const Condition& condition : transition.conditions) {
            if (condition.kind == Condition::Trigger) {
                ResetTrigger(condition.parameter);
            }
        }
        // Enter last: its handlers may add transitions and move this vector.
        Enter(transition.to);
        return;
    }
}

std::size_t Animator::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (states_[i].name == name) {
            return i;
        }
    }
    return kNone;
}

std::size_t Animator::RequireState(std::string_view name, std::string_view role) const {
    const std::size_t index = IndexOf(name);
    if (index == kNone) {
        throw std::invalid_argument("Animator " + std::string(role) + " '" + std::string(name) +
                                    "' is not a state");
    }
    return index;
}

bool Animator::Holds(const Condition& condition) const {
    switch (condition.kind) {
        case Condition::IntEquals:
            return GetInteger(condition.parameter) == condition.value;
        case Condition::IntNotEquals:
            return GetInteger(condition.parameter) != condition.value;
        case Condition::IntGreater:
            return GetInteger(condition.parameter) > condition.value;
        case Condition::IntLess:
            return GetInteger(condition.parameter) < condition.value;
        case Condition::BoolTrue:
            return GetBool(condition.parameter);
        case Condition::BoolFalse:
            return !GetBool(condition.parameter);
        case Condition::Trigger:
            return triggers_.find(condition.parameter) != triggers_.end();
        case Condition::Finished:
            return Finished();
    }
    return false;
}

bool Animator::Finished() const {
    return current_ != kNone && time_ + kFinishTolerance >= states_[current_].length;
}

void Animator::EnterDefaultIfIdle() {
    if (current_ != kNone || states_.empty()) {
        return;
    }
    Enter(default_ == kNone ? 0 : default_);
}

void Animator::Enter(std::size_t state) {
    current_ = state;
    time_ = 0.0;
    // A copy: a handler may add states and move the one this names.
    const std::string name = states_[state].name;
    stateEntered_.Raise(name);
}

}  // namespace engine
