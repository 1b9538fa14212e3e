/*
 * Runs xdotool and the screenshot command through the shell with their output discarded, and maps
 * a GTK widget to the X window id of its top-level window.
 */
#include "browser/x_session.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

namespace browser_test {

bool Xdotool(const std::string& arguments) {
  // Success means exit status zero; the arguments reach the shell as written.
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string XidOf(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  // An unrealized top-level has no GdkWindow, giving an empty id.
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  return window ? std::to_string(gdk_x11_window_get_xid(window)) : std::string();
}

std::string Screenshot(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(KELVORA_BINARY_DIR) / "screens";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  // Captures the whole root window; a nonzero exit returns an empty path.
  if (std::system(("import -window root " + path + " >/dev/null 2>&1").c_str()) != 0) return std::string();
  return path;
}

}  // namespace browser_test
