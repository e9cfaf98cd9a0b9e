#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "game/scene/ReplayViewer.h"

namespace app {

// The replay viewer's key for a key pressed, if it has one.
inline std::optional<game::ViewerKey> ViewerKeyFor(SDL_Keycode key) {
    switch (key) {
        case SDLK_SPACE:
            return game::ViewerKey::PlayPause;
        case SDLK_RIGHT:
        case SDLK_n:
            return game::ViewerKey::NextTurn;
        case SDLK_1:
        case SDLK_KP_1:
            return game::ViewerKey::Speed1;
        case SDLK_2:
        case SDLK_KP_2:
            return game::ViewerKey::Speed2;
        case SDLK_4:
        case SDLK_KP_4:
            return game::ViewerKey::Speed4;
        case SDLK_ESCAPE:
            return game::ViewerKey::Exit;
        default:
            return std::nullopt;
    }
}

// The viewer's keys waiting in SDL's queue, read before the front end takes
// the events: the front end's own shortcuts are the match's keys only.
inline std::vector<game::ViewerKey> PendingViewerKeys() {
    std::vector<game::ViewerKey> keys;
    SDL_PumpEvents();
    SDL_Event events[64];
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < count; ++i) {
        if (events[i].key.repeat != 0) {
            continue;
        }
        if (const auto key = ViewerKeyFor(events[i].key.keysym.sym)) {
            keys.push_back(*key);
        }
    }
    return keys;
}

}  // namespace app
