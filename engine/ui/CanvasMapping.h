#pragma once

#include "engine/ui/Widget.h"

namespace engine {

class Runtime;
class SceneObject;

// How the reference canvas lands in a window of any shape. One scale serves
// both axes: the window's shorter side over the canvas height, times the
// player's UI scale, so a text reads the same size in a wide, a square or an
// upright window. Each panel keeps to the edge it is nearest on the canvas
// (or to the middle), at its scaled distance from it, and its contents move
// and scale with it: corner panels stay in their corners. A panel wider or taller than the
// window is drawn smaller until it fits. A widget that spans (nearly) the
// whole canvas on an axis stretches to the window on that axis instead.
class CanvasMapping {
  public:
    static constexpr float kMinUiScale = 0.75f;
    static constexpr float kMaxUiScale = 1.5f;

    // The reference window: canvas pixels are window pixels.
    CanvasMapping() = default;
    // Sizes below one pixel count as one; the UI scale is clamped to its
    // range, and a value that is not a number counts as 1.
    CanvasMapping(float windowWidth, float windowHeight, float uiScale);
    // The runtime's screen with the UI scale of its display settings.
    static CanvasMapping Of(Runtime& runtime);

    float WindowWidth() const { return width_; }
    float WindowHeight() const { return height_; }
    // Window pixels per canvas pixel before any panel is made to fit.
    float Scale() const { return scale_; }
    // Canvas pixels across that the window shows at that scale.
    float VisibleCanvasWidth() const { return width_ / scale_; }

    // The panels a widget moves with, one per axis: the outermost object up
    // its chain (its own included) whose bounds do not span the canvas on
    // that axis. An object's bounds are its first laid-out widget's rect;
    // one without a widget (a plain holder) is bounded by what it holds.
    struct Anchors {
        UiRect x;
        UiRect y;
        bool hasX = false;
        bool hasY = false;
        // The panel follows the world: its centre keeps its share of the
        // window on both axes, so it lands on the screen point it was placed at.
        bool followsWorld = false;
        // The anchoring widgets' moves for narrow windows, one per axis.
        Widget::NarrowShift narrowX;
        Widget::NarrowShift narrowY;
        // The room the nearest CanvasRoom up the chain asks for (0: none).
        float roomWidth = 0.0f;
        float roomHeight = 0.0f;
    };
    // The anchors inside an object with these bounds.
    static Anchors Nest(const Anchors& outer, const UiRect& objectRect);
    // The anchors inside this object, one level below outer.
    static Anchors Enter(const Anchors& outer, const SceneObject& object);
    // The anchors of an object, worked out up its chain.
    static Anchors Of(const SceneObject& object);

    // A canvas rect in window pixels, top-left origin; unit is the window
    // pixels per canvas pixel for sizes inside it (fonts, borders).
    struct Placed {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float unit = 1.0f;
    };
    Placed Map(const UiRect& rect, const Anchors& anchors) const;
    // A widget posed by its motions away from its resting rect: the travel
    // is stretched to the window, the size follows the panel.
    Placed MapPosed(const UiRect& rest, const UiRect& posed, const Anchors& anchors) const;

    // The canvas rect of this size that a label following the world (see
    // Widget::FollowsWorld) needs so that its centre shows at this window point.
    UiRect RectCentredAt(float windowX, float windowY, float width, float height) const;

  private:
    // How much smaller than Scale() the anchors' subtree is drawn so that its
    // row fits; visibleWidth gets the canvas width the window then shows.
    float RoomFit(const Anchors& anchors, float& visibleWidth) const;
    float Fit(const Anchors& anchors, float room) const;

    float width_ = kReferenceCanvasWidth;
    float height_ = kReferenceCanvasHeight;
    float scale_ = 1.0f;
};

// The first widget of an object with a laid-out rect, or null.
const Widget* FirstLaidOutWidget(const SceneObject& object);

}  // namespace engine
