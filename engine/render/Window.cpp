/*
 * Opens an SDL2 window with an OpenGL 3.3 core context and turns SDL events into WindowEvents
 * callbacks. Open builds the parts in a fixed order and the destructor takes them down in reverse,
 * so a window that fails halfway cleans up after itself. PumpEvents drains SDL's queue through
 * HandleEvent, which keeps the quit flag, the fullscreen state and the drawable size up to date.
 * Pointer positions are scaled by that size, so it has to be refreshed before later events are
 * converted.
 */
#include "engine/render/Window.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace engine::render {

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string* error) {
    // Copies SDL_GetError() into *error before Open returns, so it is read before the destructor
    // of a half-built window makes further SDL calls that could replace the text.
    const auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + SDL_GetError();
        }
        return nullptr;
    };
    // A hidden window needs no display: without one, go straight to the
    // offscreen driver rather than let every other driver try and complain.
    const auto set = [](const char* name) {
        // A variable that is set but empty counts as unset.
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // SDL picks its driver while the video subsystem starts, so the hint has to come before
    // SDL_InitSubSystem. A driver named in SDL_VIDEODRIVER is left to win.
    if (options.hidden && !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail("SDL video could not start");
    }
    // When the display it was told of is gone, SDL quietly falls back to a
    // driver that shows nothing: a window there would run unseen until killed.
    const std::string driver =
        SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    // A hidden window may well run on these drivers, and so may one whose driver was chosen
    // through SDL_VIDEODRIVER; only an unasked fallback is refused.
    if (!options.hidden && !set("SDL_VIDEODRIVER") &&
        (driver == "offscreen" || driver == "dummy")) {
        // No Window exists yet whose destructor would balance the init, so it is undone by hand.
        // The message is written here because SDL reports no error for a fallback that worked.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (error != nullptr) {
            *error = "no display to show a window on (SDL could reach none and fell back to its " +
                     driver + " driver)";
        }
        return nullptr;
    }
    // GL attributes are read when the window and its context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    // From here on the destructor owns the matching SDL_QuitSubSystem, so the returns below need
    // no cleanup of their own. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<Window> window(new Window());
    // With high DPI allowed, the drawable can have more pixels than the window has logical units;
    // RefreshSize and toScreen deal with the difference.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.resizable ? Uint32{SDL_WINDOW_RESIZABLE} : Uint32{0};
    flags |= options.hidden ? Uint32{SDL_WINDOW_HIDDEN} : Uint32{SDL_WINDOW_SHOWN};
    window->window_ =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.width, options.height, flags);
    if (window->window_ == nullptr) {
        return fail("the window could not be created");
    }
    window->context_ = SDL_GL_CreateContext(window->window_);
    if (window->context_ == nullptr) {
        return fail("no OpenGL 3.3 core context");
    }
    // The swap interval belongs to the current context, so the context is made current first.
    SDL_GL_MakeCurrent(window->window_, window->context_);
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    // Text fields read SDL_TEXTINPUT; desktops start it anyway, this makes it sure.
    SDL_StartTextInput();
    // Gives Width() and Height() real values before the first event arrives.
    window->RefreshSize();
    return window;
}

