// Start-up time of the client: from starting the process to its login window being
// mapped on the X server, against a bare GTK window program started the same way.
// Needs a display (run it under xvfb-run). Each client run uses a fresh copy of the
// installation folder, so no pid file of an earlier run is found.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr auto kTimeout = std::chrono::seconds(20);

std::optional<long> WindowPid(Display* display, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success || !data) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

void RequestClose(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Milliseconds from spawning `program` (current folder `dir`) to a top-level window of
// that process being mapped; the program is then closed and reaped.
std::optional<double> TimeToWindow(Display* display, const std::string& program, const std::string& dir) {
  const ::Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drop older events

  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;

  std::optional<double> elapsed;
  ::Window mapped = 0;
  while (!elapsed && Clock::now() - start < kTimeout) {
    if (!XPending(display)) {
      usleep(200);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    if (WindowPid(display, event.xmap.window) == pid) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      mapped = event.xmap.window;
    }
  }
  if (mapped) RequestClose(display, mapped);
  XSelectInput(display, root, NoEventMask);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return elapsed;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kelvora_bench needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  setenv("GDK_BACKEND", "x11", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  setenv("GSETTINGS_BACKEND", "memory", 0);

  const std::string bare = (fs::path(KELVORA_BENCH_DIR) / "bare_gtk_window").string();
  std::vector<double> client_ms, bare_ms;
  for (int run = 0; run < kRuns; ++run) {
    char base[] = "/tmp/kelvora-bench-XXXXXX";
    if (!mkdtemp(base)) return 1;
    fs::copy(KELVORA_DIST_DIR, base, fs::copy_options::recursive);
    fs::remove(fs::path(base) / "kelvora.pid");
    const auto client = TimeToWindow(display, std::string(base) + "/kelvora", base);
    const auto yardstick = TimeToWindow(display, bare, base);
    fs::remove_all(base);
    if (!client || !yardstick) {
      std::fprintf(stderr, "run %d: a window did not appear\n", run);
      return 1;
    }
    client_ms.push_back(*client);
    bare_ms.push_back(*yardstick);
  }
  const double client = Median(client_ms), yardstick = Median(bare_ms);
  std::printf("start to window mapped, median of %d runs:\n", kRuns);
  std::printf("  kelvora login window   %8.1f ms\n", client);
  std::printf("  bare GTK window        %8.1f ms\n", yardstick);
  std::printf("  ratio kelvora / bare   %8.2f\n", client / yardstick);
  XCloseDisplay(display);
  return 0;
}
