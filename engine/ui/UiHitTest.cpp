/*
 * Finds the widget that takes a press at a point by walking the scene tree in draw order and
 * letting each later match overwrite the earlier one. One walk works in canvas pixels and sets
 * subtrees under sorting canvases aside for a second pass; the other works in window pixels and
 * places widgets through a CanvasMapping. Both hand the accumulated scroll shift and clip down by
 * value, so a scroll area affects its descendants and not its siblings. The reachability check
 * aims at a widget's centre and asks the canvas walk first, then the window walk.
 */
#include "engine/ui/UiHitTest.h"

#include <algorithm>
#include <vector>

#include "engine/ui/Canvas.h"
#include "engine/ui/ScrollArea.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "engine/ui/Widget.h"

namespace engine {

namespace {

// A subtree under a sorting canvas, taken after the walk as the renderer draws it.
struct Sorted {
    // Borrowed from the tree, so the tree must stay unchanged until the second pass is done.
    const SceneObject* object;
    int order;
};

// What a scroll area does to the widgets it holds, as the renderer draws
// them: moved up by its offset and cut to its viewport.
struct Scrolled {
    // Sum of the offsets of the enclosing scroll areas, subtracted from an unscrolled y.
    float dy = 0.0f;
    // Bounds this wide let the default value stand for no clipping.
    float x0 = -1e30f, y0 = -1e30f, x1 = 1e30f, y1 = 1e30f;

    // Half-open, so a point on a shared edge belongs to one neighbour only. An empty intersection
    // (x0 >= x1) holds nothing.
    bool Holds(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // Clips intersect and offsets add up: a clip of y 100..300 entered by a viewport at 250..400
    // leaves 250..300, and offsets 40 and 25 give dy 65. The edges passed in must already carry
    // the outer shift.
    Scrolled Into(float left, float top, float right, float bottom, float offset) const {
        Scrolled inner = *this;
        inner.x0 = std::max(x0, left);
        inner.y0 = std::max(y0, top);
        inner.x1 = std::min(x1, right);
        inner.y1 = std::min(y1, bottom);
        inner.dy += offset;
        return inner;
    }
};

const ScrollArea* ScrollingArea(const SceneObject& object) {
    const auto* area = object.GetComponent<ScrollArea>();
    return area != nullptr && area->Enabled() ? area : nullptr;
}

// The viewport moves with the outer scroll but not with its own offset. Posed at y 200 under an
// outer dy of 50, its top is 150; an offset of 30 then gives its children dy 80.
Scrolled InCanvas(const Scrolled& outer, const ScrollArea& area) {
    const PosedWidget posed = PoseWidget(area);
    const float top = posed.y - outer.dy;
    return outer.Into(posed.x, top, posed.x + posed.width, top + posed.height, area.ScrollOffset());
}

// The scrolling of every scroll area above an object, outermost first.
Scrolled ScrollAbove(const SceneObject& object) {
    std::vector<const ScrollArea*> areas;
    for (const SceneObject* up = object.Parent(); up != nullptr; up = up->Parent()) {
        if (const ScrollArea* area = ScrollingArea(*up)) {
            areas.push_back(area);
        }
    }
    Scrolled scrolled;
    // Collected innermost first, so replayed backwards: each viewport's position depends on the
    // scrolling outside it.
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        scrolled = InCanvas(scrolled, **it);
    }
    return scrolled;
}

// Overwrites hit instead of stopping at the first match. A null sorted makes nested sorting
// canvases part of the plain walk.
void Visit(const SceneObject& object, float x, float y, Widget*& hit, std::vector<Sorted>* sorted,
           const Scrolled& scrolled) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
    if (sorted != nullptr) {
        if (const Canvas* canvas = object.GetComponent<Canvas>();
            canvas != nullptr && canvas->Enabled() && canvas->SortingOrder() > 0) {
            // Returning here leaves the whole subtree, its own widgets included, to the second
            // pass. Orders of 0 or below stay in tree order.
            sorted->push_back({&object, canvas->SortingOrder()});
            return;
        }
    }
    const std::size_t count = object.ComponentCount();
    // Two rounds, others first and texts second, so a text wins over its sibling components
    // whatever their order on the object.
    for (const bool texts : {false, true}) {
        for (std::size_t i = 0; i < count; ++i) {
            auto* widget = dynamic_cast<Widget*>(&object.ComponentAt(i));
            if (widget == nullptr || (dynamic_cast<const Text*>(widget) != nullptr) != texts ||
                !widget->ReceivesPointer()) {
                continue;
            }
            const PosedWidget posed = PoseWidget(*widget);
            // A fully faded widget lets the press through to what lies beneath, but its children
            // are still visited.
            if (posed.alpha <= 0.0f) {
                continue;
            }
            const float top = posed.y - scrolled.dy;
            if (scrolled.Holds(x, y) && x >= posed.x && x < posed.x + posed.width && y >= top &&
                y < top + posed.height) {
                hit = widget;
            }
        }
    }
    // Applied after the object's own widgets, which scroll with the outer areas only.
    const ScrollArea* area = ScrollingArea(object);
    const Scrolled inner = area != nullptr ? InCanvas(scrolled, *area) : scrolled;
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        Visit(object.Child(i), x, y, hit, sorted, inner);
    }
}

bool Within(const SceneObject* inner, const SceneObject& outer) {
    for (; inner != nullptr; inner = inner->Parent()) {
        if (inner == &outer) {
            return true;
        }
    }
    return false;
}

