// The real program under X with a window manager, against the whole stand-in service and a
// site that is not the service's (tools/standin/other_site.py on 127.0.0.2), opened from a
// link of the web application as a user opens it: a page of that site whose script never
// ends leaves the service's tabs working and takes its process along when its tab closes; a
// page of it that asks for thirty windows without a click gets none, and one per click; a
// page of it that takes more memory than the setting allows ends and its tab says so, also
// one that the back button (←) brings back from the engine's cache, and so does one whose
// Blobs fill WebKit's network process, with no process of the client past the limit and a
// half; a frame of it in a page of the service that ← brings back gets no window either. A page
// of it that takes memory while the user leaves it is ended by the client's memory watch though
// no tab shows it any more, and one that leaves its Blobs in the engine's back/forward cache is
// ended for them before any of the service's tabs.
// What the user sees is read from the screen.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_process.h"
#include "client/main_window_skin.h"
#include "client/standin_demo.h"
#include "client/standin_desktop.h"
#include "client/standin_webapi.h"
#include "platform/ini_file.h"
#include "support/standin_process.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/web_processes.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
using namespace client_test::main_window_skin;
using test_support::Eventually;

// A page takes its hundreds of MiB within this, also on a machine whose every core is busy.
constexpr std::chrono::milliseconds kPageTakesTheLimit = std::chrono::minutes(5);
// The stand-in's "/open" page: its link (left 40, top 40, 480 x 80).
constexpr int kLinkX = 60, kLinkY = 60;  // away from its text
// The stand-in's "/frame" page: a point of its frame (left 20, top 60, 800 x 500) and of its
// link away (left 840, top 60, 200 x 80).
constexpr int kFrameX = 400, kFrameY = 300;
constexpr int kLeaveX = 860, kLeaveY = 75;  // away from its text
// The home page's first button ("showMsgBox"), below its heading and the user line.
constexpr int kShowMsgBoxX = 70, kShowMsgBoxY = 139;

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool Near(const Rgb& o, int by = 6) const {
    return std::abs(r - o.r) <= by && std::abs(g - o.g) <= by && std::abs(b - o.b) <= by;
  }
};

