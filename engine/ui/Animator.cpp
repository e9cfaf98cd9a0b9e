/*
 * Runs a state machine over named, timed states. Update adds the tick's time to the current state,
 * then tries the transitions in the order they were added and takes the first whose conditions all
 * hold. When no transition can fire by time alone the Animator sleeps and gets no Updates;
 * MarkDirty wakes it after a change to parameters or transitions, and Enter wakes it on a new
 * state. Time slept through is added by CatchUp when something reads it, so code that uses time_
 * outside Update must call CatchUp first. States and parameters are referred to by index, which
 * holds because both lists only grow.
 */
#include "engine/ui/Animator.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {

// CurrentStateName returns a reference, so with no current state it needs an object that outlives
// the call.
const std::string kNoState;

// Summed tick times land a hair either side of a length; this keeps a state of
// n ticks from finishing on tick n + 1.
constexpr double kFinishTolerance = 1e-6;

// Both spellings mean "from whatever state is current" as a transition's source. AddState refuses
// them as names so the two can't be confused.
bool IsAnyState(std::string_view from) {
    return from.empty() || from == "*";
}

}  // namespace

// A length of 0 is allowed and counts as finished from the moment of entry. The first state added
// becomes the default unless SetDefaultState picks another.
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
    // Both states must have been added already. An unknown one throws here, before the transition
    // list or the parameters are touched.
    const std::size_t fromIndex = IsAnyState(from) ? kNone : RequireState(from, "transition from");
    const std::size_t toIndex = RequireState(to, "transition to");
    if (exitAfterLength) {
        conditions.push_back(Condition{{}, Condition::Finished, 0});
    }
    // Runs parallel to conditions: parameters[i] is the index that conditions[i] reads. Resolve
    // creates names not yet known, so a transition may be added before its parameter is first set.
    // Finished reads no parameter and gets kNone.
    std::vector<std::size_t> parameters;
    parameters.reserve(conditions.size());
    for (const Condition& condition : conditions) {
        parameters.push_back(condition.kind == Condition::Finished ? kNone
                                                                   : Resolve(condition.parameter));
    }
    transitions_.push_back(
        Transition{fromIndex, toIndex, std::move(conditions), std::move(parameters)});
    MarkDirty();
}

// Playing the state that is already current restarts it from time 0. An unknown name leaves the
// current state running.
void Animator::Play(std::string_view state) {
    const std::size_t index = IndexOf(state);
    if (index == kNone) {
        GetRuntime().Logger().Warning("Animator on '" + Object().Path() + "' has no state '" +
                                      std::string(state) + "'");
        return;
    }
    Enter(index);
}

std::size_t Animator::Find(std::string_view name) const {
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (parameters_[i].name == name) {
            return i;
        }
    }
    return kNone;
}

// May grow parameters_, which invalidates references into it, so take a reference only after this
// returns.
std::size_t Animator::Resolve(std::string_view name) {
    const std::size_t found = Find(name);
    if (found != kNone) {
        return found;
    }
    parameters_.push_back(Parameter{std::string(name)});
    return parameters_.size() - 1;
}

void Animator::SetInteger(std::string_view name, int value) {
    Parameter& parameter = parameters_[Resolve(name)];
    // Writing the same value again neither wakes the Animator nor causes another try, so setting
    // it each tick is cheap. Integer, boolean and trigger are separate members, so one name can
    // hold all three.
    if (parameter.integer != value) {
        parameter.integer = value;
        MarkDirty();
    }
}

int Animator::GetInteger(std::string_view name) const {
    const std::size_t index = Find(name);
    return index == kNone ? 0 : parameters_[index].integer;
}

void Animator::SetBool(std::string_view name, bool value) {
    Parameter& parameter = parameters_[Resolve(name)];
    if (parameter.boolean != value) {
        parameter.boolean = value;
        MarkDirty();
    }
}

bool Animator::GetBool(std::string_view name) const {
    const std::size_t index = Find(name);
    return index != kNone && parameters_[index].boolean;
}

