// The GTK widgets a kit window is shown with, set up for the window's style: a top-level
// window without decorations (the skin draws the caption) holding an overlay over the
// canvas the skin is drawn on. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/glib_ptr.h"
#include "kit/ui/ui_types.h"
#include "kit/ui/window_view.h"

namespace ui {

// Popups stay out of task bars and pagers; windows that take no activation take no
// focus. An empty `wm_class` keeps GTK's own.
GObjectPtr<GtkWidget> NewKitToplevel(const WindowStyle& style, const std::string& wm_class);

// The window manager keeps the window at least this size (nothing when both are 0).
void SetMinimumSize(GtkWidget* toplevel, UiSize min);

// Fills the top-level window: returns the canvas, whose parent is the overlay that the
// entries and other layers' widgets go in. Both belong to the top-level window.
GtkWidget* AddKitCanvas(GtkWidget* toplevel);

}  // namespace ui