std::string Describe(const Rgb& c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

const Rgb kWhite{255, 255, 255};
const Rgb kLinkBlue{0x2f, 0x80, 0xed};       // "/open"'s link
const Rgb kLoopingPage{0xb5, 0x65, 0x1d};    // other_site.py "/looping"
const Rgb kPopupsPage{0x6a, 0x4c, 0x93};     // other_site.py "/popups"
const Rgb kNoticeBar{0xff, 0xf4, 0xe5};      // browser_box.xml "page_unresponsive"
const Rgb kProcessGonePage{0xf5, 0xf7, 0xfa};  // the engine's page for an ended process
const Rgb kHungryOnReturnPage{0x2e, 0x7d, 0x32};  // other_site.py "/hungry-on-return"
const Rgb kOpensOnShowPage{0x6a, 0x4c, 0x93};  // other_site.py "/opens-on-show"
const Rgb kCaptionBar{0xe9, 0xed, 0xf2};       // multi_browser.xml "caption_bar", where no header is
const Rgb kHungryOnLeavePage{0x8e, 0x3b, 0x46};  // other_site.py "/hungry-on-leave"
const Rgb kBlobsBuiltPage{0x1d, 0x6f, 0xa5};     // other_site.py "/blobs-then-leave", its Blobs built

Rgb PlainPage(int n) {
  const PageColour c = StandinTabPageColour(n);  // the same colours as the service's tab pages
  return {c.r, c.g, c.b};
}

// `text` as one value of an address's query.
std::string QueryValue(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      escaped += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return escaped;
}

// The most each WebKit process of the client (its web processes and its network process) held
// while this lived, read on a thread of its own every few milliseconds, in MiB.
class MemoryPeaks {
 public:
  explicit MemoryPeaks(pid_t client)
      : reader_([this, client] {
          std::vector<std::pair<pid_t, const char*>> processes;
          for (int round = 0; !stop_; ++round) {
            if (round % 40 == 0) {
              processes.clear();
              for (pid_t pid : test_support::WebProcessesUnder(client)) processes.emplace_back(pid, "web process");
              for (pid_t pid : test_support::NetworkProcessesUnder(client)) processes.emplace_back(pid, "network process");
            }
            for (const auto& [pid, kind] : processes) {
              const long long mib = test_support::AnonymousResidentMiB(pid);
              std::lock_guard<std::mutex> hold(lock_);
              Peak& peak = most_[pid];
              peak.kind = kind;
              peak.mib = std::max(peak.mib, mib);
            }
            std::this_thread::sleep_for(5ms);  // the pace of the readings, not a wait
          }
        }) {}
  ~MemoryPeaks() {
    stop_ = true;
    reader_.join();
  }

  struct Peak {
    const char* kind = "";
    long long mib = 0;
  };
  std::map<pid_t, Peak> Most() {
    std::lock_guard<std::mutex> hold(lock_);
    return most_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<pid_t, Peak> most_;
  std::thread reader_;  // last: it starts once the rest is made
};

// Header `index` (1 and up), every header at full width: its middle and its close button.
int HeaderX(int index) { return kStripLeft + kHomeOuter + (index - 1) * kTabOuter + 95; }
int CloseButtonX(int index) { return kStripLeft + kHomeOuter + (index - 1) * kTabOuter + 190 - 6 - 9; }

// What the page script of the service reported it heard back from the client.
Json::Value PageReports(const Installation& installation) {
  return test_support::StandinControl(installation.WebBaseUrl(), installation.Setting("CaFile"))["reports"];
}

class ProcessesOnTheRealProgram : public StandinDesktopTest {
 protected:
  void SetUp() override {
    StandinDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(other_.ready()) << "the other site did not start";
  }

  std::string OtherSite(const std::string& path) const { return other_.info()["base"].asString() + path; }
  // The help button opens the service's page with a link to `address` on the other site.
  bool HelpLinksTo(const std::string& address) { return installation_.AddServerSetting("HelpUri", "/open?to=" + address); }
  // The limit of a page's process the client reads from its settings at its start.
  bool SetMemoryLimit(long long mib) {
    return platform::WriteIniString(installation_.File("config.ini"), "Setting", "webProcessMemoryLimitMB",
                                    std::to_string(mib));
  }
  // How often the other site answered a GET of `path` (the request lines of its log).
  int OtherSiteRequests(const std::string& path, const std::string& log_name = kOtherSiteLog) const {
    return OtherSiteRequestsStarting(path + " HTTP/1.1\" 200", log_name);
  }
  // How often the other site was asked for a path (and query) that starts with `start`.
  int OtherSiteRequestsStarting(const std::string& start, const std::string& log_name = kOtherSiteLog) const {
    return Occurrences(test_support::ReadFile(installation_.File(log_name)), "\"GET " + start);
  }
  static int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  // The client's log files ("logs/" in its current folder, one per day) and the engine's.
  std::string ClientLog() const {
    return test_support::ReadFile(installation_.File("cef_temp/cef.log")) + installation_.Logs();
  }

  // The web process of the page the engine found not answering, as the engine names it
  // from the start time the process tells; 0 when the log names none.
  pid_t WebProcessOfStuckPage() const {
    const std::string log = ClientLog();
    const std::string browser = "web process of browser ";
    for (size_t at = log.rfind(browser); at != std::string::npos;
         at = at ? log.rfind(browser, at - 1) : std::string::npos) {
      const size_t id_at = at + browser.size();
      const size_t id_end = log.find_first_not_of("0123456789", id_at);
      const std::string stuck = " does not answer";
      if (id_end == id_at || id_end == std::string::npos || log.compare(id_end, stuck.size(), stuck) != 0 ||
          log.compare(id_end + stuck.size(), 1, ":") == 0) {
        continue;
      }
      const std::string named = "pages of browser " + log.substr(id_at, id_end - id_at) + " run in web process ";
      const size_t named_at = log.rfind(named, at);
      if (named_at == std::string::npos) return 0;
      return static_cast<pid_t>(std::atoi(log.c_str() + named_at + named.size()));
    }
    return 0;
  }

  // Signs in with the mouse and keyboard; true once the main window shows the home page.
  bool SignIn(ClientProcess& client) {
    const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
    if (login.empty() || !WaitUntilDrawn(login) || !Xdotool("windowactivate --sync " + login)) return false;
    Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001");
    Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123");
    ClickAt(login, 200, 340);
    main_ = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
    if (main_.empty() || !Xdotool("windowactivate --sync " + main_)) return false;
    const std::string shell = RunCommand("xdotool getwindowgeometry --shell " + main_);
    const size_t x = shell.find("X="), y = shell.find("Y=");
    if (x == std::string::npos || y == std::string::npos) return false;
    origin_x_ = std::atoi(shell.c_str() + x + 2);
    origin_y_ = std::atoi(shell.c_str() + y + 2);
    return WaitPage(600, 500, kWhite);
  }

  // Opens the other site's page from the link of the help tab; true once it shows `colour`.
  ::testing::AssertionResult OpenOtherSitePage(const Rgb& colour) {
    if (!Click(kHelpX, 20)) return ::testing::AssertionFailure() << "no click on 帮助";
    if (auto link = WaitPage(kLinkX, kLinkY, kLinkBlue); !link) {
      Screenshot("processes_no_link.png");
      return link << " (the help tab's link)";
    }
    if (!ClickPage(kLinkX, kLinkY)) return ::testing::AssertionFailure() << "no click on the link";
    auto page = WaitPage(600, 500, colour);
    if (!page) Screenshot("processes_no_other_site_page.png");
    return page;
  }

  bool Click(int x, int y) { return ClickAt(main_, x, y); }
  bool ClickPage(int x, int y) { return Click(1 + x, kContentTop + y); }

  // The screen's colours along a row of the window, from (x, y) on for `width` pixels.
  std::vector<Rgb> WindowRow(int x, int y, int width) {
    const std::string text = RunCommand("timeout -s KILL 20 import -window root -crop " + std::to_string(width) +
                                        "x1+" + std::to_string(origin_x_ + x) + "+" + std::to_string(origin_y_ + y) +
                                        " -depth 8 txt:- 2>/dev/null");
    // After its heading line, one line per pixel: "X,Y: (R,G,B)  #RRGGBB  ...".
    std::vector<Rgb> row;
    for (size_t hash = text.find("  #"); hash != std::string::npos && text.size() >= hash + 9;
         hash = text.find("  #", hash + 9)) {
      auto channel = [&](size_t at) { return static_cast<int>(std::strtol(text.substr(hash + at, 2).c_str(), nullptr, 16)); };
      row.push_back({channel(3), channel(5), channel(7)});
    }
    return row;
  }
  // The screen's colour at a point of the window.
  Rgb WindowPixel(int x, int y) {
    const std::vector<Rgb> pixel = WindowRow(x, y, 1);
    return pixel.size() == 1 ? pixel.front() : Rgb{};
  }
  // How many things the tab strip shows between the "Kelvora" label and 帮助: its headers, and
  // its scroll and list buttons once the headers do not fit.
  int ThingsInTabStrip() {
    const std::vector<Rgb> row = WindowRow(kStripLeft, kCaptionMiddle, kHelpX - 26 - kStripLeft);
    int things = 0;
    bool inside = false;
    for (const Rgb& colour : row) {
      // Closely: the edge of a glyph on a header may come near the bar's colour.
      const bool bar = colour.Near(kCaptionBar, 2);
      things += !bar && !inside;
      inside = !bar;
    }
    return row.empty() ? -1 : things;
  }

  // The screen's colour at a point of the content area (page coordinates).
  Rgb PagePixel(int x, int y) { return WindowPixel(1 + x, kContentTop + y); }

  ::testing::AssertionResult WaitPage(int x, int y, const Rgb& colour,
                                      std::chrono::milliseconds deadline = test_support::kStateDeadline) {
    if (Eventually([&] { return PagePixel(x, y).Near(colour); }, deadline, 100ms)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page shows " << Describe(PagePixel(x, y)) << " at " << x << "," << y
                                         << ", not " << Describe(colour);
  }

  // The page has painted text: dark pixels on white in the box (x, y, 300 x 60).
  bool ShowsText(int x, int y) {
    const std::string name = "processes_text_probe.png";
    RunCommand("timeout -s KILL 20 import -window root -crop 300x60+" + std::to_string(origin_x_ + 1 + x) + "+" +
               std::to_string(origin_y_ + kContentTop + y) + " " + ScreenPath(name) + " 2>/dev/null");
    // The share of dark pixels, 0..1.
    const double dark = std::atof(
        RunCommand("convert '" + ScreenPath(name) + "' -colorspace gray -threshold 50% -negate -format '%[fx:mean]' info:")
            .c_str());
    return dark > 0.02 && dark < 0.6;
  }

  void Screenshot(const std::string& name) { ScreenshotWindow("root", name); }

  // The width of the text painted in the box (x, y, width x height) of the page, in pixels; -1
  // when it cannot be read.
  int TextWidth(int x, int y, int width, int height) {
    const std::string name = "processes_text_width_probe.png";
    RunCommand("timeout -s KILL 20 import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
               "+" + std::to_string(origin_x_ + 1 + x) + "+" + std::to_string(origin_y_ + kContentTop + y) + " " +
               ScreenPath(name) + " 2>/dev/null");
    const std::string trimmed = RunCommand("convert '" + ScreenPath(name) +
                                           "' -colorspace gray -threshold 70% -trim -format '%w %h' info: 2>/dev/null");
    int trimmed_width = -1, trimmed_height = -1;
    return std::sscanf(trimmed.c_str(), "%d %d", &trimmed_width, &trimmed_height) == 2 && trimmed_height > 1
               ? trimmed_width
               : -1;
  }
  // The engine's page for an ended process says that it took too much memory: its first line
  // (below the heading of its card) is that long, the other endings' about half as long.
  bool SaysItTookTooMuchMemory() { return TextWidth(300, 195, 600, 28) > 280; }

  // The service's tabs work: a new tab of it (Ctrl+K) paints its page, and the home page's
  // native functions answer (a message box opens and the page hears back). Pictures are
  // named after `shots`.
  void ServiceWorksOn(ClientProcess& client, const std::string& shots) {
    ASSERT_TRUE(Xdotool("key --clearmodifiers ctrl+k"));
    EXPECT_TRUE(WaitPage(600, 500, kWhite));
    EXPECT_TRUE(Eventually([&] { return ShowsText(20, 20); }, test_support::kStateDeadline, 200ms))
        << "the new tab's page has no text";
    Screenshot(shots + "_new_service_tab.png");
    ASSERT_TRUE(Click(kHomeHeaderX, kCaptionMiddle));
    ASSERT_TRUE(WaitPage(600, 500, kWhite));
    ASSERT_TRUE(ClickPage(kShowMsgBoxX, kShowMsgBoxY));
    ASSERT_TRUE(Eventually([&] { return !FindVisibleWindows(client.pid(), "MsgBox").empty(); })) << client.Stderr();
    EXPECT_TRUE(Eventually([&] {
      for (const Json::Value& report : PageReports(installation_)) {
        if (report["call"].asString() == "showMsgBox" && report.isMember("error") && !report["error"].asBool()) {
          return true;
        }
      }
      return false;
    }));
    Screenshot(shots + "_home_page_answers.png");
    ASSERT_TRUE(RequestWindowClose(FindVisibleWindows(client.pid(), "MsgBox").front()));
    ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MsgBox"));
  }

  static constexpr char kOtherSiteLog[] = "other_site.log";
  test_support::StandinProcess other_{"other_site.py", {}, installation_.File(kOtherSiteLog)};
  std::string main_;
  int origin_x_ = 0;
  int origin_y_ = 0;
};

KELVORA_TEST_TIER(ProcessesOnTheRealProgram, kEndToEnd);

TEST_F(ProcessesOnTheRealProgram, ALoopingPageOfAnotherSiteLeavesTheServiceWorkingAndEndsWithItsTab) {
  ASSERT_TRUE(HelpLinksTo(OtherSite("/looping")));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the looping page (2).
  ASSERT_TRUE(OpenOtherSitePage(kLoopingPage));

  // A click into it: the tab says that the page does not answer. The page begins its loop
  // 300 ms after it loaded, and a click it took before that finds it answering: the user
  // clicks again, as a page that does not react makes one do.
  ASSERT_TRUE(Eventually([&] { return ClickPage(600, 400) && WaitPage(600, 10, kNoticeBar, 5s); }))
      << "no notice after clicks into the looping page";
  EXPECT_TRUE(WaitPage(600, 500, kLoopingPage)) << "the page stays under the notice";
  Screenshot("processes_page_does_not_answer.png");
  const pid_t busy = WebProcessOfStuckPage();
  ASSERT_NE(busy, 0) << ClientLog();
  const std::vector<pid_t> web_processes = test_support::WebProcessesUnder(client.pid());
  ASSERT_NE(std::find(web_processes.begin(), web_processes.end(), busy), web_processes.end())
      << "web process " << busy << " is not the client's";

  // The service works on: a new tab of it (3) paints its page, and the home page's native
  // functions answer.
  ServiceWorksOn(client, "processes_looping");
  if (HasFatalFailure()) return;

  // The looping page's tab closes with its close button: its process goes with it.
  ASSERT_TRUE(Click(CloseButtonX(2), kCaptionMiddle));
  EXPECT_TRUE(Eventually([&] { return test_support::CpuTicks(busy) < 0; })) << "web process " << busy << " spins on";
  EXPECT_NE(ClientLog().find("ends with its last view"), std::string::npos) << ClientLog();
  Screenshot("processes_looping_tab_closed.png");
  EXPECT_FALSE(client.WaitForExit(100ms).has_value()) << "the client still runs";
}

TEST_F(ProcessesOnTheRealProgram, APageOfAnotherSiteGetsNoWindowWithoutAClickAndOnePerClick) {
  ASSERT_TRUE(HelpLinksTo(OtherSite("/popups?count=30")));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  ASSERT_TRUE(OpenOtherSitePage(kPopupsPage));
  ASSERT_TRUE(Eventually([&] { return ClientLog().find("refused: one per click") != std::string::npos; }));
  Screenshot("processes_thirty_popups_refused.png");

  // A click on the page asks for two windows: one tab opens, showing the first.
  ASSERT_TRUE(ClickPage(600, 400));
  EXPECT_TRUE(WaitPage(600, 500, PlainPage(1)));
  Screenshot("processes_one_popup_per_click.png");
  EXPECT_EQ(OtherSiteRequests("/plain?n=1"), 1);
  EXPECT_EQ(OtherSiteRequests("/plain?n=2"), 0) << "the click's second window";
  for (int n = 100; n < 130; ++n) EXPECT_EQ(OtherSiteRequests("/plain?n=" + std::to_string(n)), 0) << n;
  const std::string log = ClientLog();
  size_t lines = 0;
  for (size_t at = log.find("refused: one per click"); at != std::string::npos;
       at = log.find("refused: one per click", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << "the page's refusals make one log line";
}

TEST_F(ProcessesOnTheRealProgram, APageThatTakesTooMuchMemoryEndsAndItsTabSaysSo) {
  ASSERT_TRUE(SetMemoryLimit(512));
  ASSERT_TRUE(HelpLinksTo(OtherSite("/hungry")));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();
  EXPECT_NE(ClientLog().find("web process memory limit 512 MiB"), std::string::npos);

  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitPage(kLinkX, kLinkY, kLinkBlue));
  ASSERT_TRUE(ClickPage(kLinkX, kLinkY));
  ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage, kPageTakesTheLimit))
      << "the tab shows no page saying its process ended\n"
                                                      << ClientLog();
  Screenshot("processes_memory_limit.png");
  EXPECT_NE(ClientLog().find("ended (1)"), std::string::npos) << "ended for its memory";

  // The service's pages live on in their own process; the reload button loads the page again.
  ASSERT_TRUE(Click(kHomeHeaderX, kCaptionMiddle));
  EXPECT_TRUE(WaitPage(600, 500, kWhite));
  EXPECT_TRUE(Eventually([&] { return ShowsText(20, 20); }, test_support::kStateDeadline, 200ms));
  ASSERT_TRUE(Click(HeaderX(2), kCaptionMiddle));
  ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage));
  const int loads = OtherSiteRequests("/hungry");
  ASSERT_TRUE(Click(kReloadX, kNavigationMiddle));
  EXPECT_TRUE(Eventually([&] { return OtherSiteRequests("/hungry") > loads; })) << "reload asks for the page again";
}

