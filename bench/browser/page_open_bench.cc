// Time from a user's click to the page painted on the screen, in the installed client and in
// a bare WebKitGTK program (bare_webkit_tabs) doing the same, against the whole stand-in
// service on a private X server with openbox:
//   sign-in: the login button -> the main window showing the home page;
//   new tab: the help button -> a new tab showing its page (HelpUri points at a page of a
//            colour of its own).
// In both programs the engine's library is loaded and no web process runs before the
// sign-in click. Rounds are interleaved, the order alternating; the first one only warms
// the caches and finds where the windows stand. "Painted" is read from the screen's pixels.
//
//   page_open_bench [rounds]     (default 7)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_process.h"
#include "client/standin_demo.h"
#include "common/spread.h"
#include "support/private_display.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace client_test;

constexpr int kDefaultRounds = 7;
constexpr double kGoal = 1.3;
constexpr auto kTimeout = 30s;
constexpr int kTabPage = 7;  // "/tabpage?n=7": its own colour fills the page

struct Point {
  int x = 0, y = 0;
};


class PixelWatch {
 public:
  PixelWatch() : display_(XOpenDisplay(nullptr)) {}
  ~PixelWatch() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  void Click(Point p) {
    XTestFakeMotionEvent(display_, -1, p.x, p.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }

  // The home page's heading: mostly white with dark text, in the box from `origin`.
  bool ShowsHeading(Point origin) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), origin.x + 20, origin.y + 20, 220, 80,
                              AllPlanes, ZPixmap);
    if (!image) return false;
    int white = 0, dark = 0, all = 0;
    for (int y = 0; y < image->height; y += 2) {
      for (int x = 0; x < image->width; x += 2) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
                  b = static_cast<int>(pixel & 0xff);
        ++all;
        if (r > 235 && g > 235 && b > 235) ++white;
        if (r < 120 && g < 120 && b < 120) ++dark;
      }
    }
    XDestroyImage(image);
    return white * 10 >= all * 7 && dark * 100 >= all * 2;
  }

  // The tab page's own colour at a spot away from its text.
  bool ShowsTabPage(Point origin) {
    const client_test::PageColour colour = client_test::StandinTabPageColour(kTabPage);
    const int r = colour.r, g = colour.g, b = colour.b;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), origin.x + 600, origin.y + 500, 1, 1, AllPlanes,
                              ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::abs(static_cast<int>((pixel >> 16) & 0xff) - r) <= 6 &&
           std::abs(static_cast<int>((pixel >> 8) & 0xff) - g) <= 6 && std::abs(static_cast<int>(pixel & 0xff) - b) <= 6;
  }

  // Milliseconds from the click to `shown`, or nullopt.
  std::optional<double> TimeClick(Point at, const std::function<bool()>& shown) {
    const auto start = Clock::now();
    Click(at);
    while (Clock::now() - start < kTimeout) {
      if (shown()) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

 private:
  Display* display_;
};

// A window's client area on the screen.
std::optional<Point> WindowOrigin(const std::string& window) {
  const std::string shell = RunCommand("xdotool getwindowgeometry --shell " + window);
  const size_t x = shell.find("X="), y = shell.find("Y=");
  if (window.empty() || x == std::string::npos || y == std::string::npos) return std::nullopt;
  return Point{std::atoi(shell.c_str() + x + 2), std::atoi(shell.c_str() + y + 2)};
}

std::string Setting(const Installation& installation, const std::string& key) {
  std::ifstream in(installation.File("config.ini"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

struct Times {
  std::optional<double> sign_in, new_tab;
};

// Where the content of the main windows starts, found in the warm-up round.
struct Places {
  std::optional<Point> client_page, bare_page;
};

constexpr Point kClientLoginButton{200, 340};
constexpr Point kClientHelpButton{933, 23};  // "帮助" in the caption of the 1200 px wide window
constexpr Point kClientPageOffset{1, 79};    // below the caption and the navigation bar
constexpr Point kBareSignInButton{200, 260};
constexpr Point kBareHelpButton{50, 40};
constexpr Point kBarePageOffset{0, 79};

Point Plus(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

Times RunClient(PixelWatch& screen, const Installation& installation, Places* places) {
  Times times;
  ClientProcess client(installation, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kTimeout);
  const std::optional<Point> login_at = WindowOrigin(login);
  if (!login_at) {
    std::fprintf(stderr, "the client's login window did not appear\n");
    return times;
  }
  auto type_account = [&] {
    Xdotool("windowfocus --sync " + login);
    for (int y : {193, 247}) {
      ClickAt(login, 200, y);
      Xdotool("key --clearmodifiers ctrl+a BackSpace");
      Xdotool(std::string("type --delay 10 ") + (y == 193 ? "13800000001" : "kelvora123"));
    }
  };
  type_account();
  if (!places->client_page) {
    // On a loaded machine a window just shown may miss the first keys: the warm-up tries again.
    std::string main;
    for (int attempt = 0; attempt < 3 && main.empty(); ++attempt) {
      if (attempt > 0) type_account();
      ClickAt(login, kClientLoginButton.x, kClientLoginButton.y);
      main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", 30s);
    }
    const std::optional<Point> origin = WindowOrigin(main);
    if (!origin) {
      std::fprintf(stderr, "the client's main window did not appear; its log is in %slogs\n", installation.dir().c_str());
      return times;
    }
    places->client_page = Plus(*origin, kClientPageOffset);
    // Warm-up: the same steps, untimed, and a picture of where things are.
    screen.TimeClick(Plus(*origin, kClientHelpButton), [&] { return screen.ShowsTabPage(*places->client_page); });
    ScreenshotWindow("root", "page_open_bench_client.png");
    return times;
  }
  const Point page = *places->client_page;
  times.sign_in = screen.TimeClick(Plus(*login_at, kClientLoginButton), [&] { return screen.ShowsHeading(page); });
  if (!times.sign_in) return times;
  std::this_thread::sleep_for(1s);  // the user reads the page a moment
  const Point window{page.x - kClientPageOffset.x, page.y - kClientPageOffset.y};
  times.new_tab = screen.TimeClick(Plus(window, kClientHelpButton), [&] { return screen.ShowsTabPage(page); });
  return times;
}

Times RunBare(PixelWatch& screen, const std::string& home, const std::string& tab, const std::string& ca_file,
              Places* places) {
  Times times;
  std::string program = KELVORA_BENCH_DIR "/bare_webkit_tabs";
  std::vector<std::string> words{program, home, tab, ca_file};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return times;

  const std::string login = WaitForVisibleWindow(pid, "bare sign-in", kTimeout, true);
  const std::optional<Point> login_at = WindowOrigin(login);
  if (login_at && !places->bare_page) {
    ClickAt(login, kBareSignInButton.x, kBareSignInButton.y);
    const std::string main = WaitForVisibleWindow(pid, "bare main window", kTimeout, true);
    if (const auto origin = WindowOrigin(main)) {
      places->bare_page = Plus(*origin, kBarePageOffset);
      screen.TimeClick(Plus(*origin, kBareHelpButton), [&] { return screen.ShowsTabPage(*places->bare_page); });
      ScreenshotWindow("root", "page_open_bench_bare.png");
    }
  } else if (login_at) {
    const Point page = *places->bare_page;
    times.sign_in = screen.TimeClick(Plus(*login_at, kBareSignInButton), [&] { return screen.ShowsHeading(page); });
    if (times.sign_in) {
      std::this_thread::sleep_for(1s);
      const Point window{page.x - kBarePageOffset.x, page.y - kBarePageOffset.y};
      times.new_tab = screen.TimeClick(Plus(window, kBareHelpButton), [&] { return screen.ShowsTabPage(page); });
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return times;
}

void PrintRow(const char* name, const std::vector<double>& values, const char* unit) {
  const bench::Spread s = bench::SpreadOf(values);
  std::printf("  %-34s median %8.1f %s   range %8.1f .. %8.1f\n", name, s.median, unit, s.low, s.high);
}

void PrintRatio(const char* what, const std::vector<double>& client, const std::vector<double>& bare) {
  const double ratio = bench::SpreadOf(client).median / bench::SpreadOf(bare).median;
  std::printf("%s: ratio of medians client / bare %.2f (goal <= %.1f: %s)\n", what, ratio, kGoal,
              ratio <= kGoal ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: page_open_bench [rounds]\n");
    return 2;
  }
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  test_support::PrivateDisplay desktop(true);
  if (!desktop.ok()) {
    std::fprintf(stderr, "page_open_bench: Xvfb or openbox did not start\n");
    return 1;
  }
  Installation installation;
  DemoService service(installation, installation.File("standin.log"));
  if (!service.ready()) {
    std::fprintf(stderr, "page_open_bench: the stand-in service did not start\n");
    return 1;
  }
  const std::string tab_path = "/tabpage?n=" + std::to_string(kTabPage);
  installation.AddServerSetting("HelpUri", tab_path);
  const std::string home = "https://" + Setting(installation, "BaseDomain");
  const std::string ca_file = Setting(installation, "CaFile");
  PixelWatch screen;
  if (!screen.ok()) return 1;

  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("click -> page painted on the screen, client %s/kelvora against bare_webkit_tabs\n", KELVORA_DIST_DIR);
  std::printf("  sign-in: login button -> main window with %s painted\n", home.c_str());
  std::printf("  new tab: help button -> new tab with %s%s painted\n", home.c_str(), tab_path.c_str());
  std::printf("  engine library loaded in both, no web process before the sign-in click\n");
  std::printf("  rounds %d measured + 1 warm-up, interleaved, order alternating; load average before %.2f\n", rounds,
              load[0]);
  std::fflush(stdout);

  Places places;
  std::vector<double> client_sign_in, bare_sign_in, client_tab, bare_tab;
  for (int round = 0; round <= rounds; ++round) {
    Times client, bare;
    if (round % 2 == 0) {
      client = RunClient(screen, installation, &places);
      bare = RunBare(screen, home, home + tab_path, ca_file, &places);
    } else {
      bare = RunBare(screen, home, home + tab_path, ca_file, &places);
      client = RunClient(screen, installation, &places);
    }
    if (round == 0) {
      if (!places.client_page || !places.bare_page) {
        std::fprintf(stderr, "warm-up: a main window did not appear\n");
        return 1;
      }
      continue;
    }
    if (!client.sign_in || !client.new_tab || !bare.sign_in || !bare.new_tab) {
      // On a loaded machine a window now and then misses typed keys: the round is left out.
      std::printf("  round %d left out, not painted within %lld s:%s%s%s%s\n", round,
                  static_cast<long long>(kTimeout.count()), client.sign_in ? "" : " client sign-in",
                  client.new_tab ? "" : " client new tab", bare.sign_in ? "" : " bare sign-in",
                  bare.new_tab ? "" : " bare new tab");
      continue;
    }
    client_sign_in.push_back(*client.sign_in);
    bare_sign_in.push_back(*bare.sign_in);
    client_tab.push_back(*client.new_tab);
    bare_tab.push_back(*bare.new_tab);
    std::printf("  round %d: sign-in %.0f / %.0f ms, new tab %.0f / %.0f ms (client / bare)\n", round,
                *client.sign_in, *bare.sign_in, *client.new_tab, *bare.new_tab);
    std::fflush(stdout);
  }
  if (client_sign_in.empty()) {
    std::fprintf(stderr, "page_open_bench: no round was measured\n");
    return 1;
  }
  getloadavg(load, 1);
  std::printf("results over %zu rounds (load average after %.2f):\n", client_sign_in.size(), load[0]);
  PrintRow("sign-in, client", client_sign_in, "ms");
  PrintRow("sign-in, bare WebKitGTK", bare_sign_in, "ms");
  PrintRow("new tab, client", client_tab, "ms");
  PrintRow("new tab, bare WebKitGTK", bare_tab, "ms");
  PrintRatio("sign-in", client_sign_in, bare_sign_in);
  PrintRatio("new tab", client_tab, bare_tab);
  return 0;
}
