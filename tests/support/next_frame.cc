/*
 * Connects to the window's frame clock and asks for a redraw. Painted turns true once the clock's
 * after-paint signal has fired, and at that point it syncs with the X server, only once.
 */
#include "support/next_frame.h"

namespace test_support {

NextFrame::NextFrame(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  clock_ = gtk_widget_get_frame_clock(toplevel);
  if (!clock_) return;  // not realized: it paints nothing
  // The reference keeps the clock alive until the destructor has disconnected the handler.
  g_object_ref(clock_);
  handler_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(+[](bool* painted) { *painted = true; }),
                                      &painted_);
  gtk_widget_queue_draw(toplevel);
}

NextFrame::~NextFrame() {
  if (!clock_) return;
  g_signal_handler_disconnect(clock_, handler_);
  g_object_unref(clock_);
}

bool NextFrame::Painted() {
  if (!painted_) return false;
  if (!synced_) {
    // A round trip to the X server, so the frame's requests have been handled before Painted first
    // reports true.
    gdk_display_sync(gdk_display_get_default());
    synced_ = true;
  }
  return true;
}

}  // namespace test_support