// A page of another site that the back button brings back from the cache and that then
// takes 100 MiB every 100 ms is ended at the memory limit like any other.
TEST_F(ProcessesOnTheRealProgram, APageBroughtBackByTheBackButtonIsEndedAtTheMemoryLimit) {
  ASSERT_TRUE(SetMemoryLimit(300));
  ASSERT_TRUE(HelpLinksTo(OtherSite("/hungry-on-return?leave=" + QueryValue(installation_.WebBaseUrl() + "/tabpage?n=4"))));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the other site's page (2).
  ASSERT_TRUE(OpenOtherSitePage(kHungryOnReturnPage));
  // The whole page is a link to the service's page 4; ← brings it back.
  ASSERT_TRUE(ClickPage(600, 400));
  ASSERT_TRUE(WaitPage(600, 500, PlainPage(4)));
  ASSERT_TRUE(Click(kBackX, kNavigationMiddle));
  ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage, kPageTakesTheLimit))
      << "the tab shows no page saying its process ended";
  Screenshot("processes_back_memory_limit.png");
  EXPECT_EQ(OtherSiteRequestsStarting("/hungry-on-return?"), 1)
      << "the page was loaded again, not brought back from the cache";
  const std::string log = ClientLog();
  EXPECT_NE(log.find("ended (1)"), std::string::npos) << "ended for its memory";
  EXPECT_NE(log.find("ended: over its memory limit"), std::string::npos) << "not ended by the client's watch";
  const std::string over = " MiB, over its limit of 300 MiB";
  const size_t at = log.find(over);
  ASSERT_NE(at, std::string::npos) << log;
  const size_t holds = log.rfind("holds ", at);
  ASSERT_NE(holds, std::string::npos);
  EXPECT_LT(std::atoi(log.c_str() + holds + 6), 450) << "MiB when the watch found it over the limit";
}

