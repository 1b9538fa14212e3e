#pragma once
// The native container of a kit window that browser widgets are placed in: the GTK
// overlay that holds the window's drawn content. Null for headless windows and for
// windows whose view does not exist (yet).

#include "cef/cef_types.h"

namespace ui {
class Control;
class Window;
}  // namespace ui

namespace ui_comp {

CefWindowHandle FindKitHostWidget(ui::Window* window);

// Keeps a browser's widget over `control` in the control's window: moved into the
// window's host at the control's rectangle, shown exactly while the control and all its
// containers are visible (a hidden tab hides its page). False when the window has no
// host (headless) or the widget is not usable.
bool PlaceInKitHost(CefWindowHandle widget, ui::Control* control);

}  // namespace ui_comp
