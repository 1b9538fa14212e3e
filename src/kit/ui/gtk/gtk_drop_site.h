// A GTK widget as the drop site of a kit window: GTK's drag-destination signals become
// DropTarget calls. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include "kit/ui/drop_target.h"
#include "platform/glib_ptr.h"

namespace ui {

class GtkDropSite {
 public:
  // `widget` takes drags of any kind for `target` until this object goes.
  GtkDropSite(GtkWidget* widget, DropTarget* target);
  ~GtkDropSite();
  GtkDropSite(const GtkDropSite&) = delete;
  GtkDropSite& operator=(const GtkDropSite&) = delete;

 private:
  static gboolean OnMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer self);
  static void OnLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);

  GObjectPtr<GtkWidget> widget_;
  DropTarget* target_;
  bool inside_ = false;  // a drag is over the widget now
};

}  // namespace ui
