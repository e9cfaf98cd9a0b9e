#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/DisplaySettings.h"
#include "engine/render/Screenshot.h"
#include "engine/render/Window.h"

namespace engine {
class Runtime;
class Widget;
}  // namespace engine

namespace engine::render {

class SceneRenderer;
class UiRenderer;

struct FrontEndOptions {
    WindowOptions window;
    // Missing files fall back to ImGui's built-in font.
    std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Render applies the runtime's DisplaySettings each frame; off leaves the
    // window as opened (screenshots, which never wait for a vertical blank).
    bool followDisplaySettings = true;
};

// The window with both render passes and the input routing between UI and
// game: a press the UI does not take goes to onTap, and shortcut keys go to
// onKey unless a text field is being edited (Escape then ends the edit).
// Typed text, editing keys and the wheel go to the UI only.
class FrontEnd {
  public:
    static std::unique_ptr<FrontEnd> Open(const FrontEndOptions& options, std::string* error);
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;
    ~FrontEnd();

    std::function<void(Vec3 screenPoint)> onTap;
    // Every press and release, whoever takes it, after the UI has seen it;
    // under is the widget the press landed on (null for none). For screens
    // that follow a drag themselves.
    std::function<void(Vec3 screenPoint, const Widget* under)> onPointerDown;
    std::function<void(Vec3 screenPoint)> onPointerUp;
    std::function<void(HotKey)> onKey;
    // Every pointer move, after the UI has seen it; overUi when the UI
    // takes the pointer there (hover over the board, such as tooltips).
    std::function<void(Vec3 screenPoint, bool overUi)> onPointerMove;
    // The pointer left the window: nothing on the board is under it any more.
    std::function<void()> onPointerLeave;
    // The window went to the background (focus lost, minimised) or came back.
    std::function<void(bool background)> onBackground;

    // Handles pending events and keeps the runtime's screen size in step with
    // the window; false once the user closed it.
    bool PumpEvents(Runtime& runtime);
    // Draws the scene then the UI into the back buffer, after applying the
    // runtime's DisplaySettings when followDisplaySettings is on.
    void Render(Runtime& runtime, double deltaSeconds);
    // Vertical sync changes only when it differs from what the window has,
    // so a setting toggled mid-run takes effect without a new window.
    void Apply(const DisplaySettings& settings);
    // What the frame loop paces itself to: frames a second (30 or 60 from
    // the settings), and whether presenting already waits for the display.
    int TargetFrameRate() const { return targetFrameRate_; }
    bool VsyncOn() const { return vsync_; }
    int QualityLevel() const { return qualityLevel_; }
    Pixels Capture() const;
    // Waits until everything drawn so far is on the framebuffer.
    void Finish();
    void Present();

    bool PointerOverUi() const;
    // Whether the UI last drawn takes a press at this engine screen point.
    bool UiAt(Vec3 screenPoint) const;
    Window& GetWindow() { return *window_; }
    // What the UI pass drew last, read-only.
    const UiRenderer& Ui() const { return *ui_; }
    // What the scene pass drew last, read-only.
    const SceneRenderer& Scene() const { return *scene_; }

  private:
    FrontEnd() = default;

    std::unique_ptr<Window> window_;
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<UiRenderer> ui_;
    WindowEvents events_;
    bool followSettings_ = true;
    bool vsync_ = true;
    bool requestedVsync_ = true;
    int targetFrameRate_ = 60;
    int qualityLevel_ = 0;
};

}  // namespace engine::render
