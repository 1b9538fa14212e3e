// Start-up time of the client: from starting the process to its login window being
// mapped on the X server, against a bare GTK 3 window program started the same way.
// Rounds are interleaved (each round runs both programs, the order alternating) so that
// a change in the machine's load touches both; the first round only warms the caches.
// Needs an X display without a window manager (run it under xvfb-run). Each client run
// uses a fresh copy of the installation folder, so no pid file of an earlier run is
// found.
//
//   kelvora_bench [rounds]     (default 21)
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
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Passed to posix_spawn so children inherit this process's environment, including the variables
// main sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measured rounds; one warm-up round is run on top of these.
constexpr int kDefaultRounds = 21;
constexpr auto kTimeout = std::chrono::seconds(20);
// The client's median may be at most 1.5 times the bare program's median.
constexpr double kGoal = 1.5;

// Returns the pid stored in the window's _NET_WM_PID property, or nullopt when it is missing or
// not one 32-bit cardinal; Xlib hands 32-bit data back as an array of long, hence the cast.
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

// True when either the instance name or the class name of WM_CLASS equals `wanted`; both strings
// Xlib allocated are freed.
bool HasClass(Display* display, ::Window window, const char* wanted) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool match = (hint.res_name && std::strcmp(hint.res_name, wanted) == 0) ||
                     (hint.res_class && std::strcmp(hint.res_class, wanted) == 0);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Sends WM_DELETE_WINDOW inside a WM_PROTOCOLS client message, the request a window manager sends
// on close; with no window manager running, it goes straight to the window.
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
// that process being mapped (of class `window_class` when one is given); the program is
// then closed and reaped.
std::optional<double> TimeToWindow(Display* display, const std::string& program, const std::string& dir,
                                   const char* window_class) {
  const ::Window root = DefaultRootWindow(display);
  // SubstructureNotify on the root delivers a MapNotify whenever a top-level window is mapped.
  XSelectInput(display, root, SubstructureNotifyMask);
  // Passing True discards events still queued from an earlier run.
  XSync(display, True);  // drop older events

  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in `dir`, so the client runs from its own copy of the folder.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Taken just before the spawn, so process creation counts towards the time.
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
    const ::Window window = event.xmap.window;
    // Map events from other processes, or of other classes, are skipped; a nullopt pid never
    // equals `pid`.
    if (WindowPid(display, window) == pid && (!window_class || HasClass(display, window, window_class))) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      mapped = window;
    }
  }
  // Only a window that was found is closed; otherwise the wait below ends in SIGKILL.
  if (mapped) RequestClose(display, mapped);
  XSelectInput(display, root, NoEventMask);
  // Waits up to 1000 × 10 ms = 10 seconds for the program to exit.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return elapsed;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return elapsed;
}

// Linear interpolation between sorted values; needs at least one value. Example: {1,2,3,4} with q
// 0.5 gives position 1.5, so 2 + (3 − 2) × 0.5 = 2.5.
double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<size_t>(position);
  const size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

void PrintRow(const char* name, const std::vector<double>& values, const char* unit) {
  std::printf("  %-22s median %8.2f %s   p25 %8.2f  p75 %8.2f   min %8.2f  max %8.2f\n", name,
              Quantile(values, 0.5), unit, Quantile(values, 0.25), Quantile(values, 0.75), Quantile(values, 0),
              Quantile(values, 1));
}

// -1 when getloadavg fails.
double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: kelvora_bench [rounds]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kelvora_bench needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  // Overwrite flag 0 keeps values already set by the user; the spawned programs inherit these.
  setenv("GDK_BACKEND", "x11", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  setenv("GSETTINGS_BACKEND", "memory", 0);

  const std::string bare = (fs::path(KELVORA_BENCH_DIR) / "bare_gtk_window").string();
  std::printf("start-up: process start -> top-level window mapped (MapNotify on the root window)\n");
  std::printf("  kelvora        %s/kelvora (a fresh copy of the folder per run), its LoginForm window\n",
              KELVORA_DIST_DIR);
  std::printf("  bare program   %s (GTK 3 window, title, label, 2 entries, check box, button)\n", bare.c_str());
  std::printf("  rounds         %d measured + 1 warm-up, interleaved, order alternating per round\n", rounds);
  std::printf("  display        %s, GDK_BACKEND=%s, load average before %.2f\n", DisplayString(display),
              std::getenv("GDK_BACKEND"), LoadAverage());
  std::fflush(stdout);

  std::vector<double> client_ms, bare_ms, ratios;
  for (int round = 0; round <= rounds; ++round) {
    // mkdtemp replaces the X's in place, giving each round its own folder.
    char base[] = "/tmp/kelvora-bench-XXXXXX";
    if (!mkdtemp(base)) return 1;
    fs::copy(KELVORA_DIST_DIR, base, fs::copy_options::recursive);
    // Removes a pid file the dist folder might hold, so the client finds none from an earlier run.
    fs::remove(fs::path(base) / "kelvora.pid");
    std::optional<double> client, yardstick;
    // Even rounds start the client first, odd rounds the bare program.
    if (round % 2 == 0) {
      client = TimeToWindow(display, std::string(base) + "/kelvora", base, "LoginForm");
      // No class is given, so the bare program's first mapped window counts.
      yardstick = TimeToWindow(display, bare, base, nullptr);
    } else {
      yardstick = TimeToWindow(display, bare, base, nullptr);
      client = TimeToWindow(display, std::string(base) + "/kelvora", base, "LoginForm");
    }
    fs::remove_all(base);
    // A missing window in any round, warm-up included, ends the whole bench.
    if (!client || !yardstick) {
      std::fprintf(stderr, "round %d: a window did not appear\n", round);
      return 1;
    }
    if (round == 0) continue;  // warm-up
    client_ms.push_back(*client);
    bare_ms.push_back(*yardstick);
    ratios.push_back(*client / *yardstick);
  }

  std::printf("results over %d rounds (load average after %.2f):\n", rounds, LoadAverage());
  PrintRow("kelvora login window", client_ms, "ms");
  PrintRow("bare GTK window", bare_ms, "ms");
  PrintRow("ratio in each round", ratios, "x ");
  // The ratio of medians judged against kGoal, which can differ from the median of the per-round
  // ratios printed above.
  const double ratio = Quantile(client_ms, 0.5) / Quantile(bare_ms, 0.5);
  std::printf("ratio of medians kelvora / bare: %.2f (goal <= %.1f: %s)\n", ratio, kGoal,
              ratio <= kGoal ? "met" : "not met");
  XCloseDisplay(display);
  return 0;
}
