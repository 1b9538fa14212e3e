/*
 * Connects to the default X display and reads the root window's _NET_CLIENT_LIST_STACKING
 * property; the list is empty when there is no display or no such property.
 */
#include "x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace novasel_test {

std::vector<unsigned long> ManagedWindows() {
  std::vector<unsigned long> windows;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom list = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  // The length of 1024 is counted in 32-bit units. For format-32 data, Xlib hands back an array of
  // longs, hence the unsigned long view; count is the number of items.
  if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return windows;
}

}  // namespace novasel_test