Window::~Window() {
    // Either handle may be null when Open gave up partway. The context goes before the window it
    // was made for.
    if (context_ != nullptr) {
        SDL_GL_DeleteContext(context_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::RefreshSize() {
    SDL_GL_GetDrawableSize(window_, &width_, &height_);
    // If either side of the drawable is below one pixel, both sides are taken from the logical
    // window size instead.
    if (width_ < 1 || height_ < 1) {
        SDL_GetWindowSize(window_, &width_, &height_);
    }
}

bool Window::PumpEvents(const WindowEvents& events) {
    SDL_Event event;
    // The queue is emptied even after a quit event, so callbacks can still run in that same call.
    // Nothing here clears quit_, so later calls return false too.
    while (SDL_PollEvent(&event) != 0) {
        HandleEvent(event, events);
    }
    return !quit_;
}

void Window::HandleEvent(const SDL_Event& event, const WindowEvents& events) {
    // Window coordinates run top-down; the engine's screen runs bottom-up.
    const auto toScreen = [this](int x, int y) {
        int logicalW = 0;
        int logicalH = 0;
        SDL_GetWindowSize(window_, &logicalW, &logicalH);
        // Scales logical units to drawable pixels and aims at the middle of the unit. With a
        // 1280x720 window and a 2560x1440 drawable both scales are 2: the top-left point (0, 0)
        // becomes (1, 1439), and y = 719 becomes 1440 - 719.5 * 2 = 1. A zero logical size gives
        // scale 1 instead of a division by zero.
        const float sx =
            logicalW > 0 ? static_cast<float>(width_) / static_cast<float>(logicalW) : 1.0f;
        const float sy =
            logicalH > 0 ? static_cast<float>(height_) / static_cast<float>(logicalH) : 1.0f;
        return Vec3{(static_cast<float>(x) + 0.5f) * sx,
                    static_cast<float>(height_) - (static_cast<float>(y) + 0.5f) * sy, 0.0f};
    };
    switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                quit_ = true;
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                // Callbacks are optional. Calling an empty std::function throws, so each one is
                // tested first.
                if (events.pointerLeave) {
                    events.pointerLeave();
                }
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                       event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                if (events.background) {
                    events.background(true);
                }
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                       event.window.event == SDL_WINDOWEVENT_RESTORED) {
                if (events.background) {
                    events.background(false);
                }
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // The size is refreshed before the callback, so the callback and later pointer
                // events work with the new drawable pixels, not the logical size carried by the
                // event.
                RefreshSize();
                if (events.resized) {
                    events.resized(width_, height_);
                }
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && events.pointerDown) {
                events.pointerDown(toScreen(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && events.pointerUp) {
                events.pointerUp(toScreen(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (events.pointerMove) {
                events.pointerMove(toScreen(event.motion.x, event.motion.y));
            }
            break;
        case SDL_MOUSEWHEEL:
            if (events.wheel) {
                // With flipped ("natural") scrolling SDL reports the opposite sign; multiplying by
                // -1 restores the physical direction of the wheel.
                const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                events.wheel(toScreen(event.wheel.mouseX, event.wheel.mouseY),
                             event.wheel.preciseY * flip);
            }
            break;
        case SDL_TEXTINPUT:
            if (events.textInput) {
                events.textInput(event.text.text);
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode sym = event.key.keysym.sym;
            // Tested before the repeat filter below, so holding Backspace goes on deleting.
            // Without an editKey callback the key falls through and does nothing.
            if (events.editKey && sym == SDLK_BACKSPACE) {
                events.editKey(EditKey::Backspace);
                break;
            }
            if (events.editKey && event.key.repeat == 0 &&
                (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
                events.editKey(EditKey::Enter);
                break;
            }
            // Fullscreen and the hot keys act once per press; auto-repeat would otherwise toggle
            // F11 back and forth while it is held.
            if (event.key.repeat != 0) {
                break;
            }
            // Handled ahead of the events.key test, so F11 works even when no hot key callback is
            // set.
            if (sym == SDLK_F11) {
                SetFullscreen(!fullscreen_);
                break;
            }
            if (!events.key) {
                break;
            }
            switch (sym) {
                case SDLK_1:
                case SDLK_KP_1:
                    events.key(HotKey::One);
                    break;
                case SDLK_2:
                case SDLK_KP_2:
                    events.key(HotKey::Two);
                    break;
                case SDLK_3:
                case SDLK_KP_3:
                    events.key(HotKey::Three);
                    break;
                case SDLK_ESCAPE:
                    events.key(HotKey::Escape);
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

bool Window::SetFullscreen(bool fullscreen) {
    // Asking for the current state succeeds without touching SDL.
    if (fullscreen == fullscreen_) {
        return true;
    }
    if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return false;
    }
    // Recorded only after SDL agreed, so a refusal leaves the flag matching the window and the
    // next F11 tries the same change again.
    fullscreen_ = fullscreen;
    RefreshSize();
    return true;
}

bool Window::SetVsync(bool vsync) {
    // Acts on the context that is current on the calling thread.
    return SDL_GL_SetSwapInterval(vsync ? 1 : 0) == 0;
}

void Window::SwapBuffers() {
    SDL_GL_SwapWindow(window_);
}

}  // namespace engine::render
