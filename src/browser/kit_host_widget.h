#pragma once
// The native container of a kit window that browser widgets are placed in: the GTK
// overlay that holds the window's drawn content. Null for headless windows and for
// windows whose view does not exist (yet).

#include "cef/cef_types.h"

namespace ui {
class Window;
}

namespace ui_comp {

CefWindowHandle FindKitHostWidget(ui::Window* window);

}  // namespace ui_comp
