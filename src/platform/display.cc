#include "platform/display.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/session_bus.h"

namespace platform {

bool OpenDisplay() {
  ::setenv("GDK_BACKEND", "x11", 0);
  // GTK's settings and accessibility look for the session bus from here on.
  SettleSessionBus();
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace platform
