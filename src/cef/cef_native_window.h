#pragma once
// Placing a browser's native widget inside the program's windows: the Linux
// counterparts of re-parenting, moving and showing a child window. A parent that
// is a GtkFixed, GtkLayout or GtkOverlay places the browser at the given position;
// any other container just holds it.

#include "cef/cef_types.h"

// Moves the widget into `parent` (null: out of any parent, kept alive). False when
// either handle is not usable.
bool CefSetWindowParent(CefWindowHandle window, CefWindowHandle parent, const CefRect& bounds);
// Moves and sizes the widget within its parent.
void CefSetWindowBounds(CefWindowHandle window, const CefRect& bounds);
void CefShowWindow(CefWindowHandle window, bool show);
