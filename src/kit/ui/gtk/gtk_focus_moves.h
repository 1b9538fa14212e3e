// The moves of the keyboard focus that GTK makes by itself within a kit window, held to
// where the kit shows the keyboard (its focus mark): Tab out of a page goes on to the
// window's next stop; the arrow keys move it nowhere; a page that takes the keyboard by
// itself (a click into it) takes the kit's focus with it. UI thread only.
#pragma once

#include <gtk/gtk.h>

namespace ui {

class GtkWindowView;

class GtkFocusMoves {
 public:
  explicit GtkFocusMoves(GtkWindowView& view) : view_(view) {}
  GtkFocusMoves(const GtkFocusMoves&) = delete;
  GtkFocusMoves& operator=(const GtkFocusMoves&) = delete;

  // Listens to the focus walks of the view's top-level window and to its focus widget.
  void Attach(GtkWidget* toplevel);

 private:
  static gboolean OnFocusMove(GtkWidget*, GtkDirectionType direction, gpointer data);
  static void OnFocusWidget(GtkWindow*, GtkWidget* focus, gpointer data);

  GtkWindowView& view_;
};

}  // namespace ui