void VisitWindow(const SceneObject& object, const CanvasMapping& mapping,
                 const CanvasMapping::Anchors& outer, float x, float y, Widget*& hit,
                 const Scrolled& scrolled) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
    // Entered before any mapping, because this object's widgets use these anchors and the children
    // build on them.
    const CanvasMapping::Anchors anchors = CanvasMapping::Enter(outer, object);
    const std::size_t count = object.ComponentCount();
    for (const bool texts : {false, true}) {
        for (std::size_t i = 0; i < count; ++i) {
            auto* widget = dynamic_cast<Widget*>(&object.ComponentAt(i));
            if (widget == nullptr || (dynamic_cast<const Text*>(widget) != nullptr) != texts ||
                !widget->ReceivesPointer()) {
                continue;
            }
            const PosedWidget posed = PoseWidget(*widget);
            if (posed.alpha <= 0.0f) {
                continue;
            }
            const CanvasMapping::Placed placed = mapping.MapPosed(
                widget->Rect(), {posed.x, posed.y, posed.width, posed.height}, anchors);
            if (scrolled.Holds(x, y) && x >= placed.x0 && x < placed.x1 &&
                y >= placed.y0 - scrolled.dy && y < placed.y1 - scrolled.dy) {
                hit = widget;
            }
        }
    }
    Scrolled inner = scrolled;
    if (const ScrollArea* area = ScrollingArea(object)) {
        const PosedWidget posed = PoseWidget(*area);
        const CanvasMapping::Placed placed =
            mapping.MapPosed(area->Rect(), {posed.x, posed.y, posed.width, posed.height}, anchors);
        // Canvas pixels of offset become window pixels at the viewport's scale.
        const float scale = posed.height > 0.0f ? (placed.y1 - placed.y0) / posed.height : 0.0f;
        // A viewport 400 canvas pixels tall drawn 600 window pixels tall has scale 1.5, so an
        // offset of 40 shifts by 60. Zero height gives scale 0 instead of a division by zero.
        inner = scrolled.Into(placed.x0, placed.y0 - scrolled.dy, placed.x1,
                              placed.y1 - scrolled.dy, area->ScrollOffset() * scale);
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        VisitWindow(object.Child(i), mapping, anchors, x, y, hit, inner);
    }
}

}  // namespace

Widget* WidgetAtWindow(const Runtime& runtime, const CanvasMapping& mapping, float windowX,
                       float windowY) {
    Widget* hit = nullptr;
    if (windowX < 0.0f || windowY < 0.0f || windowX >= mapping.WindowWidth() ||
        windowY >= mapping.WindowHeight()) {
        return hit;
    }
    for (const SceneObject* root : runtime.RootObjects()) {
        VisitWindow(*root, mapping, {}, windowX, windowY, hit, {});
    }
    return hit;
}

CanvasMapping::Placed PlacedInWindow(const Widget& widget, const CanvasMapping& mapping) {
    const PosedWidget posed = PoseWidget(widget);
    const SceneObject* parent = widget.Object().Parent();
    CanvasMapping::Anchors anchors =
        parent != nullptr ? CanvasMapping::Of(*parent) : CanvasMapping::Anchors{};
    // Repeats the step the window walk takes on reaching the object, so both place the widget with
    // the same anchors.
    anchors = CanvasMapping::Enter(anchors, widget.Object());
    return mapping.MapPosed(widget.Rect(), {posed.x, posed.y, posed.width, posed.height}, anchors);
}

Widget* WidgetAt(const Runtime& runtime, float canvasX, float canvasY) {
    Widget* hit = nullptr;
    // What has moved off the canvas is off the window too.
    if (canvasX < 0.0f || canvasY < 0.0f || canvasX >= kReferenceCanvasWidth ||
        canvasY >= kReferenceCanvasHeight) {
        return hit;
    }
    std::vector<Sorted> sorted;
    for (const SceneObject* root : runtime.RootObjects()) {
        Visit(*root, canvasX, canvasY, hit, &sorted, {});
    }
    // Ascending order, ties in tree order; inside one, nested canvases stay in place.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
    // Any match here replaces one from the first pass. The scroll state is rebuilt from the
    // parents because this visit starts in the middle of the tree.
    for (const Sorted& item : sorted) {
        Visit(*item.object, canvasX, canvasY, hit, nullptr, ScrollAbove(*item.object));
    }
    return hit;
}

bool ReachableByPointer(const Runtime& runtime, const Widget& widget) {
    if (!widget.Visible()) {
        return false;
    }
    const PosedWidget posed = PoseWidget(widget);
    const float x = posed.x + posed.width * 0.5f;
    // Posed at y 300 with height 40 under a dy of 100, the centre is probed at 220. If that lies
    // outside a viewport, the clip test rejects the widget.
    const float y = posed.y + posed.height * 0.5f - ScrollAbove(widget.Object()).dy;
    const Widget* hit = WidgetAt(runtime, x, y);
    // A screen laid out for an upright window reaches past the canvas's
    // foot; there the press is looked for in the window, as it is drawn.
    if (hit == nullptr &&
        (x < 0.0f || y < 0.0f || x >= kReferenceCanvasWidth || y >= kReferenceCanvasHeight)) {
        const CanvasMapping mapping = CanvasMapping::Of(const_cast<Runtime&>(runtime));
        const CanvasMapping::Placed placed = PlacedInWindow(widget, mapping);
        const float wx = (placed.x0 + placed.x1) * 0.5f;
        const float wy = (placed.y0 + placed.y1) * 0.5f;
        if (wx >= 0.0f && wy >= 0.0f && wx < mapping.WindowWidth() && wy < mapping.WindowHeight()) {
            hit = WidgetAtWindow(runtime, mapping, wx, wy);
        }
    }
    // A press on a button's child label counts for the button, but a press on the button does not
    // count for the label. The comparison is by object, so another widget on the same object also
    // counts.
    return hit != nullptr && Within(&hit->Object(), widget.Object());
}

}  // namespace engine
