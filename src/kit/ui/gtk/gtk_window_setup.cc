/*
 * Builds the GTK widgets for a kit window: a top-level window set up from the style, an optional
 * minimum size, and an overlay holding the drawing canvas. AddKitCanvas fills the window that
 * NewKitToplevel returns.
 */
#include "kit/ui/gtk/gtk_window_setup.h"

namespace ui {

GObjectPtr<GtkWidget> NewKitToplevel(const WindowStyle& style, const std::string& wm_class) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The sink gives the returned pointer a reference of its own, apart from the one GTK keeps for
  // top-level windows.
  GObjectPtr<GtkWidget> toplevel(GTK_WIDGET(g_object_ref_sink(widget)));
  GtkWindow* w = GTK_WINDOW(widget);
  if (!wm_class.empty()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(w, wm_class.c_str(), wm_class.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, style.resizable);
  if (style.popup) {
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_type_hint(w, style.no_activate ? GDK_WINDOW_TYPE_HINT_NOTIFICATION
                                                  : GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  }
  if (style.topmost) gtk_window_set_keep_above(w, TRUE);
  if (style.no_activate) {
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
  }
  return toplevel;
}

void SetMinimumSize(GtkWidget* toplevel, UiSize min) {
  // A single positive value still sets the hint, and the other dimension is passed through as it
  // is.
  if (min.cx <= 0 && min.cy <= 0) return;
  GdkGeometry geometry{};
  geometry.min_width = min.cx;
  geometry.min_height = min.cy;
  gtk_window_set_geometry_hints(GTK_WINDOW(toplevel), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

GtkWidget* AddKitCanvas(GtkWidget* toplevel) {
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* canvas = gtk_drawing_area_new();
  // Without these masks the drawing area would get no pointer, button, leave or scroll events to
  // hand to the mouse input.
  gtk_widget_add_events(canvas, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  // The canvas takes the keyboard focus when the window itself has it (no edit, no page).
  gtk_widget_set_can_focus(canvas, TRUE);
  gtk_container_add(GTK_CONTAINER(overlay), canvas);
  gtk_container_add(GTK_CONTAINER(toplevel), overlay);
  return canvas;
}

}  // namespace ui
