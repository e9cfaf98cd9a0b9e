#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"

namespace game {

// One piece of the work the loading screen's bar follows.
struct LoadingStep {
    std::string name;
    float weight = 1.0f;
    std::function<void()> work;
    // When set, the step waits a tick at a time until this says yes.
    std::function<bool()> ready = {};
};

// What went wrong while loading; empty while all is well. The steps after a
// failed one still run, and the owner decides whether the game can go on.
struct LoadingProblems {
    std::vector<std::string> lines;
    bool Failed() const { return !lines.empty(); }
};

// The content and the sound bank from the assets folder.
std::vector<LoadingStep> ContentSteps(engine::Runtime& runtime, std::filesystem::path assetsDir,
                                      std::shared_ptr<LoadingProblems> problems);

inline constexpr const char* LoadingSceneName = "Loading";

// "Loading": the loading screen, whose bar follows the steps one per tick and
// then the build of "Game Board".
void RegisterLoadingScene(engine::Runtime& runtime, std::vector<LoadingStep> steps);

}  // namespace game
