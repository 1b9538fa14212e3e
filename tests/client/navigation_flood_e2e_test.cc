// The real program under X with a window manager, against the whole stand-in service and a
// site that is not the service's over HTTPS (tools/standin/other_site.py on 127.0.0.2): a
// page of that site that assigns location.hash in a loop, opened from a link of the web
// application as a user opens it, is ended and its tab says so, while the other tabs take
// the user's clicks; the reload loads the page again. What the user sees is read from the
// screen.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_process.h"
#include "client/main_window_skin.h"
#include "client/standin_desktop.h"
#include "support/private_display.h"
#include "support/standin_process.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
using namespace client_test::main_window_skin;
using test_support::Eventually;

// The stand-in's "/open" page: its link (left 40, top 40, 480 x 80); the home page is white
// at that spot of the link (right of its heading and its user line).
constexpr int kLinkX = 360, kLinkY = 100;

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool Near(const Rgb& o) const { return std::abs(r - o.r) <= 6 && std::abs(g - o.g) <= 6 && std::abs(b - o.b) <= 6; }
};

const Rgb kWhite{255, 255, 255};
const Rgb kLinkBlue{0x2f, 0x80, 0xed};         // "/open"'s link
const Rgb kProcessGonePage{0xf5, 0xf7, 0xfa};  // the engine's page for an ended process

// Header `index` (1 and up), every header at full width: its middle.
int HeaderX(int index) { return kStripLeft + kHomeOuter + (index - 1) * kTabOuter + 95; }

class NavigationFloodOnTheRealProgram : public StandinDesktopTest {
 protected:
  void SetUp() override {
    StandinDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(other_.ready()) << "the other site did not start over HTTPS";
  }

  std::string OtherSite(const std::string& path) const { return other_.info()["base"].asString() + path; }
  int OtherSiteRequests(const std::string& path) const {
    const std::string log = test_support::ReadFile(installation_.File(kOtherSiteLog));
    const std::string line = "\"GET " + path + " HTTP/1.1\" 200";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  std::string ClientLog() const {
    return test_support::ReadFile(installation_.File("cef_temp/cef.log")) + installation_.Logs();
  }

  // Signs in with the mouse and keyboard; true once the main window shows the home page.
  bool SignIn(ClientProcess& client) {
    const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
    if (login.empty() || !test_support::WaitUntilDrawn(login) || !Xdotool("windowactivate --sync " + login)) {
      return false;
    }
    Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001");
    Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123");
    ClickAt(login, 200, 340);
    main_ = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
    return !main_.empty() && Xdotool("windowactivate --sync " + main_) && WaitPage(600, 500, kWhite);
  }

  bool Click(int x, int y) { return ClickAt(main_, x, y); }
  bool ClickPage(int x, int y) { return Click(1 + x, kContentTop + y); }

  Rgb PagePixel(int x, int y) {
    const auto colours = test_support::ReadWindow(std::stoul(main_), 1 + x, kContentTop + y, 1, 1);
    return colours.empty() ? Rgb{} : Rgb{colours[0].r, colours[0].g, colours[0].b};
  }
  ::testing::AssertionResult WaitPage(int x, int y, const Rgb& colour,
                                      std::chrono::milliseconds deadline = test_support::kStateDeadline) {
    if (Eventually([&] { return PagePixel(x, y).Near(colour); }, deadline, 100ms)) {
      return ::testing::AssertionSuccess();
    }
    const Rgb shown = PagePixel(x, y);
    return ::testing::AssertionFailure() << "the page shows " << shown.r << "," << shown.g << "," << shown.b << " at "
                                         << x << "," << y << ", not " << colour.r << "," << colour.g << "," << colour.b;
  }
  void Screenshot(const std::string& name) { ScreenshotWindow("root", name); }

  static constexpr char kOtherSiteLog[] = "other_site_https.log";
  // Its certificate is signed by the test CA, the client's extra CA, which the engine accepts
  // for a page of that host.
  test_support::StandinProcess other_{
      "other_site.py",
      {"--cert", std::filesystem::path(installation_.Setting("CaFile")).parent_path().string() + "/other_site.pem",
       "--key", std::filesystem::path(installation_.Setting("CaFile")).parent_path().string() + "/other_site.key"},
      installation_.File(kOtherSiteLog)};
  std::string main_;
};

KELVORA_TEST_TIER(NavigationFloodOnTheRealProgram, kEndToEnd);

TEST_F(NavigationFloodOnTheRealProgram, APageThatNavigatesWithinItselfInALoopIsEndedAndTheOtherTabsTakeClicks) {
  ASSERT_TRUE(installation_.AddServerSetting("HelpUri", "/open?to=" + OtherSite("/hash-flood")));
  ClientProcess client(installation_, true);
  ASSERT_TRUE(SignIn(client)) << client.Stderr();

  // Tabs: the home page (0), the page with the link (1), the flooding page (2).
  ASSERT_TRUE(Click(kHelpX, 20));
  ASSERT_TRUE(WaitPage(kLinkX, kLinkY, kLinkBlue));
  ASSERT_TRUE(ClickPage(kLinkX, kLinkY));
  ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage)) << "the flooding tab shows no page saying its process ended\n"
                                                     << ClientLog();
  Screenshot("navigation_flood_ended.png");
  EXPECT_EQ(OtherSiteRequests("/hash-flood"), 1);
  const std::string ended = "navigated within itself";
  EXPECT_NE(ClientLog().find(ended), std::string::npos) << ClientLog();

  // The other tabs show at a click on their headers.
  ASSERT_TRUE(Click(HeaderX(1), kCaptionMiddle));
  EXPECT_TRUE(WaitPage(kLinkX, kLinkY, kLinkBlue)) << "the help tab";
  ASSERT_TRUE(Click(kHomeHeaderX, kCaptionMiddle));
  EXPECT_TRUE(WaitPage(kLinkX, kLinkY, kWhite)) << "the home tab";

  // The reload loads the page again, which is ended again.
  ASSERT_TRUE(Click(HeaderX(2), kCaptionMiddle));
  ASSERT_TRUE(WaitPage(100, 500, kProcessGonePage));
  ASSERT_TRUE(Click(kReloadX, kNavigationMiddle));
  EXPECT_TRUE(Eventually([&] { return OtherSiteRequests("/hash-flood") == 2; })) << "reload asks for the page again";
  EXPECT_TRUE(WaitPage(100, 500, kProcessGonePage));
  EXPECT_TRUE(Eventually([&] {
    const std::string log = ClientLog();
    return log.find(ended) != log.rfind(ended);
  })) << ClientLog();
  EXPECT_FALSE(client.WaitForExit(100ms).has_value()) << "the client still runs";
}

}  // namespace
