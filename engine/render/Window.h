#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/math/Vec3.h"

struct SDL_Window;
union SDL_Event;

namespace engine::render {

struct WindowOptions {
    std::string title = "Tarnhollow";
    int width = 1280;
    int height = 720;
    bool resizable = true;
    bool vsync = true;
    // Hidden windows still render; screenshots and tests use them.
    bool hidden = false;
};

enum class HotKey { One, Two, Three, Escape };
// Keys that edit text; Backspace repeats while held.
enum class EditKey { Backspace, Enter };

// What the event pump reports. Screen points are engine screen pixels:
// origin bottom-left, like Camera::ScreenPointToRay expects.
struct WindowEvents {
    std::function<void(Vec3 screenPoint)> pointerDown;
    std::function<void(Vec3 screenPoint)> pointerUp;
    std::function<void(Vec3 screenPoint)> pointerMove;
    // The pointer went out of the window; no move follows until it is back.
    std::function<void()> pointerLeave;
    std::function<void(HotKey)> key;
    std::function<void(int width, int height)> resized;
    // Typed text, UTF-8, as the keyboard layout and input method produce it.
    std::function<void(std::string_view utf8)> textInput;
    std::function<void(EditKey)> editKey;
    // Notches of the wheel at the pointer; positive turns away from the user.
    std::function<void(Vec3 screenPoint, float notches)> wheel;
    // The window lost the focus or was minimised (true), or came back (false).
    std::function<void(bool background)> background;
};

// An SDL2 window with an OpenGL 3.3 core context current on this thread.
class Window {
  public:
    // Null with the reason in *error when SDL or GL cannot start.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // Handles every pending event; false once the user asked to close.
    bool PumpEvents(const WindowEvents& events);
    void SwapBuffers();

    // Drawable size in pixels.
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool QuitRequested() const { return quit_; }
    SDL_Window* Handle() const { return window_; }

    // Desktop-sized borderless fullscreen; F11 toggles it. False when the
    // video driver refuses (the window stays as it was).
    bool SetFullscreen(bool fullscreen);
    bool Fullscreen() const { return fullscreen_; }
    // Vertical sync on or off; false when the driver cannot change it.
    bool SetVsync(bool vsync);

  private:
    Window() = default;
    void HandleEvent(const SDL_Event& event, const WindowEvents& events);
    void RefreshSize();

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool quit_ = false;
    bool fullscreen_ = false;
};

}  // namespace engine::render
