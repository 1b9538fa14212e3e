// The real program under X with a window manager, against the whole stand-in service: a user
// opens ten tabs from a page's links, then reaches and switches every one with the mouse (the
// headers, the strip's scroll buttons, its list of all tabs) and the keyboard (Ctrl+Tab, Esc),
// closes tabs, and always sees the selected tab's page; closes the last tab and brings the
// window back from the tray icon. What the user sees is read from screenshots of the content
// area: every stand-in tab page has a colour of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_process.h"
#include "client/main_window_skin.h"
#include "client/standin_demo.h"
#include "client/standin_desktop.h"
#include "client/tray_host.h"
#include "support/private_display.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
using namespace client_test::main_window_skin;

// More of the skin's geometry (main_window_skin.h), on the test's 1400 x 900 screen.
constexpr int kMinTabOuter = 108 + 2;   // a header shrunk to the minimum, and its margin
constexpr int kHeaderCloseX = 190 - 6 - 9;  // the × of a header at its full width, from its left
// The strip between the label and the buttons: "帮助" 52, "账户" 64, "☰" 40, a gap of 8,
// the window buttons 40 + 44 + 44, and while it overflows "‹" 2 + 24, "›" 24, "▾" 28 + 4.
constexpr int kStripWidth = 1200 - 2 - 96 - (52 + 64 + 40 + 8 + 40 + 44 + 44) - (26 + 24 + 32);
// Headers wholly in view: after the home tab when scrolled to the start, at the end.
constexpr int kShownAtStart = (kStripWidth - kHomeOuter) / kMinTabOuter;
constexpr int kShownAtEnd = kStripWidth / kMinTabOuter;
constexpr int kTabListX = kHelpX - 26 - 4 - 14;                        // "▾", right of the strip
constexpr int kScrollRightX = kTabListX - 14 - 12;                     // "›"
constexpr int kScrollLeftX = kScrollRightX - 24;                       // "‹"
constexpr int kTabListEntryHeight = 32;
constexpr int kWindowCloseX = 1200 - 1 - 22;  // the caption's ×
// The home page (tools/standin/pages/index.html): its 在标签中打开多个页面 button.
constexpr int kOpenPagesX = 1075;
constexpr int kOpenPagesY = kContentTop + 41;
// The tray menu (menu/tray_menu.xml): rows of 32 below a padding of 5, a separator of 9
// before 退出登录 and 退出.
constexpr int kTrayMenuExitY = 5 + 32 * 4 + 9 + 16;

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool Near(const Rgb& o) const { return std::abs(r - o.r) <= 6 && std::abs(g - o.g) <= 6 && std::abs(b - o.b) <= 6; }
};

std::string Describe(const Rgb& c) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", c.r, c.g, c.b);
  return text;
}

Rgb TabPageColour(int n) {
  const PageColour c = StandinTabPageColour(n);
  return {c.r, c.g, c.b};
}

const Rgb kWhite{255, 255, 255};
const Rgb kLinkBackground{0xee, 0xf2, 0xf7};  // the links of "/tabs"

// What a tab's page looks like at two points of the content area: far from any text, and
// where the first link of "/tabs" stands (the home page is white at both).
struct PageLook {
  std::string name;
  Rgb open_area;
  Rgb link_spot;
};

PageLook HomeLook() { return {"home page", kWhite, kWhite}; }
PageLook TabsLook() { return {"/tabs", kWhite, kLinkBackground}; }
PageLook TabPageLook(int n) { return {"tab page " + std::to_string(n), TabPageColour(n), TabPageColour(n)}; }

class TabsOnTheRealProgram : public StandinDesktopTest {
 protected:
  // Clicks at window coordinates.
  bool Click(int x, int y) { return ClickAt(main_, x, y); }
  // Keys go to the window that has the keyboard focus, as a user's do.
  bool Key(const std::string& keys) { return Xdotool("key --clearmodifiers " + keys); }

  // The screen's colour at a point of the content area (page coordinates).
  Rgb PagePixel(int x, int y) {
    const auto colours = test_support::ReadWindow(std::stoul(main_), 1 + x, kContentTop + y, 1, 1);
    if (colours.empty()) return {};
    return {colours[0].r, colours[0].g, colours[0].b};
  }

  bool Shows(const PageLook& look) {
    return PagePixel(600, 500).Near(look.open_area) && PagePixel(200, 36).Near(look.link_spot);
  }