// A trigger stays set until a transition that tests it fires or ResetTrigger clears it. Setting it
// twice before then counts once.
void Animator::SetTrigger(std::string_view name) {
    Parameter& parameter = parameters_[Resolve(name)];
    if (!parameter.trigger) {
        parameter.trigger = true;
        MarkDirty();
    }
}

void Animator::ResetTrigger(std::string_view name) {
    // Uses Find, not Resolve, so clearing an unknown name doesn't create it.
    if (const std::size_t index = Find(name); index != kNone && parameters_[index].trigger) {
        parameters_[index].trigger = false;
        MarkDirty();
    }
}

const std::string& Animator::CurrentStateName() const {
    return current_ == kNone ? kNoState : states_[current_].name;
}

bool Animator::IsInState(std::string_view state) const {
    return current_ != kNone && states_[current_].name == state;
}

// A looping state counts on past 1: with length 2 and time 5 it gives 2.5, where one that doesn't
// loop stays at 1. With no state, or a length of 0, the result is 0 and nothing is divided.
float Animator::NormalizedTime() const {
    if (current_ == kNone || !(states_[current_].length > 0.0)) {
        return 0.0f;
    }
    CatchUp();
    const State& state = states_[current_];
    const double t = time_ / state.length;
    return static_cast<float>(state.loop || t < 1.0 ? t : 1.0);
}

void Animator::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed < 0.0f) {
        throw std::invalid_argument("Animator speed must be finite and not negative");
    }
    // Ticks slept through ran at the old speed and must be added before it changes. Ten slept
    // ticks of 0.02 s at speed 1 are worth 0.2 s; adding them after a change to 2 would give 0.4
    // s.
    CatchUp();
    speed_ = speed;
}

void Animator::OnEnable() {
    EnterDefaultIfIdle();
}

void Animator::OnDisable() {
    // A disabled animator's time stands still.
    WakeUp();
}

// Adds the slept ticks now and ends the sleep, so no later CatchUp has to reach back before this
// point.
void Animator::OnForgettingTicks() {
    WakeUp();
}

void Animator::OnStart() {
    // States are usually added after AddComponent has already run OnEnable.
    EnterDefaultIfIdle();
}

