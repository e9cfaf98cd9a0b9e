/*
 * Turns rectangles laid out on the reference canvas into window pixels. Enter settles, one object
 * at a time on the way down the tree, which panel a widget moves with on each axis, and Of runs it
 * from the root to a given object. Map takes those anchors, shrinks the scale through RoomFit and
 * Fit, places the panel with PanelOrigin and sets the rect relative to it; MapPosed adds the
 * travel of a motion. Anchors hold copies of widget rects, so they must be worked out again after
 * the layout changes.
 */
#include "engine/ui/CanvasMapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/DisplaySettings.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasRoom.h"

namespace engine {

namespace {

// A widget this much of the canvas across or more is a backdrop or a bar:
// it stretches rather than moving as a panel.
constexpr float kSpanShare = 0.9f;

// On a canvas 1000 across, a widget 950 wide spans and one 850 wide is a panel.
bool Spans(float extent, float canvas) {
    return extent >= canvas * kSpanShare;
}

// Which edge a panel keeps to on one axis: the near one, the far one, or
// neither (centred), by where its middle lies on the canvas.
enum class Side { Near, Middle, Far };

// A middle exactly on a third counts as Middle: on a canvas 900 across, a panel at 500 that is 200
// wide has its middle at 600, which is not beyond 600.
Side SideOf(float start, float extent, float canvas) {
    const float middle = start + extent * 0.5f;
    if (middle < canvas / 3.0f) {
        return Side::Near;
    }
    return middle > canvas * 2.0f / 3.0f ? Side::Far : Side::Middle;
}

// One axis of a panel's placement: its distance to the edge it keeps to
// (or to the middle) scales with it. Not clamped: a panel parked off the
// canvas stays off the window.
float PanelOrigin(float start, float extent, float canvas, float window, float unit,
                  bool followsWorld) {
    if (followsWorld) {
        // Only the size uses unit; the centre goes by its share. With a canvas of 900, a window of
        // 450 and a unit of 0.5, a label 100 wide centred at 600 is centred at 300 and starts at
        // 275.
        return (start + extent * 0.5f) * window / canvas - extent * unit * 0.5f;
    }
    switch (SideOf(start, extent, canvas)) {
        case Side::Near:
            return start * unit;
        case Side::Far:
            // The distance runs from the far edge to the panel's start, so it includes the panel's
            // own extent. With a canvas of 900, a window of 2000 and a unit of 2, a panel from 700
            // to 850 lands at 1600 to 1900, its gap of 50 doubled to 100.
            return window - (canvas - start) * unit;
        case Side::Middle:
            break;
    }
    return window * 0.5f + (start + extent * 0.5f - canvas * 0.5f) * unit - extent * unit * 0.5f;
}

// Grows out by the topmost laid-out widgets of a subtree; what lies below such a widget is not
// measured. The rect in out means something only once any is true, and any carries over between
// calls so that siblings add up.
bool Union(const SceneObject& object, UiRect& out, bool& any) {
    if (object.IsDestroyed()) {
        return any;
    }
    if (const Widget* widget = FirstLaidOutWidget(object)) {
        if (widget->FollowsWorld()) {
            return any;
        }
        const UiRect& r = widget->Rect();
        if (!any) {
            out = r;
            any = true;
        } else {
            const float x0 = std::min(out.x, r.x);
            const float y0 = std::min(out.y, r.y);
            const float x1 = std::max(out.x + out.width, r.x + r.width);
            const float y1 = std::max(out.y + out.height, r.y + r.height);
            out = {x0, y0, x1 - x0, y1 - y0};
        }
        return any;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        Union(object.Child(i), out, any);
    }
    return any;
}

}  // namespace

CanvasMapping::CanvasMapping(float windowWidth, float windowHeight, float uiScale)
    : width_(std::isfinite(windowWidth) ? std::max(windowWidth, 1.0f) : kReferenceCanvasWidth),
      height_(std::isfinite(windowHeight) ? std::max(windowHeight, 1.0f) : kReferenceCanvasHeight) {
    const float ui = std::isfinite(uiScale) ? std::clamp(uiScale, kMinUiScale, kMaxUiScale) : 1.0f;
    // The clamps above keep this positive, which VisibleCanvasWidth and RoomFit rely on when they
    // divide by it.
    scale_ = std::min(width_, height_) / kReferenceCanvasHeight * ui;
}

CanvasMapping CanvasMapping::Of(Runtime& runtime) {
    const auto* display = runtime.Services().Find<DisplaySettings>();
    return {static_cast<float>(runtime.ScreenWidth()), static_cast<float>(runtime.ScreenHeight()),
            display != nullptr ? display->uiScale : 1.0f};
}

CanvasMapping::Anchors CanvasMapping::Nest(const Anchors& outer, const UiRect& objectRect) {
    Anchors inner = outer;
    // Negated comparisons also turn away NaN sizes, which would otherwise pass as a panel.
    if (!(objectRect.width > 0.0f) || !(objectRect.height > 0.0f)) {
        return inner;
    }
    // The axes are settled apart, so they can come from different objects: a bar across the whole
    // canvas fixes only y, and a panel inside it may still fix x.
    if (!inner.hasX && !Spans(objectRect.width, kReferenceCanvasWidth)) {
        inner.x = objectRect;
        inner.hasX = true;
    }
    if (!inner.hasY && !Spans(objectRect.height, kReferenceCanvasHeight)) {
        inner.y = objectRect;
        inner.hasY = true;
    }
    return inner;
}

CanvasMapping::Anchors CanvasMapping::Of(const SceneObject& object) {
    std::vector<const SceneObject*> chain;
    for (const SceneObject* o = &object; o != nullptr; o = o->Parent()) {
        chain.push_back(o);
    }
    Anchors anchors;
    // The chain was gathered leaf first; it is walked in reverse because the outermost panel has
    // to claim an axis before anything inside it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        anchors = Enter(anchors, **it);
    }
    return anchors;
}

