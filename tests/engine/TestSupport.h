/*
 * Gives engine tests a runtime that does not log to stderr and components to attach, one of which
 * notes its lifecycle calls in a journal owned by the test.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/Runtime.h"

namespace enginetest {

inline engine::RuntimeOptions QuietOptions() {
    engine::RuntimeOptions options;
    options.logToStderr = false;
    return options;
}

// Writes every lifecycle call into a shared journal as "<tag>.<call>".
class Recorder : public engine::Component {
  public:
    Recorder(std::vector<std::string>& journal, std::string tag)
        : journal_(journal), tag_(std::move(tag)) {}

    int updates = 0;
    int fixedUpdates = 0;

  protected:
    void OnCreate() override { Note("create"); }
    void OnEnable() override { Note("enable"); }
    void OnStart() override { Note("start"); }
    void Update() override {
        // Only the first update is journaled, so the journal does not grow with the number of
        // ticks.
        if (updates++ == 0) {
            Note("update");
        }
    }
    void FixedUpdate() override { ++fixedUpdates; }
    void OnDisable() override { Note("disable"); }
    void OnDestroy() override { Note("destroy"); }

  private:
    void Note(const char* call) { journal_.push_back(tag_ + "." + call); }
    // Held by reference: the journal must outlive the recorder, whose OnDestroy still writes to
    // it.
    std::vector<std::string>& journal_;
    std::string tag_;
};

// A component that only hosts routines and delayed calls.
class Host : public engine::Component {};

}  // namespace enginetest
