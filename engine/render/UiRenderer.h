#pragma once

#include <string>
#include <vector>

#include "engine/math/Vec3.h"

struct ImFont;
struct ImGuiContext;

namespace engine {
class Button;
class Runtime;
class Widget;
}  // namespace engine

namespace engine::render {

// Draws the widget tree with Dear ImGui, scaled from the reference canvas to
// the window, and turns pointer presses on buttons into Button::Click. Owns
// its ImGui context; needs the GL context current for its whole life.
class UiRenderer {
  public:
    // fontFile may be empty or missing: ImGui's own font is used then.
    explicit UiRenderer(const std::string& fontFile);
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;
    ~UiRenderer();

    // Draws over the current framebuffer. Also lists the widgets for the
    // pointer calls below, so these see what was last drawn.
    void Render(const Runtime& runtime, int width, int height, double deltaSeconds);

    // Pointer calls take engine screen points (origin bottom-left). Down
    // answers whether the UI took the press; a button clicks when the pointer
    // goes up over the same button it went down on.
    bool PointerDown(Vec3 screenPoint);
    void PointerUp(Vec3 screenPoint);
    void PointerMove(Vec3 screenPoint);
    // Whether a widget that receives the pointer lies under it, or ImGui
    // itself wants the mouse.
    bool PointerOverUi(Vec3 screenPoint) const;
    bool PointerOverUi() const { return PointerOverUi(pointer_); }

  private:
    struct Shown {
        const Widget* widget;
        Button* button;
    };
    Button* ButtonAt(Vec3 screenPoint) const;
    void ToCanvas(Vec3 screenPoint, float& x, float& y) const;

    ImGuiContext* context_ = nullptr;
    ImFont* font_ = nullptr;
    std::vector<Shown> shown_;
    Button* pressed_ = nullptr;
    Vec3 pointer_{-1.0f, -1.0f, 0.0f};
    bool pointerDown_ = false;
    int width_ = 1;
    int height_ = 1;
};

}  // namespace engine::render
