#pragma once

#include <functional>
#include <vector>

#include "engine/core/Runtime.h"

namespace game {

class GameBoard;

// What runs first in every new grid, before its cells exist. The rooms above
// the board (the falling stones) reset their per-board state here.
struct GridHooks {
    std::vector<std::function<void(GameBoard&)>> beforeGrid;

    static GridHooks& Of(engine::Runtime& runtime) {
        auto& services = runtime.Services();
        if (auto* hooks = services.Find<GridHooks>()) {
            return *hooks;
        }
        return services.Emplace<GridHooks>();
    }
};

}  // namespace game