void Animator::Update() {
    // The state entered here starts at time 0 and gets its first step on the next Update.
    if (current_ == kNone) {
        EnterDefaultIfIdle();
        return;
    }
    const Clock& clock = GetRuntime().Time();
    const float delta = unscaledTime_ ? clock.UnscaledDeltaTime() : clock.DeltaTime();
    time_ += static_cast<double>(delta) * static_cast<double>(speed_);

    // Nothing a condition reads has changed since the last try, which fired
    // nothing: it would fire nothing again.
    const bool finished = Finished();
    // With length 1 and ticks of 0.25, the first Update after entry tries the transitions because
    // Enter set dirty_. The second and third skip them. The fourth reaches 1.0, so finished turns
    // true while finishedWhenTried_ is false, and they are tried once more.
    if (!dirty_ && (finishedWhenTried_ || !finished)) {
        // Nothing will fire until a parameter changes or a state is played,
        // which wakes it: the Updates till then would only add up time, and
        // that is added up when it is read.
        if (finishedWhenTried_ || !WaitsForTheEnd()) {
            // This tick's step is already in time_, so catching up starts with the tick after it.
            syncedTick_ = GetRuntime().TickCount();
            Sleep();
        }
        return;
    }
    // Cleared before the tries, because Enter sets it again for the new state; clearing it
    // afterwards would lose that.
    dirty_ = false;
    finishedWhenTried_ = finished;
    for (const Transition& transition : transitions_) {
        // An any-state transition is passed over while its target is current, or it would restart
        // that state for as long as its conditions held. One with a named source may lead back to
        // itself.
        if (transition.from == kNone ? transition.to == current_ : transition.from != current_) {
            continue;
        }
        bool all = true;
        for (std::size_t i = 0; i < transition.conditions.size(); ++i) {
            if (!Holds(transition.conditions[i], transition.parameters[i])) {
                all = false;
                break;
            }
        }
        if (!all) {
            continue;
        }
        // Triggers are used up only once every condition holds, so one that arrives early waits
        // for the others.
        for (std::size_t i = 0; i < transition.conditions.size(); ++i) {
            if (transition.conditions[i].kind == Condition::Trigger) {
                parameters_[transition.parameters[i]].trigger = false;
            }
        }
        // Enter last: its handlers may add transitions and move this vector.
        Enter(transition.to);
        // One transition at most per Update. The reference to it may dangle after Enter, so the
        // loop must not go on.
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

bool Animator::Holds(const Condition& condition, std::size_t parameter) const {
    // Answered before the lookup below, because the index stored for Finished is kNone.
    if (condition.kind == Condition::Finished) {
        return Finished();
    }
    const Parameter& p = parameters_[parameter];
    switch (condition.kind) {
        case Condition::IntEquals:
            return p.integer == condition.value;
        case Condition::IntNotEquals:
            return p.integer != condition.value;
        case Condition::IntGreater:
            return p.integer > condition.value;
        case Condition::IntLess:
            return p.integer < condition.value;
        case Condition::BoolTrue:
            return p.boolean;
        case Condition::BoolFalse:
            return !p.boolean;
        case Condition::Trigger:
            return p.trigger;
        case Condition::Finished:
            break;
    }
    return false;
}

bool Animator::Finished() const {
    CatchUp();
    // time_ is not wrapped for looping states, so they too stay finished once their first pass is
    // over.
    return current_ != kNone && time_ + kFinishTolerance >= states_[current_].length;
}

void Animator::MarkDirty() {
    // Both steps are needed: the flag makes the next Update try the transitions, and waking makes
    // sure there is a next Update.
    dirty_ = true;
    WakeUp();
}

bool Animator::WaitsForTheEnd() const {
    for (const Transition& transition : transitions_) {
        // Must pass over the same transitions as Update does. If a Finished condition were missed
        // here, the Animator would sleep through the end it waits for.
        if (transition.from == kNone ? transition.to == current_ : transition.from != current_) {
            continue;
        }
        for (const Condition& condition : transition.conditions) {
            if (condition.kind == Condition::Finished) {
                return true;
            }
        }
    }
    return false;
}

void Animator::CatchUp() const {
    if (!Asleep()) {
        return;
    }
    // The same sums, in the same order, as the Updates slept through.
    const Runtime& rt = GetRuntime();
    const std::uint64_t now = rt.TickCount();
    // The current tick counts only if this Animator's turn in it has passed. Asleep since tick 100
    // and read in tick 105, it adds 101 to 104 before its turn and 101 to 105 after it.
    const std::uint64_t target = rt.UpdatePassed(*this) ? now : now - 1;
    if (syncedTick_ >= target) {
        return;
    }
    if (unscaledTime_) {
        // One delta serves for all the slept ticks, so this relies on the unscaled step being the
        // same each tick.
        const float delta = rt.Time().UnscaledDeltaTime();
        for (; syncedTick_ < target; ++syncedTick_) {
            time_ += static_cast<double>(delta) * static_cast<double>(speed_);
        }
        return;
    }
    // Scaled steps can differ between ticks, so the Runtime is given the range to add up.
    time_ = rt.AddTickSteps(time_, syncedTick_, target, static_cast<double>(speed_));
    syncedTick_ = target;
}

void Animator::WakeUp() {
    if (Asleep()) {
        // Has to come before Wake, since CatchUp does nothing once the Animator is no longer
        // asleep.
        CatchUp();
        Wake();
    }
}

void Animator::EnterDefaultIfIdle() {
    if (current_ != kNone || states_.empty()) {
        return;
    }
    Enter(default_ == kNone ? 0 : default_);
}

void Animator::Enter(std::size_t state) {
    // The time slept through is thrown away here, so not added up first.
    if (Asleep()) {
        Wake();
    }
    current_ = state;
    time_ = 0.0;
    // The new state has its own transitions to try, even if no parameter has changed.
    dirty_ = true;
    if (stateEntered_.Empty()) {
        return;
    }
    // A copy: a handler may add states and move the one this names.
    const std::string name = states_[state].name;
    // Raised last, with the new state and time in place, so a handler reads the new state and may
    // itself call Play.
    stateEntered_.Raise(name);
}

}  // namespace engine