  // Waits until the content area shows the page; the failure names what it showed instead.
  ::testing::AssertionResult WaitShows(const PageLook& look) {
    if (test_support::Eventually([&] { return Shows(look); }, test_support::kStateDeadline, 100ms)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the content area does not show the " << look.name << ": "
                                         << Describe(PagePixel(600, 500)) << " / " << Describe(PagePixel(200, 36))
                                         << "; active window " << display_.ActiveWindow() << ", main window " << main_
                                         << " (" << RunCommand("xdotool getwindowgeometry " + main_ + " 2>&1")
                                         << "); main windows shown: "
                                         << RunCommand("xdotool search --onlyvisible --class '^MultiBrowserForm$'")
                                         << "\n" << installation_.Logs();
  }

  // Signs in with the demo account; the main window, or empty.
  std::string SignIn(const ClientProcess& client) {
    const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
    if (login.empty() || !WaitUntilDrawn(login) || !Xdotool("windowactivate --sync " + login)) return {};
    if (!Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001") ||
        !Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123") ||
        !ClickAt(login, 200, 340)) {
      return {};
    }
    const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
    if (main.empty() || !Xdotool("windowactivate --sync " + main)) return {};
    return main;
  }

  // A click of mouse `button` on the client's icon in the tray; the pointer then leaves the
  // icon before it rests there long enough to show the message centre.
  bool ClickTrayIcon(const std::string& tray, int button) {
    const auto icon = display_.GetGeometry(std::stoul(tray));
    return Xdotool("mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
                   std::to_string(icon.y + icon.height / 2) + " click " + std::to_string(button) +
                   " mousemove 700 300");
  }
  bool MainWindowActive() {
    return test_support::Eventually([&] { return display_.ActiveWindow() == std::stoul(main_); });
  }

  // The main window, or with `whole_screen` the screen (the tab list stands over the window).
  void Screenshot(const std::string& name, bool whole_screen = false) {
    ScreenshotWindow(whole_screen ? "root" : main_, name);
  }

  // The middle of header `index` while the strip shows headers from `first` on, all shrunk
  // to the minimum (index 0, the home tab, keeps its own narrow width).
  static int HeaderX(int index, int first) {
    int x = kStripLeft + (first == 0 ? kHomeOuter : 0);
    for (int i = std::max(first, 1); i < index; ++i) x += kMinTabOuter;
    return index == 0 ? kStripLeft + 21 : x + 54;
  }

  std::string main_;
};

KELVORA_TEST_TIER(TabsOnTheRealProgram, kEndToEnd);

TEST_F(TabsOnTheRealProgram, TenTabsAreReachedAndSwitchedByMouseAndKeyboard) {
  // The help button opens the web application's "/tabs" page.
  ASSERT_TRUE(installation_.AddServerSetting("HelpUri", "/tabs"));

  ClientProcess client(installation_, true);
  main_ = SignIn(client);
  ASSERT_FALSE(main_.empty()) << client.Stderr();
  ASSERT_TRUE(WaitShows(HomeLook()));

  // The help button opens "/tabs" as the second tab; later it selects that tab again
  // (a tab that already shows the address is reused). Each link there opens a new tab,
  // which is selected and shows its page.
  std::vector<PageLook> tabs = {HomeLook(), TabsLook()};
  for (int n = 1; n <= 10; ++n) {
    ASSERT_TRUE(Click(kHelpX, 20));
    ASSERT_TRUE(WaitShows(TabsLook())) << "before opening tab page " << n;
    ASSERT_TRUE(Click(100, kContentTop + 20 + 40 * (n - 1) + 16));
    tabs.push_back(TabPageLook(n));
    ASSERT_TRUE(WaitShows(tabs.back())) << "the new tab";
  }
  Screenshot("tabs_twelve_open.png");

  // Keyboard: Ctrl+Tab walks every tab from the last one round to it again.
  for (size_t step = 0; step < tabs.size(); ++step) {
    ASSERT_TRUE(Key("ctrl+Tab"));
    EXPECT_TRUE(WaitShows(tabs[step])) << "Ctrl+Tab step " << step;
    if (step == 6) Screenshot("tabs_ctrl_tab_scrolled.png");
  }

  // Mouse, the strip's own road: scroll to the start, click every header in view, then
  // scroll on one header at a time and click the header that came into view. The client
  // takes its input in order and finds what is under a click in the strip as it stands
  // after the clicks before it, so a click needs no wait for the strip to be redrawn.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(Click(kScrollLeftX, kCaptionMiddle));
  for (int index = 0; index <= kShownAtStart; ++index) {
    ASSERT_TRUE(Click(HeaderX(index, 0), kCaptionMiddle));
    EXPECT_TRUE(WaitShows(tabs[static_cast<size_t>(index)])) << "header " << index;
  }
  Screenshot("tabs_scrolled_to_start.png");
  // Each step on brings the next header wholly into view, up to the last one.
  const int last_first = static_cast<int>(tabs.size()) - kShownAtEnd;
  for (int first = 1; first <= last_first; ++first) {
    ASSERT_TRUE(Click(kScrollRightX, kCaptionMiddle));
    const int index = first + kShownAtEnd - 1;
    ASSERT_TRUE(Click(HeaderX(index, first), kCaptionMiddle));
    EXPECT_TRUE(WaitShows(tabs[static_cast<size_t>(index)])) << "header " << index << " after scrolling";
  }
  Screenshot("tabs_scrolled_to_end.png");

  // The selected tab is the one a link and the navigation buttons act on: a link in tab
  // page 3 loads page 103 in that tab; after a visit to another tab, back, forward and
  // reload work on it again.
  auto pick = [&](size_t index) {
    if (!Click(kTabListX, kCaptionMiddle)) return false;
    const std::string list = WaitForVisibleWindow(client.pid(), "TabListMenu");
    return !list.empty() && WaitUntilDrawn(list) &&
           ClickAt(list, 100, 6 + kTabListEntryHeight * static_cast<int>(index) + 16) &&
           WaitForNoVisibleWindow(client.pid(), "TabListMenu");
  };
  ASSERT_TRUE(pick(4));
  ASSERT_TRUE(WaitShows(TabPageLook(3)));
  ASSERT_TRUE(Click(1 + 140, kContentTop + 320));  // the page's link
  EXPECT_TRUE(WaitShows(TabPageLook(103))) << "the link of the selected tab";
  ASSERT_TRUE(pick(5));
  EXPECT_TRUE(WaitShows(TabPageLook(4)));
  ASSERT_TRUE(pick(4));
  EXPECT_TRUE(WaitShows(TabPageLook(103))) << "the tab keeps its page";
  ASSERT_TRUE(Click(kBackX, kNavigationMiddle));
  EXPECT_TRUE(WaitShows(TabPageLook(3))) << "back";
  ASSERT_TRUE(Click(kForwardX, kNavigationMiddle));
  EXPECT_TRUE(WaitShows(TabPageLook(103))) << "forward";
  const int loads = service_.PageRequests("/tabpage?n=103");
  ASSERT_TRUE(Click(kReloadX, kNavigationMiddle));
  EXPECT_TRUE(test_support::Eventually([&] { return service_.PageRequests("/tabpage?n=103") > loads; }))
      << "reload asks for the page again";
  EXPECT_TRUE(WaitShows(TabPageLook(103))) << "reload";
  Screenshot("tabs_navigated.png");
  tabs[4] = TabPageLook(103);

  // Mouse, the list of all tabs: every entry selects its tab, wherever the strip stands.
  for (size_t index : {size_t{0}, size_t{7}, size_t{2}, size_t{11}}) {
    ASSERT_TRUE(Click(kTabListX, kCaptionMiddle));
    const std::string list = WaitForVisibleWindow(client.pid(), "TabListMenu");
    ASSERT_FALSE(list.empty()) << "the list of all tabs opens";
    ASSERT_TRUE(WaitUntilDrawn(list));
    if (index == 7) Screenshot("tabs_list.png", true);
    ASSERT_TRUE(ClickAt(list, 100, 6 + kTabListEntryHeight * static_cast<int>(index) + 16));
    ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "TabListMenu")) << "a pick closes the list";
    EXPECT_TRUE(WaitShows(tabs[index])) << "list entry " << index;
  }

  // Closing: the close button of the selected header (tab page 10, the last header, in view
  // after the list selected it) shows the tab before it; Esc closes the selected tab too.
  ASSERT_TRUE(Click(kScrollRightX, kCaptionMiddle));  // already at the end: nothing moves
  ASSERT_TRUE(Click(HeaderX(11, last_first) + 54 - 6 - 9, kCaptionMiddle));
  tabs.pop_back();
  EXPECT_TRUE(WaitShows(tabs.back())) << "after closing the last tab";
  ASSERT_TRUE(Key("Escape"));
  tabs.pop_back();
  EXPECT_TRUE(WaitShows(tabs.back())) << "after Esc";
  Screenshot("tabs_after_closing.png");
  EXPECT_FALSE(client.WaitForExit(100ms).has_value()) << "the client still runs";
}

