#pragma once

#include "engine/core/Runtime.h"
#include "engine/ui/CanvasMapping.h"

namespace engine {

class Widget;

// The widget that takes a press at a point of the reference canvas, found the
// way the renderer finds it: the last widget drawn there, in tree order and
// with texts after the other widgets of an object and subtrees under a
// sorting Canvas after the rest, that receives the pointer.
// Poses of running motions count, and nothing is hit off the canvas; scroll
// clipping does not count. Headless flows
// press what a player could press with it.
Widget* WidgetAt(const Runtime& runtime, float canvasX, float canvasY);

// The same in a window: the point is in window pixels (top-left origin) and
// every widget is placed by the mapping, as the renderer places it.
Widget* WidgetAtWindow(const Runtime& runtime, const CanvasMapping& mapping, float windowX,
                       float windowY);

// Where the renderer draws a widget in a window, posed by its motions.
CanvasMapping::Placed PlacedInWindow(const Widget& widget, const CanvasMapping& mapping);

// Whether a press at the centre of this widget's posed rect reaches it (or a
// widget inside it).
bool ReachableByPointer(const Runtime& runtime, const Widget& widget);

}  // namespace engine
