#pragma once

#include <functional>

#include "engine/core/Runtime.h"
#include "game/persistence/CloudSaver.h"

namespace game {

class BoardFlow;

struct GameSceneOptions {
    CloudSaver::Platform platform = CloudSaver::Platform::Desktop;
    // Runs on each new board flow before its creation sequence, so the app
    // can give it what only the app has (quitting, a watched player).
    std::function<void(BoardFlow&)> configure;
};

// The one scene of the game, "Game Board": the stage, the match displays, the
// main menu and its panels, the scenery, the version check, and the board
// controller that drives them. Needs the content loaded.
void BuildGameScene(engine::Runtime& runtime, const GameSceneOptions& options);
// Registers it under its name, so every reload builds it afresh.
void RegisterGameScene(engine::Runtime& runtime, GameSceneOptions options);

}  // namespace game
