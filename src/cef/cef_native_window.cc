/*
 * Places a browser's GTK widget inside a container. CefSetWindowParent holds a reference while it
 * moves the widget from its old parent to the new one. It adds the widget the way the container
 * type requires, then positions and sizes it with Place. CefSetWindowBounds only repositions a
 * widget within its current parent.
 */
#include "cef/cef_native_window.h"

#include <gtk/gtk.h>

namespace {

void Place(GtkWidget* window, GtkWidget* parent, const CefRect& bounds) {
  // Negative sizes become -1, GTK's natural size; zero is kept as it is below.
  const int width = bounds.width > 0 ? bounds.width : -1;
  const int height = bounds.height > 0 ? bounds.height : -1;
  if (GTK_IS_FIXED(parent)) {
    gtk_fixed_move(GTK_FIXED(parent), window, bounds.x, bounds.y);
  } else if (GTK_IS_LAYOUT(parent)) {
    gtk_layout_move(GTK_LAYOUT(parent), window, bounds.x, bounds.y);
  } else if (GTK_IS_OVERLAY(parent)) {
    // In an overlay the position is given as margins, which work because the widget was aligned to
    // the start edges when it was added.
    gtk_widget_set_margin_start(window, bounds.x);
    gtk_widget_set_margin_top(window, bounds.y);
  }
  // A zero size is a real size: the browser shrinks to nothing instead of hiding.
  gtk_widget_set_size_request(window, bounds.width == 0 ? 0 : width, bounds.height == 0 ? 0 : height);
}

}  // namespace

bool CefSetWindowParent(CefWindowHandle window, CefWindowHandle parent, const CefRect& bounds) {
  if (!window || !GTK_IS_WIDGET(window)) return false;
  if (parent && !GTK_IS_CONTAINER(parent)) return false;
  GtkWidget* old_parent = gtk_widget_get_parent(window);
  // Same parent: the widget is only moved and sized, not removed and added again.
  if (old_parent == parent && parent) {
    Place(window, parent, bounds);
    return true;
  }
  // Keeps the widget alive while it has no parent between the remove and the add.
  g_object_ref(window);
  if (old_parent) gtk_container_remove(GTK_CONTAINER(old_parent), window);
  if (parent) {
    if (GTK_IS_FIXED(parent)) {
      gtk_fixed_put(GTK_FIXED(parent), window, bounds.x, bounds.y);
    } else if (GTK_IS_LAYOUT(parent)) {
      gtk_layout_put(GTK_LAYOUT(parent), window, bounds.x, bounds.y);
    } else if (GTK_IS_OVERLAY(parent)) {
      gtk_widget_set_halign(window, GTK_ALIGN_START);
      gtk_widget_set_valign(window, GTK_ALIGN_START);
      gtk_overlay_add_overlay(GTK_OVERLAY(parent), window);
    } else {
      // Other containers take no position; Place only sizes the widget.
      gtk_container_add(GTK_CONTAINER(parent), window);
    }
    Place(window, parent, bounds);
  }
  g_object_unref(window);
  return true;
}

void CefSetWindowBounds(CefWindowHandle window, const CefRect& bounds) {
  if (!window || !GTK_IS_WIDGET(window)) return;
  GtkWidget* parent = gtk_widget_get_parent(window);
  // A widget without a parent is left untouched, and the bounds are not remembered.
  if (parent) Place(window, parent, bounds);
}

void CefShowWindow(CefWindowHandle window, bool show) {
  if (!window || !GTK_IS_WIDGET(window)) return;
  gtk_widget_set_visible(window, show);
}
