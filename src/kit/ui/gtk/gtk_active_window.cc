#include "kit/ui/gtk/gtk_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ui {
namespace {

// The items of a property of 32-bit items (Xlib hands them over as longs); empty when the
// window has none of that type.
std::vector<unsigned long> Property32(Display* x, ::Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, name, 0, 64, False, type, &actual, &format, &count, &after, &data) != Success) {
    return {};
  }
  const std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
  if (actual != type || format != 32 || !data) return {};
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  return std::vector<unsigned long>(items, items + count);
}

bool IsOwnWindow(::Window window) {
  GList* toplevels = gtk_window_list_toplevels();
  bool own = false;
  for (GList* item = toplevels; item && !own; item = item->next) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(item->data));
    own = gdk_window && GDK_IS_X11_WINDOW(gdk_window) && GDK_WINDOW_XID(gdk_window) == window;
  }
  g_list_free(toplevels);
  return own;
}

}  // namespace

bool KeyboardHeldAboveByAnotherProgram(GtkWidget* any_widget) {
  GdkDisplay* display = gtk_widget_get_display(any_widget);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  auto atom = [display](const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); };
  // The window may go while it is asked about: an error then means "no".
  gdk_x11_display_error_trap_push(display);
  bool above = false;
  const auto active = Property32(x, DefaultRootWindow(x), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  if (!active.empty() && active.front() != None && !IsOwnWindow(active.front())) {
    const auto state = Property32(x, active.front(), atom("_NET_WM_STATE"), XA_ATOM);
    above = std::find(state.begin(), state.end(), atom("_NET_WM_STATE_ABOVE")) != state.end();
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return above;
}

}  // namespace ui
