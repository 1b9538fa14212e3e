// Where the mouse is in a GTK-shown kit window: the control a click at a point goes to,
// the skin's resize band under it, and the cursor each one shows. UI thread only.
#pragma once

#include <gdk/gdk.h>

#include "kit/ui/ui_types.h"

namespace ui {

class Control;
class Window;

// The control that reacts to the mouse at `p`: the nearest clickable one, null when that
// one is disabled. `under`, when given, gets the control hit itself.
Control* TargetAt(Window& window, UiPoint p, Control** under = nullptr);

// The edge of a `width` x `height` window whose resize band (the skin's size box) holds
// the point; false off the band or without one.
bool EdgeAt(const UiRect& band, int width, int height, int x, int y, GdkWindowEdge* edge);

// Cursor names as GDK knows them.
const char* EdgeCursorName(GdkWindowEdge edge);
const char* CursorNameUnder(Control* under);

}  // namespace ui