// The same page taking 2000 MiB in one run of its "pageshow" listener, as soon as it is back:
// the client's watch ends its process before it holds the limit and a half, through its tab,
// which says that the page took too much memory (not that its process crashed).
TEST_F(ProcessesOnTheRealProgram, APageBroughtBackByTheBackButtonThatFillsMemoryAtOnceIsEndedWithinTheLimitAndAHalf) {
  constexpr long long kLimitMiB = 300;
  ASSERT_TRUE(SetMemoryLimit(kLimitMiB));
  ASSERT_TRUE(HelpLinksTo(QueryValue(OtherSite("/hungry-on-return?at-once=2000&leave=" +
                                               QueryValue(installation_.WebBaseUrl() + "/tabpage?n=4")))));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the other site's page (2), whose whole
  // page is a link to the service's page 4; ← brings it back.
  ASSERT_TRUE(OpenOtherSitePage(kHungryOnReturnPage));
  ASSERT_TRUE(ClickPage(600, 400));
  ASSERT_TRUE(WaitPage(600, 500, PlainPage(4)));
  {
    MemoryPeaks peaks(client.pid());
    ASSERT_TRUE(Click(kBackX, kNavigationMiddle));
    ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage, kPageTakesTheLimit))
        << "the tab shows no page saying its process ended\n"
        << ClientLog();
    for (const auto& [pid, peak] : peaks.Most()) {
      EXPECT_LT(peak.mib, kLimitMiB * 3 / 2) << peak.kind << " " << pid << " held " << peak.mib << " MiB";
    }
  }
  Screenshot("processes_back_at_once_memory_limit.png");
  EXPECT_TRUE(SaysItTookTooMuchMemory()) << "its first line is " << TextWidth(300, 195, 600, 28) << " pixels long";
  EXPECT_EQ(OtherSiteRequestsStarting("/hungry-on-return?"), 1)
      << "the page was loaded again, not brought back from the cache";
  const std::string log = ClientLog();
  EXPECT_NE(log.find("ended (1)"), std::string::npos) << "the tab does not say the page took too much memory";
  EXPECT_EQ(Occurrences(log, "ended: over its memory limit"), 1) << "not ended through its tab by the client's watch";
  const size_t over = log.find(" MiB, over its limit of 300 MiB");
  ASSERT_NE(over, std::string::npos) << log;
  const size_t holds = log.rfind("holds ", over);
  ASSERT_NE(holds, std::string::npos);
  EXPECT_LT(std::atoi(log.c_str() + holds + 6), kLimitMiB * 3 / 2) << "MiB when the watch found it over the limit";
}

