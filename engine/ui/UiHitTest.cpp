#include "engine/ui/UiHitTest.h"

#include <algorithm>
#include <vector>

#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiMotion.h"
#include "engine/ui/Widget.h"

namespace engine {

namespace {

// A subtree under a sorting canvas, taken after the walk as the renderer draws it.
struct Sorted {
    const SceneObject* object;
    int order;
};

void Visit(const SceneObject& object, float x, float y, Widget*& hit, std::vector<Sorted>* sorted) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
    if (sorted != nullptr) {
        if (const Canvas* canvas = object.GetComponent<Canvas>();
            canvas != nullptr && canvas->Enabled() && canvas->SortingOrder() > 0) {
            sorted->push_back({&object, canvas->SortingOrder()});
            return;
        }
    }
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
            if (x >= posed.x && x < posed.x + posed.width && y >= posed.y &&
                y < posed.y + posed.height) {
                hit = widget;
            }
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        Visit(object.Child(i), x, y, hit, sorted);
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
                 const CanvasMapping::Anchors& outer, float x, float y, Widget*& hit) {
    if (object.IsDestroyed() || !object.ActiveSelf()) {
        return;
    }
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
            if (x >= placed.x0 && x < placed.x1 && y >= placed.y0 && y < placed.y1) {
                hit = widget;
            }
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        VisitWindow(object.Child(i), mapping, anchors, x, y, hit);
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
        VisitWindow(*root, mapping, {}, windowX, windowY, hit);
    }
    return hit;
}

CanvasMapping::Placed PlacedInWindow(const Widget& widget, const CanvasMapping& mapping) {
    const PosedWidget posed = PoseWidget(widget);
    const SceneObject* parent = widget.Object().Parent();
    CanvasMapping::Anchors anchors =
        parent != nullptr ? CanvasMapping::Of(*parent) : CanvasMapping::Anchors{};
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
        Visit(*root, canvasX, canvasY, hit, &sorted);
    }
    // Ascending order, ties in tree order; inside one, nested canvases stay in place.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
    for (const Sorted& item : sorted) {
        Visit(*item.object, canvasX, canvasY, hit, nullptr);
    }
    return hit;
}

bool ReachableByPointer(const Runtime& runtime, const Widget& widget) {
    if (!widget.Visible()) {
        return false;
    }
    const PosedWidget posed = PoseWidget(widget);
    const float x = posed.x + posed.width * 0.5f;
    const float y = posed.y + posed.height * 0.5f;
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
    return hit != nullptr && Within(&hit->Object(), widget.Object());
}

}  // namespace engine
