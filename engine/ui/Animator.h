#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace engine {

// A state machine of named animation states. The renderer reads the current
// state and its time to pose things; game code drives it with Play and with
// parameters, above all the integer "State".
//
// Building it (AddState, SetDefaultState, AddTransition) throws
// std::invalid_argument on mistakes; driving it (Play, parameters) never
// throws, because names there may come from data.
class Animator : public Component {
  public:
    static constexpr std::string_view kStateParameter = "State";

    struct Condition {
        enum Kind {
            IntEquals,
            IntNotEquals,
            IntGreater,
            IntLess,
            BoolTrue,
            BoolFalse,
            // Holds while the trigger is set; firing the transition clears it.
            Trigger,
            // The current state has played its length; parameter unused.
            Finished,
        };
        std::string parameter;
        Kind kind = IntEquals;
        int value = 0;
    };

    // States are never removed. Throws for an empty name, "*", a name already
    // added, or a negative or non-finite length.
    void AddState(std::string name, float lengthSeconds = 0.0f, bool loop = false);
    bool HasState(std::string_view name) const;
    // Entered on enable or start when nothing is playing; the first state added
    // unless set. Throws for an unknown state.
    void SetDefaultState(std::string name);

    // from "" or "*" means any state. Transitions are tried once per Update in
    // the order added, after the state's time has advanced; the first whose
    // conditions all hold fires, and at most one fires per Update. A transition
    // from any state to the state already playing is skipped rather than
    // restarting it. exitAfterLength adds a Finished condition. With no
    // conditions a transition fires on the next Update. Throws when from (other
    // than any) or to is not a state.
    void AddTransition(std::string from, std::string to, Condition condition);
    void AddTransition(std::string from, std::string to, std::vector<Condition> conditions,
                       bool exitAfterLength = false);

    // Switches at once and restarts the state's time, even when it is already
    // playing. An unknown state logs a warning and changes nothing.
    void Play(std::string_view state);

    void SetInteger(std::string_view name, int value);
    // 0 when never set.
    int GetInteger(std::string_view name) const;
    void SetBool(std::string_view name, bool value);
    // false when never set.
    bool GetBool(std::string_view name) const;
    // Stays set until a transition using it fires or it is reset.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);

    // Empty while nothing plays (before the first state is entered).
    const std::string& CurrentStateName() const;
    bool IsInState(std::string_view state) const;
    // Seconds spent in the current state, of scaled time times Speed.
    float CurrentStateTime() const {
        CatchUp();
        return static_cast<float>(time_);
    }
    // Time over length. Looping states keep counting (the whole part is the
    // number of loops done); others stop at 1. 0 for a zero-length state.
    float NormalizedTime() const;

    float Speed() const { return speed_; }
    // Throws std::invalid_argument naming "speed" for a negative or non-finite value.
    void SetSpeed(float speed);
    // For menus that keep animating while the game is paused at time scale 0.
    bool UsesUnscaledTime() const { return unscaledTime_; }
    void SetUsesUnscaledTime(bool unscaled) {
        CatchUp();
        unscaledTime_ = unscaled;
    }

    // Raised with the state's name whenever a state is entered, restarts included.
    Event<const std::string&>& StateEntered() { return stateEntered_; }

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnStart() override;
    void Update() override;
    void OnForgettingTicks() override;

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct State {
        std::string name;
        double length;
        bool loop;
    };
    // Ints, bools and triggers of one name share an entry but not a value,
    // as three separate tables would.
    struct Parameter {
        std::string name;
        int integer = 0;
        bool boolean = false;
        bool trigger = false;
    };
    struct Transition {
        std::size_t from;  // kNone for any state
        std::size_t to;
        std::vector<Condition> conditions;
        std::vector<std::size_t> parameters;  // per condition, resolved when added
    };

    std::size_t IndexOf(std::string_view name) const;
    std::size_t RequireState(std::string_view name, std::string_view role) const;
    std::size_t Find(std::string_view name) const;
    std::size_t Resolve(std::string_view name);
    bool Holds(const Condition& condition, std::size_t parameter) const;
    bool Finished() const;
    void EnterDefaultIfIdle();
    void Enter(std::size_t state);
    // Something a transition reads changed: try them at the next Update.
    void MarkDirty();
    // Whether a transition out of the current state waits for its end.
    bool WaitsForTheEnd() const;
    // While asleep, adds the steps of the ticks whose Update it slept through.
    void CatchUp() const;
    void WakeUp();

    std::vector<State> states_;
    std::vector<Transition> transitions_;
    std::size_t default_ = kNone;
    std::size_t current_ = kNone;
    // Kept up by each Update; while asleep, up to the tick syncedTick_.
    mutable double time_ = 0.0;
    mutable std::uint64_t syncedTick_ = 0;
    std::vector<Parameter> parameters_;
    // Whether the transitions need trying again: a parameter changed, a
    // state was entered or a transition added since they were last tried,
    // or the state reached its length after that.
    bool dirty_ = true;
    bool finishedWhenTried_ = false;
    float speed_ = 1.0f;
    bool unscaledTime_ = false;
    Event<const std::string&> stateEntered_;
};

}  // namespace engine