// The window's × and the closing of its last tab hide the window; the tray icon brings it
// back with the keyboard in the page (Enter right after it hides nothing), after the last
// tab with a fresh home tab that works, beside which 帮助 opens a tab with a × of its own.
TEST_F(TabsOnTheRealProgram, AfterTheLastTabTheTrayBringsBackAFreshHomeTab) {
  TrayHost tray;
  const std::string tray_window = tray.Window();
  ASSERT_FALSE(tray_window.empty()) << "trayer shows";
  ASSERT_TRUE(installation_.AddServerSetting("HelpUri", "/tabs"));
  ClientProcess client(installation_, true);
  main_ = SignIn(client);
  ASSERT_FALSE(main_.empty()) << client.Stderr();
  ASSERT_TRUE(WaitShows(HomeLook()));

  // The caption's × hides the window; back from the tray, Enter goes to the page, and the
  // click on 帮助 after it (the client takes its input in order) opens "/tabs" in the window.
  ASSERT_TRUE(Click(kWindowCloseX, 20));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MultiBrowserForm"));
  ASSERT_TRUE(ClickTrayIcon(tray_window, 1));
  ASSERT_EQ(WaitForVisibleWindow(client.pid(), "MultiBrowserForm"), main_);
  ASSERT_TRUE(MainWindowActive());
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(Click(kHelpX, 20));
  EXPECT_TRUE(WaitShows(TabsLook())) << "Enter hid the window";

  // The home tab closes by Esc (a click on the caption gives the window the keyboard), the
  // last tab by its ×: the window hides.
  ASSERT_TRUE(Click(HeaderX(0, 0), kCaptionMiddle));
  ASSERT_TRUE(WaitShows(HomeLook()));
  ASSERT_TRUE(Click(50, 20));
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(WaitShows(TabsLook()));
  Screenshot("last_tab_left.png");
  const int home_loads = service_.PageRequests("/");
  ASSERT_TRUE(Click(kStripLeft + kHeaderCloseX, kCaptionMiddle));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MultiBrowserForm"));

  // Back from the tray: a fresh home tab, with the keyboard in its page.
  ASSERT_TRUE(ClickTrayIcon(tray_window, 1));
  ASSERT_EQ(WaitForVisibleWindow(client.pid(), "MultiBrowserForm"), main_);
  ASSERT_TRUE(MainWindowActive());
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(test_support::Eventually([&] { return service_.PageRequests("/") > home_loads; }))
      << "the home page loads afresh";
  ASSERT_TRUE(WaitShows(HomeLook()));
  const auto open_pages_drawn = [&] { return !PagePixel(kOpenPagesX - 1, kOpenPagesY - kContentTop).Near(kWhite); };
  ASSERT_TRUE(test_support::Eventually(open_pages_drawn)) << "the home page shows its button";
  Screenshot("last_tab_home_again.png");

  // 帮助 opens "/tabs" beside the home tab; its own × closes it and shows the home tab.
  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitShows(TabsLook())) << "Enter hid the window";
  Screenshot("last_tab_help_beside_home.png");
  ASSERT_TRUE(Click(kStripLeft + kHomeOuter + kHeaderCloseX, kCaptionMiddle));
  EXPECT_TRUE(WaitShows(HomeLook())) << "the help tab's ×";

  // The home page works: its button opens the service's pages in tabs.
  ASSERT_TRUE(test_support::Eventually(open_pages_drawn));
  EXPECT_TRUE(test_support::Eventually([&] {
    return Click(kOpenPagesX, kOpenPagesY) && service_.WaitForPage("/helpCenter/list", 5s);
  })) << "the home page's button";
  EXPECT_FALSE(client.WaitForExit(100ms).has_value()) << "the client still runs";
}

// Left from the tray menu while the window is hidden after its last tab, the client ends.
TEST_F(TabsOnTheRealProgram, TheTrayMenuEndsTheClientAfterTheLastTab) {
  TrayHost tray;
  const std::string tray_window = tray.Window();
  ASSERT_FALSE(tray_window.empty()) << "trayer shows";
  ClientProcess client(installation_, true);
  main_ = SignIn(client);
  ASSERT_FALSE(main_.empty()) << client.Stderr();
  ASSERT_TRUE(WaitShows(HomeLook()));
  ASSERT_TRUE(Click(50, 20));
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MultiBrowserForm"));

  ASSERT_TRUE(ClickTrayIcon(tray_window, 3));
  std::vector<unsigned long> menu;
  ASSERT_TRUE(test_support::Eventually([&] { return !(menu = display_.FindByTitle("KIT_MENU_WINDOW")).empty(); }));
  ASSERT_TRUE(WaitUntilDrawn(std::to_string(menu.front())));
  Screenshot("last_tab_tray_menu.png", true);
  ASSERT_TRUE(ClickAt(std::to_string(menu.front()), 60, kTrayMenuExitY));
  EXPECT_EQ(client.WaitForExit(test_support::kStateDeadline), 0);
}

}  // namespace