TEST_F(ProcessesOnTheRealProgram, ABlobFloodLeavesNoProcessOverTheLimitAndTheServiceWorking) {
  constexpr long long kLimitMiB = 256;  // the least the client takes
  ASSERT_TRUE(SetMemoryLimit(kLimitMiB));
  ASSERT_TRUE(HelpLinksTo(OtherSite("/blobs")));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // The page keeps a Blob of 10 MB every 20 ms: WebKit's network process, which every tab
  // shares, holds their bytes (and the page's own process about as much, so either may be
  // the one found over the limit first).
  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitPage(kLinkX, kLinkY, kLinkBlue));
  {
    MemoryPeaks peaks(client.pid());
    ASSERT_TRUE(ClickPage(kLinkX, kLinkY));
    ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage, kPageTakesTheLimit))
      << "the tab shows no page saying its process ended\n"
                                                      << ClientLog();
    Screenshot("processes_blob_flood_ended.png");
    const std::map<pid_t, MemoryPeaks::Peak> most = peaks.Most();
    ASSERT_FALSE(most.empty());
    for (const auto& [pid, peak] : most) {
      EXPECT_LT(peak.mib, kLimitMiB * 3 / 2) << peak.kind << " " << pid << " held " << peak.mib << " MiB";
    }
  }
  // The network process gave the Blobs back.
  const std::vector<pid_t> network = test_support::NetworkProcessesUnder(client.pid());
  ASSERT_EQ(network.size(), 1u);
  EXPECT_TRUE(Eventually([&] { return test_support::AnonymousResidentMiB(network[0]) < kLimitMiB / 2; }))
      << test_support::AnonymousResidentMiB(network[0]) << " MiB";

  // The service's tabs work on.
  ServiceWorksOn(client, "processes_blob_flood");
}

