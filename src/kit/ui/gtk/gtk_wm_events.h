// What the window manager tells a GTK-shown kit window: close requests, moves and
// resizes, focus, maximised/minimised state and mapping, and the window's destruction by
// another client. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include "kit/ui/ui_types.h"

namespace ui {

class GtkWindowView;

class GtkWmEvents {
 public:
  explicit GtkWmEvents(GtkWindowView& view) : view_(view) {}
  GtkWmEvents(const GtkWmEvents&) = delete;
  GtkWmEvents& operator=(const GtkWmEvents&) = delete;

  void Attach(GtkWidget* toplevel);
  // Before the widgets go: the X events of the window are no longer looked at.
  void Detach(GtkWidget* toplevel);
  // The kit placed the window before it was mapped: that place stands until it is.
  void NotePlacedBeforeMap() { placed_before_map_ = true; }
  // Puts the mapped window at `rect` (its size too, when it has one) in one request to the
  // window manager, so it never stands at its new place with its old size. The window
  // manager's reports of earlier states that arrive after it (it answers each request in
  // turn, and a busy program reads them late) leave the kit's geometry of the window alone:
  // a dialog centred on it meanwhile is centred on where the kit put it.
  void MoveResize(const UiRect& rect);

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data);
  static void OnDestroyedFromOutside(GtkWidget*, gpointer data);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data);
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data);
  static gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data);
  static void OnRealized(GtkWidget* toplevel, gpointer data);
  static void OnUnrealized(GtkWidget*, gpointer data);
  // Notes the X request serial that the window's ConfigureNotify events carry (the last
  // request of this program the X server had handled when it sent them).
  static GdkFilterReturn OnXEvent(GdkXEvent* native, GdkEvent*, gpointer data);
  // Whether the configure event being handled tells of a state before the last MoveResize.
  bool ReportsAnEarlierState() const;

  GtkWindowView& view_;
  bool placed_before_map_ = false;
  GdkWindow* filtered_ = nullptr;  // the top-level's GDK window, while OnXEvent filters it
  bool requested_ = false;
  unsigned long request_serial_ = 0;    // of the last MoveResize
  unsigned long configure_serial_ = 0;  // of the ConfigureNotify read last
};

}  // namespace ui
