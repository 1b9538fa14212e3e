#include "browser/kit_host_widget.h"

#include <gtk/gtk.h>

#include "kit/ui/global_manager.h"
#include "kit/ui/window.h"

namespace ui_comp {

// The kit offers no accessor for a window's native widget. Its GTK view connects its
// top-level window's signals with itself as the data, so the top-level whose handlers
// carry the kit window's view is that window's; its child is the content overlay.
CefWindowHandle FindKitHostWidget(ui::Window* window) {
  if (!window || !window->view() || !ui::GlobalManager::IsStarted() ||
      ui::GlobalManager::GetViewKind() != ui::GlobalManager::ViewKind::kGtk) {
    return nullptr;
  }
  gpointer view = static_cast<gpointer>(window->view());
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !found; item = item->next) {
    GtkWidget* toplevel = GTK_WIDGET(item->data);
    if (g_signal_handler_find(toplevel, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, view) == 0) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel));
    if (child && GTK_IS_OVERLAY(child)) found = child;
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace ui_comp
