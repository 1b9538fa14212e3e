#include "support/private_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {
namespace {

int IgnoreError(Display*, XErrorEvent*) { return 0; }

// One short-lived connection per question: the test's own GTK connection (if any) is
// left alone, and a display that went away answers nothing instead of aborting. A window
// may vanish between listing it and reading its properties: Xlib's default handler would
// end the test process on that BadWindow, so errors are ignored while the connection
// lives (the previous handler, GDK's where GTK runs, is put back afterwards).
class Connection {
 public:
  Connection() : previous_handler_(XSetErrorHandler(IgnoreError)), display_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(previous_handler_);
  }
  Display* get() const { return display_; }

  bool HasProperty(Window window, const char* property) const {
    if (!display_) return false;
    Atom type = None;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1, False,
                                         AnyPropertyType, &type, &format, &count, &after, &data) == Success;
    if (data) XFree(data);
    return read && type != None;
  }

  std::vector<unsigned long> WindowList(Window window, const char* property) const {
    std::vector<unsigned long> out;
    if (!display_) return out;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 65536, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      if (format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + count);
      }
      XFree(data);
    }
    return out;
  }

 private:
  XErrorHandler previous_handler_;
  Display* display_;
};

// openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its start-up is over, and a
// window mapped meanwhile may never be managed; the work area is set at the end of it.
bool WindowManagerRunning() {
  Connection x;
  if (!x.get()) return false;
  const Window root = DefaultRootWindow(x.get());
  return !x.WindowList(root, "_NET_SUPPORTING_WM_CHECK").empty() && x.HasProperty(root, "_NET_WORKAREA");
}

}  // namespace

bool PrivateDisplay::StartWindowManager() {
  wm_pid_ = ::fork();
  if (wm_pid_ == 0) {
    // A test that is killed takes its window manager along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStateDeadline;
  while (!WindowManagerRunning()) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(wm_pid_, nullptr, WNOHANG) == wm_pid_) {
      if (::waitpid(wm_pid_, nullptr, WNOHANG) == 0) {
        ::kill(wm_pid_, SIGTERM);
        ::waitpid(wm_pid_, nullptr, 0);
      }
      wm_pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool PrivateDisplay::StartServer() {
  // Xvfb takes no lock file when it writes its number to a descriptor (-displayfd), and
  // looks at nobody else's: left to choose, it would take the number of a server another
  // program is starting (which then fails), and a server started later by the lock files'
  // rule (xvfb-run -a) would be given ours. The number is chosen here, under a lock file.
  DisplayLock lock = DisplayLock::Take();
  if (!lock.ok()) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const std::string display = ":" + std::to_string(lock.number());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // A test that is killed takes its X server along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string displayfd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", displayfd.c_str(), "-screen", "0", "1400x900x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return false;
  }
  // Xvfb writes its display number once it accepts clients, which takes a while on a busy
  // machine; it ends instead when a server without a lock file listens on the number.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  while (::poll(&ready, 1, static_cast<int>(kStateDeadline.count())) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    StopServer();
    return false;
  }
  name_ = display;
  lock_ = std::move(lock);
  ::setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

void PrivateDisplay::StopServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  name_.clear();
  lock_ = DisplayLock();
}

PrivateDisplay::PrivateDisplay(bool with_window_manager) : wants_wm_(with_window_manager) {
  if (const char* old = ::getenv("DISPLAY")) previous_ = old, had_previous_ = true;
  // On a loaded machine a fresh server now and then turns openbox away: openbox gets one
  // more try, and then a new server does. A number served already costs a try too.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!StartServer()) continue;
    if (!with_window_manager || StartWindowManager() || StartWindowManager()) return;
    StopServer();
  }
}

PrivateDisplay::~PrivateDisplay() {
  if (had_previous_) {
    ::setenv("DISPLAY", previous_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  if (wm_pid_ > 0) {
    ::kill(wm_pid_, SIGTERM);
    ::waitpid(wm_pid_, nullptr, 0);
  }
  StopServer();
}

std::vector<unsigned long> PrivateDisplay::Stacking() const {
  Connection x;
  return x.get() ? x.WindowList(DefaultRootWindow(x.get()), "_NET_CLIENT_LIST_STACKING") : std::vector<unsigned long>{};
}

unsigned long PrivateDisplay::ActiveWindow() const {
  Connection x;
  if (!x.get()) return 0;
  const auto list = x.WindowList(DefaultRootWindow(x.get()), "_NET_ACTIVE_WINDOW");
  return list.empty() ? 0 : list.front();
}

std::string PrivateDisplay::Title(unsigned long window) const {
  Connection x;
  if (!x.get()) return {};
  std::string title;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.get(), window, XInternAtom(x.get(), "_NET_WM_NAME", False), 0, 65536, False,
                         XInternAtom(x.get(), "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(x.get(), window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

std::vector<unsigned long> PrivateDisplay::FindByTitle(const std::string& title) const {
  std::vector<unsigned long> out;
  for (unsigned long w : Stacking()) {
    if (Title(w) == title) out.push_back(w);
  }
  return out;
}

bool PrivateDisplay::IsAbove(unsigned long upper, unsigned long lower) const {
  const auto order = Stacking();
  int upper_at = -1, lower_at = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == upper) upper_at = static_cast<int>(i);
    if (order[i] == lower) lower_at = static_cast<int>(i);
  }
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

PrivateDisplay::Geometry PrivateDisplay::GetGeometry(unsigned long window) const {
  Geometry g;
  Connection x;
  if (!x.get()) return g;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x.get(), window, &attributes)) return g;
  Window child;
  XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &g.x, &g.y, &child);
  g.width = attributes.width;
  g.height = attributes.height;
  return g;
}

bool PrivateDisplay::SetMaximized(unsigned long window, bool maximized) const {
  Connection x;
  if (!x.get()) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x.get(), "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximized ? 1 : 0;  // add / remove
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(x.get(), "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] = static_cast<long>(XInternAtom(x.get(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1;  // a normal application
  const bool sent = XSendEvent(x.get(), DefaultRootWindow(x.get()), False,
                               SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
  XFlush(x.get());
  return sent;
}

bool PrivateDisplay::Screenshot(const std::string& png_path) const {
  return std::system(("import -window root '" + png_path + "' 2>/dev/null").c_str()) == 0;
}

bool RunXdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

bool ShowsContent(const std::string& window, int colours) {
  const std::string picture =
      std::filesystem::temp_directory_path().string() + "/kelvora-drawn-" + std::to_string(::getpid()) + "-" + window + ".png";
  // import holds the X server while it works and hangs if the window goes away: the time
  // limit ends it.
  int found = 0;
  if (std::system(("timeout -s KILL 20 import -window " + window + " '" + picture + "' 2>/dev/null").c_str()) == 0) {
    std::unique_ptr<FILE, int (*)(FILE*)> identify(
        ::popen(("identify -format %k '" + picture + "' 2>/dev/null").c_str(), "r"), ::pclose);
    if (identify && std::fscanf(identify.get(), "%d", &found) != 1) found = 0;
  }
  std::error_code ignored;
  std::filesystem::remove(picture, ignored);
  return found >= colours;
}

bool WaitUntilDrawn(const std::string& window, int colours, std::chrono::milliseconds deadline) {
  return Eventually([&] { return ShowsContent(window, colours); }, deadline, std::chrono::milliseconds(100));
}

}  // namespace test_support
