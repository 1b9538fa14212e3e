// What the window manager tells a GTK-shown kit window: close requests, moves and
// resizes, focus, maximised/minimised state and mapping, and the window's destruction by
// another client. UI thread only.
#pragma once

#include <gtk/gtk.h>

namespace ui {

class GtkWindowView;

class GtkWmEvents {
 public:
  explicit GtkWmEvents(GtkWindowView& view) : view_(view) {}
  GtkWmEvents(const GtkWmEvents&) = delete;
  GtkWmEvents& operator=(const GtkWmEvents&) = delete;

  void Attach(GtkWidget* toplevel);
  // The kit placed the window before it was mapped: that place stands until it is.
  void NotePlacedBeforeMap() { placed_before_map_ = true; }

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);
  static void OnDestroyedFromOutside(GtkWidget*, gpointer data);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data);
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data);
  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data);

  GtkWindowView& view_;
  bool placed_before_map_ = false;
};

}  // namespace ui
