#include "support/private_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>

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
    // No reset when its last client goes, as a desktop's server never does while its session
    // runs: a client that starts another program in its place (exec) would otherwise meet a
    // server resetting itself, which drops the new connection.
    ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", displayfd.c_str(), "-screen", "0", "1400x900x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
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

namespace {

// The bits of a channel in a pixel value: shifted down, then scaled to 8 bits.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) mask >>= 1, ++shift;
  int bits = 0;
  for (unsigned long m = mask; m & 1; m >>= 1) ++bits;
  const unsigned long value = (pixel >> shift) & mask;
  return bits >= 8 ? static_cast<int>(value >> (bits - 8)) : static_cast<int>(value * 255 / mask);
}

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

}  // namespace

std::vector<ScreenColour> ReadScreen(int x, int y, int width, int height) {
  std::vector<ScreenColour> colours;
  Connection c;
  if (!c.get() || width <= 0 || height <= 0) return colours;
  Display* display = c.get();
  const int screen = DefaultScreen(display);
  if (x < 0 || y < 0 || x + width > DisplayWidth(display, screen) || y + height > DisplayHeight(display, screen)) {
    return colours;
  }
  ImagePtr image(XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap));
  if (!image) return colours;
  const Visual* visual = DefaultVisual(display, screen);
  colours.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image.get(), column, row);
      colours.push_back({Channel(pixel, visual->red_mask), Channel(pixel, visual->green_mask),
                         Channel(pixel, visual->blue_mask)});
    }
  }
  return colours;
}

std::vector<ScreenColour> ReadWindow(unsigned long window, int x, int y, int width, int height) {
  int left = 0, top = 0;
  {
    Connection c;
    Window child;
    if (!c.get() || !XTranslateCoordinates(c.get(), window, DefaultRootWindow(c.get()), 0, 0, &left, &top, &child)) {
      return {};
    }
  }
  return ReadScreen(left + x, top + y, width, height);
}

bool ShowsContent(const std::string& window, int colours) {
  // Read in this process rather than by a screenshot program: polled while a window comes
  // up, two programs a look cost seconds each on a machine whose every core is busy.
  Connection c;
  if (!c.get()) return false;
  Display* display = c.get();
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Window id = window == "root" ? root : static_cast<Window>(std::strtoul(window.c_str(), nullptr, 0));
  XWindowAttributes attributes;
  if (id == 0 || !XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable) return false;
  // The part of the window on the screen (the server refuses to read beyond it).
  int left = 0, top = 0;
  Window child;
  if (!XTranslateCoordinates(display, id, root, 0, 0, &left, &top, &child)) return false;
  const int x0 = std::max(0, -left), y0 = std::max(0, -top);
  const int x1 = std::min(attributes.width, DisplayWidth(display, screen) - left);
  const int y1 = std::min(attributes.height, DisplayHeight(display, screen) - top);
  if (x1 <= x0 || y1 <= y0) return false;
  ImagePtr image(XGetImage(display, id, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                           AllPlanes, ZPixmap));
  if (!image) return false;
  std::unordered_set<unsigned long> seen;
  for (int row = 0; row < y1 - y0; ++row) {
    for (int column = 0; column < x1 - x0; ++column) {
      seen.insert(XGetPixel(image.get(), column, row));
      if (static_cast<int>(seen.size()) >= colours) return true;
    }
  }
  return false;
}

bool WaitUntilDrawn(const std::string& window, int colours, std::chrono::milliseconds deadline) {
  return Eventually([&] { return ShowsContent(window, colours); }, deadline, std::chrono::milliseconds(100));
}

}  // namespace test_support
