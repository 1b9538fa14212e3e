// Tooltips of a GTK-shown kit window: the canvas asks the control under the pointer (or
// the nearest parent with a tip) for its text. UI thread only.
#pragma once

#include <gtk/gtk.h>

namespace ui {

class Window;

// `window` outlives `canvas` (the canvas belongs to the window's view).
void ShowControlTooltips(GtkWidget* canvas, Window& window);

}  // namespace ui
