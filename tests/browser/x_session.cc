#include "browser/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace browser_test {

XSession::XSession() {
  if (!display_.ok()) return;
  wm_pid_ = ::fork();
  if (wm_pid_ == 0) {
    // A test that is killed takes its window manager along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The window manager takes the screen before the first window appears.
  Display* x = XOpenDisplay(display_.name().c_str());
  if (!x) return;
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  for (int i = 0; i < 200; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &remaining, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    if (found) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  XCloseDisplay(x);
}

XSession::~XSession() {
  if (wm_pid_ > 0) {
    ::kill(wm_pid_, SIGTERM);
    ::waitpid(wm_pid_, nullptr, 0);
  }
}

bool Xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string XidOf(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  return window ? std::to_string(gdk_x11_window_get_xid(window)) : std::string();
}

std::string Screenshot(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(KELVORA_BINARY_DIR) / "screens";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  if (std::system(("import -window root " + path + " >/dev/null 2>&1").c_str()) != 0) return std::string();
  return path;
}

}  // namespace browser_test