// The engine keeps a service page the user leaves and shows it again on ←, without loading it:
// its frame of another site, which asks for thirty windows whenever it is shown, gets none
// then either, while the service page's own window opens. A page of the service (HTTPS) holds
// only a frame over HTTPS: the other site serves it with a certificate that the test CA (the
// client's extra CA) signs, which the engine accepts once a page of that host meets it, not
// for a frame; so the user follows a link to the site before.
TEST_F(ProcessesOnTheRealProgram, AServicePageBroughtBackByTheBackButtonKeepsItsFrameOfAnotherSiteFromOpeningWindows) {
  const std::string certificates = std::filesystem::path(installation_.Setting("CaFile")).parent_path().string();
  const std::string secure_log = "other_site_https.log";
  test_support::StandinProcess secure_site(
      "other_site.py",
      {"--cert", certificates + "/other_site.pem", "--key", certificates + "/other_site.key"},
      installation_.File(secure_log));
  ASSERT_TRUE(secure_site.ready()) << "the other site did not start over HTTPS";
  const std::string site = secure_site.info()["base"].asString();
  const std::string page = "/frame?src=" + QueryValue(site + "/opens-on-show?count=30") +
                           "&leave=" + QueryValue(site + "/plain?n=3") +
                           "&reopen=" + QueryValue(installation_.WebBaseUrl() + "/tabpage?n=2");
  ASSERT_TRUE(installation_.AddServerSetting("HelpUri", page));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();
  const std::string refused = "refused: one per click";
  auto refusals = [&] { return Occurrences(ClientLog(), refused); };

  // Tab 1: 帮助 opens the page, whose frame the engine refuses (the site's certificate is new to
  // it); its link leads to the site, and there the certificate is accepted.
  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitPage(kLeaveX, kLeaveY, kLinkBlue));
  auto site_log = [&] { return test_support::ReadFile(installation_.File(secure_log)); };
  ASSERT_TRUE(Eventually([&] { return Occurrences(site_log(), "handshake") > 0; })) << "the frame did not meet the site";
  ASSERT_TRUE(ClickPage(kLeaveX, kLeaveY));
  ASSERT_TRUE(WaitPage(600, 500, PlainPage(3)));

  // Tab 2: 帮助 opens the page again; its frame shows and gets none of its thirty windows.
  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitPage(kFrameX, kFrameY, kOpensOnShowPage));
  ASSERT_TRUE(Eventually([&] { return refusals() == 1; })) << ClientLog();

  // Its link leads away in the same tab, and ← brings it back: the service page opens its
  // window, tab 3, showing the service's page 2, and the frame asks again, for nothing.
  ASSERT_TRUE(ClickPage(kLeaveX, kLeaveY));
  ASSERT_TRUE(WaitPage(600, 500, PlainPage(3)));
  ASSERT_TRUE(Click(kBackX, kNavigationMiddle));
  EXPECT_TRUE(WaitPage(600, 500, PlainPage(2)));
  auto windows_opened = [&] {
    const std::string log = site_log();
    int count = 0;
    for (int n = 200; n < 230; ++n) count += Occurrences(log, "\"GET /plain?n=" + std::to_string(n) + " HTTP") > 0;
    return count;
  };
  ASSERT_TRUE(Eventually([&] { return refusals() == 2 || windows_opened() > 0; })) << "the frame did not ask again";
  Screenshot("processes_back_service_window.png");
  EXPECT_EQ(windows_opened(), 0) << "of the frame's 30 windows opened";
  EXPECT_EQ(refusals(), 2);
  EXPECT_EQ(ThingsInTabStrip(), 4) << "the tab strip holds more than the home tab, the two pages and the window";
  // Brought back from the cache: each tab asked once for the page, and only tab 2's frame
  // reached the site.
  EXPECT_EQ(service_.PageRequests(page), 2) << "the page was loaded again, not brought back from the cache";
  EXPECT_EQ(OtherSiteRequests("/opens-on-show?count=30", secure_log), 1);

  // Tab 2 shows the page as it was.
  ASSERT_TRUE(Click(HeaderX(2), kCaptionMiddle));
  ASSERT_TRUE(WaitPage(kLeaveX, kLeaveY, kLinkBlue));
  EXPECT_TRUE(WaitPage(kFrameX, kFrameY, kOpensOnShowPage));
  Screenshot("processes_back_frame_opened_nothing.png");
}

