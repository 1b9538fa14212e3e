#include "kit/ui/gtk/gtk_wm_events.h"

#include <algorithm>

#include "kit/ui/global_manager.h"
#include "kit/ui/gtk/gtk_window_view.h"
#include "kit/ui/window.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace ui {

void GtkWmEvents::Attach(GtkWidget* toplevel) {
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(OnDestroyedFromOutside), this);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(OnMapped), this);
  g_signal_connect(toplevel, "realize", G_CALLBACK(OnRealized), this);
  // Before its GDK window goes (GTK unrealizes a window destroyed from outside before it
  // says so).
  g_signal_connect(toplevel, "unrealize", G_CALLBACK(OnUnrealized), this);
  if (gtk_widget_get_realized(toplevel)) OnRealized(toplevel, this);
}

void GtkWmEvents::Detach(GtkWidget* toplevel) { OnUnrealized(toplevel, this); }

void GtkWmEvents::OnUnrealized(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWmEvents*>(data);
  if (self->filtered_) gdk_window_remove_filter(self->filtered_, OnXEvent, self);
  self->filtered_ = nullptr;
}

void GtkWmEvents::OnRealized(GtkWidget* toplevel, gpointer data) {
  auto* self = static_cast<GtkWmEvents*>(data);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window || window == self->filtered_ || !GDK_IS_X11_WINDOW(window)) return;
  self->Detach(toplevel);
  gdk_window_add_filter(window, OnXEvent, self);
  self->filtered_ = window;
}

// GDK reads one X event and hands on the event it makes of it before it reads the next:
// the ConfigureNotify noted here is the one the configure-event handler gets next.
GdkFilterReturn GtkWmEvents::OnXEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == ConfigureNotify) static_cast<GtkWmEvents*>(data)->configure_serial_ = event->xconfigure.serial;
  return GDK_FILTER_CONTINUE;
}

void GtkWmEvents::MoveResize(const UiRect& rect) {
  GtkWidget* toplevel = view_.widget();
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (!window) return;
  if (filtered_ == window) {
    request_serial_ = NextRequest(GDK_WINDOW_XDISPLAY(window));
    requested_ = true;
  }
  if (rect.Width() > 0 && rect.Height() > 0) {
    gdk_window_move_resize(window, rect.left, rect.top, rect.Width(), rect.Height());
  } else {
    gdk_window_move(window, rect.left, rect.top);
  }
}

bool GtkWmEvents::ReportsAnEarlierState() const {
  // Serials grow by one a request and wrap around: the difference tells which came first.
  return requested_ && static_cast<long>(configure_serial_ - request_serial_) < 0;
}

gboolean GtkWmEvents::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWmEvents*>(data)->view_.window().OnViewCloseRequest();
  return TRUE;
}

// The view's own Destroy() disconnects first, so only a destruction nobody here asked
// for arrives: GTK destroys the widget when its X window was destroyed by another client.
void GtkWmEvents::OnDestroyedFromOutside(GtkWidget*, gpointer data) {
  // Destroys the view and this with it: nothing after it.
  static_cast<GtkWmEvents*>(data)->view_.OnDestroyedFromOutside();
}

gboolean GtkWmEvents::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* self = static_cast<GtkWmEvents*>(data);
  // What the kit asked for last is on its way; GTK still gets the event.
  if (self->ReportsAnEarlierState()) return FALSE;
  Window& window = self->view_.window();
  // Until it is mapped, the place the kit gave the window stands.
  if (!self->placed_before_map_) window.OnViewMoved(e->x, e->y);
  window.OnViewResized(e->width, e->height);
  return FALSE;
}

gboolean GtkWmEvents::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<GtkWmEvents*>(data)->view_.window().OnViewFocusChanged(true);
  return FALSE;
}

gboolean GtkWmEvents::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<GtkWmEvents*>(data)->view_.window().OnViewFocusChanged(false);
  return FALSE;
}

// A window manager may place a window by its own rules when the program is busy as it
// maps it (a long text being laid out): the window goes where the kit put it.
gboolean GtkWmEvents::OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWmEvents*>(data);
  if (!self->placed_before_map_) return FALSE;
  self->placed_before_map_ = false;
  Window& window = self->view_.window();
  if (window.IsMaximized()) return FALSE;
  // Kept on the screen, as window managers keep a window they place.
  const UiRect& rect = window.GetWindowRect();
  const UiRect work = GlobalManager::GetWorkArea();
  const int x = std::max(work.left, std::min(rect.left, work.right - rect.Width()));
  const int y = std::max(work.top, std::min(rect.top, work.bottom - rect.Height()));
  self->MoveResize(UiRect{x, y, x + rect.Width(), y + rect.Height()});
  if (x != rect.left || y != rect.top) window.OnViewMoved(x, y);
  return FALSE;
}

gboolean GtkWmEvents::OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  const GdkWindowState state = e->new_window_state;
  static_cast<GtkWmEvents*>(data)->view_.window().OnViewStateChanged((state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                                                     (state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

}  // namespace ui