CanvasMapping::Anchors CanvasMapping::Enter(const Anchors& outerIn, const SceneObject& object) {
    Anchors outer = outerIn;
    // Runs before the early return below, so a room is still picked up under a panel that has
    // fixed both axes. The first positive row width met on the way down stays.
    if (outer.roomWidth <= 0.0f) {
        if (const auto* room = object.GetComponent<CanvasRoom>();
            room != nullptr && room->Enabled()) {
            outer.roomWidth = room->RowWidth();
            outer.roomHeight = room->StackedHeight();
        }
    }
    if (outer.hasX && outer.hasY) {
        return outer;
    }
    // An object's own widget bounds it; a label that follows the world
    // only ever bounds itself, never a holder above it.
    if (const Widget* widget = FirstLaidOutWidget(object)) {
        // Inside a panel that already fixed an axis, such a label is treated as an ordinary widget
        // and moves with that panel.
        if (widget->FollowsWorld() && !outer.hasX && !outer.hasY) {
            Anchors alone;
            alone.x = widget->Rect();
            alone.y = widget->Rect();
            alone.hasX = true;
            alone.hasY = true;
            alone.followsWorld = true;
            alone.roomWidth = outer.roomWidth;
            alone.roomHeight = outer.roomHeight;
            return alone;
        }
        Anchors inner = Nest(outer, widget->Rect());
        // The shift belongs to the widget that became the anchor on this axis; a holder bounded by
        // its children contributes none.
        if (inner.hasX && !outer.hasX) {
            inner.narrowX = widget->GetNarrowShift();
        }
        if (inner.hasY && !outer.hasY) {
            inner.narrowY = widget->GetNarrowShift();
        }
        return inner;
    }
    UiRect bounds;
    bool any = false;
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        Union(object.Child(i), bounds, any);
    }
    return any ? Nest(outer, bounds) : outer;
}

// For a room of 1000 by 800 in a window showing 600 by 600, the width asks for 0.6 and the height
// for 0.75. The result is 0.75, and visibleWidth becomes 600 / 0.75 = 800.
float CanvasMapping::RoomFit(const Anchors& anchors, float& visibleWidth) const {
    const float across = VisibleCanvasWidth();
    const float down = height_ / scale_;
    visibleWidth = across;
    const bool sideBySide = across >= anchors.roomWidth;
    const bool stacks = anchors.roomHeight > 0.0f && down >= anchors.roomHeight;
    if (anchors.roomWidth <= 0.0f || sideBySide || stacks) {
        return 1.0f;
    }
    // Whichever arrangement needs the lesser shrink; the row's own width is
    // then shown exactly, so the narrow shifts leave it side by side.
    const float byWidth = across / anchors.roomWidth;
    const float byHeight = anchors.roomHeight > 0.0f ? down / anchors.roomHeight : 0.0f;
    // A room that never stacks has a byHeight of 0 and ends here, so the division by byHeight
    // below never meets zero.
    if (byWidth >= byHeight) {
        visibleWidth = anchors.roomWidth;
        return byWidth;
    }
    visibleWidth = across / byHeight;
    return byHeight;
}