// A page of another site that takes 4 GiB while the user leaves it (its "pagehide" runs after
// the tab shows the next page, from another process): the memory watch ends that process,
// which no tab shows, before it holds the limit and a half, and the tab shows the next page.
TEST_F(ProcessesOnTheRealProgram, APageThatTakesMemoryWhileItIsLeftIsEndedThoughNoTabShowsIt) {
  constexpr long long kLimitMiB = 300;
  ASSERT_TRUE(SetMemoryLimit(kLimitMiB));
  ASSERT_TRUE(HelpLinksTo(OtherSite("/hungry-on-leave?leave=" + QueryValue(installation_.WebBaseUrl() + "/tabpage?n=4"))));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the other site's page (2), whose whole
  // page is a link to the service's page 4.
  ASSERT_TRUE(OpenOtherSitePage(kHungryOnLeavePage));
  const std::string ended_unseen = "; no view shows it";
  {
    MemoryPeaks peaks(client.pid());
    ASSERT_TRUE(ClickPage(600, 400));
    ASSERT_TRUE(WaitPage(600, 500, PlainPage(4)));
    ASSERT_TRUE(Eventually([&] { return ClientLog().find(ended_unseen) != std::string::npos; }, kPageTakesTheLimit))
        << "the page left behind was not ended by the client's watch\n"
        << ClientLog();
    // The process the watch names ("web process NAME (PID) ended: ...") is gone.
    const std::string told = ClientLog();
    const size_t named = told.rfind(" (", told.find(ended_unseen));
    ASSERT_NE(named, std::string::npos) << told;
    const pid_t left = static_cast<pid_t>(std::atoi(told.c_str() + named + 2));
    ASSERT_GT(left, 0) << told;
    EXPECT_TRUE(Eventually([&] { return test_support::CpuTicks(left) < 0; }))
        << "web process " << left << " is still there, holding " << test_support::AnonymousResidentMiB(left) << " MiB";
    for (const auto& [pid, peak] : peaks.Most()) {
      EXPECT_LT(peak.mib, kLimitMiB * 3 / 2) << peak.kind << " " << pid << " held " << peak.mib << " MiB";
    }
  }
  Screenshot("processes_pagehide_ended.png");
  // The watch's own word: the process it ended held less than the limit and a half when seen.
  const std::string log = ClientLog();
  const size_t over = log.find(" MiB, over its limit of 300 MiB");
  ASSERT_NE(over, std::string::npos) << log;
  const size_t holds = log.rfind("holds ", over);
  ASSERT_NE(holds, std::string::npos);
  EXPECT_LT(std::atoi(log.c_str() + holds + 6), kLimitMiB * 3 / 2) << "MiB when the watch found it over the limit";
  EXPECT_EQ(Occurrences(log, "ended: over its memory limit"), 1) << log;

  // The tab shows the page it went to, and the service works on.
  EXPECT_TRUE(WaitPage(600, 500, PlainPage(4)));
  ServiceWorksOn(client, "processes_pagehide");
}

