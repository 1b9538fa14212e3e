#include "platform/display.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace platform {

bool OpenDisplay() {
  ::setenv("GDK_BACKEND", "x11", 0);
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace platform