float CanvasMapping::Fit(const Anchors& anchors, float room) const {
    const float scale = scale_ * room;
    // Starts from room and returns it included, so Map multiplies by scale_ alone. With a scale_
    // of 1 and a room of 0.8, a panel 1000 wide takes 800; in a window of 400 the result is 0.8 *
    // 400 / 800 = 0.4.
    float fit = room;
    if (anchors.hasX && anchors.x.width * scale > width_) {
        fit = std::min(fit, room * width_ / (anchors.x.width * scale));
    }
    if (anchors.hasY && anchors.y.height * scale > height_) {
        fit = std::min(fit, room * height_ / (anchors.y.height * scale));
    }
    return fit;
}

CanvasMapping::Placed CanvasMapping::MapPosed(const UiRect& rest, const UiRect& posed,
                                              const Anchors& anchors) const {
    Placed placed = Map(posed, anchors);
    // A motion's travel spans the window as it spans the canvas, so what
    // slides off the canvas slides off the window too.
    const float dx = (posed.x + posed.width * 0.5f) - (rest.x + rest.width * 0.5f);
    const float dy = (posed.y + posed.height * 0.5f) - (rest.y + rest.height * 0.5f);
    // Map has already moved the rect by dx * unit, so only the difference is added. With a window
    // half the canvas width and a unit of 0.8, a dx of 100 gives 80 - 30 = 50. Measuring between
    // centres means that growing in place adds no shift.
    const float shiftX = dx * (width_ / kReferenceCanvasWidth - placed.unit);
    const float shiftY = dy * (height_ / kReferenceCanvasHeight - placed.unit);
    placed.x0 += shiftX;
    placed.x1 += shiftX;
    placed.y0 += shiftY;
    placed.y1 += shiftY;
    return placed;
}

CanvasMapping::Placed CanvasMapping::Map(const UiRect& rect, const Anchors& anchors) const {
    float visible = 0.0f;
    const float room = RoomFit(anchors, visible);
    const float unit = scale_ * Fit(anchors, room);
    Placed placed;
    placed.unit = unit;
    if (anchors.hasX) {
        float origin = PanelOrigin(anchors.x.x, anchors.x.width, kReferenceCanvasWidth, width_,
                                   unit, anchors.followsWorld);
        // Compares the width after RoomFit's shrink, not the raw window, so a row shrunk to fit
        // side by side is not shifted as if it were stacked.
        if (visible < anchors.narrowX.belowWidth) {
            origin += anchors.narrowX.dx * unit;
        }
        placed.x0 = origin + (rect.x - anchors.x.x) * unit;
        placed.x1 = placed.x0 + rect.width * unit;
    } else {
        // Both margins scale while the width takes up the rest: on a canvas of 900, a rect from 10
        // to 890 at a unit of 0.5 in a window of 600 runs from 5 to 595.
        placed.x0 = rect.x * unit;
        placed.x1 = width_ - (kReferenceCanvasWidth - rect.x - rect.width) * unit;
    }
    if (anchors.hasY) {
        float origin = PanelOrigin(anchors.y.y, anchors.y.height, kReferenceCanvasHeight, height_,
                                   unit, anchors.followsWorld);
        if (visible < anchors.narrowY.belowWidth) {
            origin += anchors.narrowY.dy * unit;
        }
        placed.y0 = origin + (rect.y - anchors.y.y) * unit;
        placed.y1 = placed.y0 + rect.height * unit;
    } else {
        placed.y0 = rect.y * unit;
        placed.y1 = height_ - (kReferenceCanvasHeight - rect.y - rect.height) * unit;
    }
    return placed;
}

// No unit is needed, because the centre PanelOrigin gives such a label does not depend on it; the
// point holds even when the label is drawn smaller to fit.
UiRect CanvasMapping::RectCentredAt(float windowX, float windowY, float width, float height) const {
    // The inverse of a panel that follows the world: its centre's share of
    // the window is its share of the canvas.
    return {windowX / width_ * kReferenceCanvasWidth - width * 0.5f,
            windowY / height_ * kReferenceCanvasHeight - height * 0.5f, width, height};
}

// Component order decides between several widgets, and whether one is enabled is not asked. The
// pointer is borrowed from the object.
const Widget* FirstLaidOutWidget(const SceneObject& object) {
    const std::size_t count = object.ComponentCount();
    for (std::size_t i = 0; i < count; ++i) {
        const auto* widget = dynamic_cast<const Widget*>(&object.ComponentAt(i));
        if (widget != nullptr && widget->Rect().width > 0.0f && widget->Rect().height > 0.0f) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace engine