// A page of another site keeps 300 MB of Blobs (their bytes in the engine's network process,
// which every tab shares) and is left, within a second, for a page of the service that keeps
// 150 MB of Blobs: the network process goes over the limit, while neither page's own process
// does, even where the bytes wait there on a busy machine. The engine keeps the page left in
// its back/forward cache, with its Blobs; its process, which no tab shows, is what the watch
// ends, and no tab of the service is.
TEST_F(ProcessesOnTheRealProgram, BlobsLeftInTheBackForwardCacheAreEndedBeforeAnyTabOfTheService) {
  constexpr long long kLimitMiB = 400;
  ASSERT_TRUE(SetMemoryLimit(kLimitMiB));
  // The address the help page links to is itself a value of its query.
  ASSERT_TRUE(HelpLinksTo(QueryValue(OtherSite("/blobs-then-leave?mb=300&leave=" +
                                               QueryValue(installation_.WebBaseUrl() + "/tabpage?n=4&blob=150")))));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the other site's page (2), shown in
  // its last colour once its Blobs are built; the whole page is a link to the service's page 4.
  ASSERT_TRUE(OpenOtherSitePage(kBlobsBuiltPage));
  {
    MemoryPeaks peaks(client.pid());
    ASSERT_TRUE(ClickPage(600, 400));
    ASSERT_TRUE(WaitPage(600, 500, PlainPage(4)));
    ASSERT_TRUE(Eventually([&] { return ClientLog().find("network process holds") != std::string::npos; },
                           kPageTakesTheLimit))
        << "the network process never went over the limit\n"
        << ClientLog();
    // The Blobs are given back.
    const std::vector<pid_t> network = test_support::NetworkProcessesUnder(client.pid());
    ASSERT_EQ(network.size(), 1u);
    EXPECT_TRUE(Eventually([&] { return test_support::AnonymousResidentMiB(network[0]) < kLimitMiB; }))
        << test_support::AnonymousResidentMiB(network[0]) << " MiB";
    for (const auto& [pid, peak] : peaks.Most()) {
      EXPECT_LT(peak.mib, kLimitMiB * 3 / 2) << peak.kind << " " << pid << " held " << peak.mib << " MiB";
    }
  }
  Screenshot("processes_cached_blobs_ended.png");
  // The watch's own word: it ended the process that shows no page, and nothing else.
  const std::string log = ClientLog();
  EXPECT_NE(log.find("is ended for it, as it shows no page"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, " ended: "), 1) << log;
  EXPECT_EQ(Occurrences(log, "; no view shows it"), 1) << log;

  // Every tab shows its page: the service's page 4 with its Blob, the help page, the home page.
  EXPECT_TRUE(WaitPage(600, 500, PlainPage(4)));
  ASSERT_TRUE(Click(HeaderX(1), kCaptionMiddle));
  EXPECT_TRUE(WaitPage(kLinkX, kLinkY, kLinkBlue));
  ServiceWorksOn(client, "processes_cached_blobs");
}

}  // namespace
