// Starts of the installed client that sign in by themselves (a remembered password and
// automatic login), on a machine with two runnable tasks per core (busy loops make up
// what other work leaves short), against the whole stand-in service: every start must
// show the service's home page in its main window at the first try, never its 404 page,
// and the engine must have trusted the service's certificate before that first page
// instead of refusing it first.
//
//   KELVORA_AUTOLOGIN_STARTS   starts to run (default 30), one after the other
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "client/client_process.h"
#include "client/standin_demo.h"
#include "client/stress/busy_cores.h"
#include "support/private_display.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

namespace client_test {
namespace {

using namespace std::chrono_literals;
using test_support::ReadFile;

constexpr int kDefaultStarts = 30;
// Generous: the machine is meant to be overloaded. A page that never comes never gets there.
constexpr auto kStartTimeout = 120s;
constexpr auto kExitTimeout = 60s;
// The client's content area in its main window (caption and navigation bar above it).
constexpr int kContentLeft = 1, kContentTop = 40 + 38 + 1;
// SHA1 of the stand-in's password "kelvora123", hex: a remembered password as older
// versions stored it, which the client reads in the clear.
constexpr char kRememberedPassword[] = "a6e1cda5191d28d6446e507bea5fc7ba9d0be3ba";

int Starts() {
  const char* text = std::getenv("KELVORA_AUTOLOGIN_STARTS");
  const int starts = text ? std::atoi(text) : kDefaultStarts;
  return starts > 0 ? starts : kDefaultStarts;
}

// config.ini with the [Cache] of a user who ticked 记住密码 and 自动登录 (a signed-out
// start leaves its own [Cache] behind: it is replaced every time).
bool RememberUser(const Installation& installation) {
  std::ifstream in(installation.File("config.ini"));
  std::stringstream kept;
  bool in_cache = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') in_cache = line.rfind("[Cache]", 0) == 0;
    if (!in_cache) kept << line << "\n";
  }
  kept << "[Cache]\nisRememberPWD=True\nautoLogin=True\nuserName=13800000001\npassword=" << kRememberedPassword
       << "\n";
  return static_cast<bool>(std::ofstream(installation.File("config.ini"), std::ios::trunc) << kept.str());
}

// How often the stand-in's web server log has a request line for `path` (any status).
int Requests(const Installation& installation, const std::string& path) {
  const std::string log = ReadFile(installation.File("standin.log"));
  const std::string line = "\"GET " + path + " HTTP/1.1\"";
  int count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  return count;
}

// The home page's heading "工作台" in the top left of the content area: dark text on
// white (the service's 404 page has a line of small text there at most).
bool ShowsHomeHeading(const std::string& window) {
  const auto colours =
      test_support::ReadWindow(std::strtoul(window.c_str(), nullptr, 10), kContentLeft + 20, kContentTop + 20, 220, 80);
  if (colours.empty()) return false;
  size_t dark = 0;
  for (const auto& c : colours) dark += 2126 * c.r + 7152 * c.g + 722 * c.b < 128 * 10000;
  const double share = static_cast<double>(dark) / static_cast<double>(colours.size());
  return share > 0.04 && share < 0.5;
}

// The installed client, started again and again on a desktop of the test's own.
KELVORA_TEST_TIER(AutoLoginStress, kEndToEnd);

TEST(AutoLoginStress, EveryStartShowsTheHomePageAtTheFirstTry) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::PrivateDisplay display(true);
  ASSERT_TRUE(display.ok()) << "Xvfb or openbox did not start";
  Installation installation;
  DemoService service(installation, installation.File("standin.log"));
  ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

  const int starts = Starts();
  BusyCores busy(BusyCores::AtLeast{2});
  int shown = 0;
  for (int start = 0; start < starts; ++start) {
    const std::string where = "start " + std::to_string(start);
    busy.Adjust();
    ASSERT_TRUE(RememberUser(installation));
    const int homes_before = Requests(installation, "/");
    const std::string engine_log_before = ReadFile(installation.File("cef_temp/cef.log"));
    ClientProcess client(installation, true);
    const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kStartTimeout);
    ASSERT_FALSE(main.empty()) << where << ": no main window\n" << client.Stderr();
    const bool home = test_support::Eventually([&] { return ShowsHomeHeading(main); }, kStartTimeout, 200ms);
    const std::string picture = "autologin_stress_failed.png";
    if (!home) ScreenshotWindow("root", picture);
    if (home && start == starts - 1) ScreenshotWindow(main, "autologin_stress_home.png");
    EXPECT_TRUE(home) << where << ": the main window does not show the home page (" << ScreenPath(picture) << ")";
    EXPECT_EQ(Requests(installation, "/404"), 0) << where << ": the service's 404 page was asked for";
    EXPECT_GT(Requests(installation, "/"), homes_before) << where;
    const std::string engine_log = ReadFile(installation.File("cef_temp/cef.log")).substr(engine_log_before.size());
    EXPECT_NE(engine_log.find("accepted before its first page"), std::string::npos) << where << "\n" << engine_log;
    EXPECT_EQ(engine_log.find("accepted: it chains to"), std::string::npos)
        << where << ": the certificate was refused first\n" << engine_log;
    // 退出's road, as a session's end takes it.
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    EXPECT_EQ(client.WaitForExit(kExitTimeout), 0) << where << ": the client did not end\n" << client.Stderr();
    if (HasFailure()) break;
    ++shown;
  }
  std::printf("%d auto-login starts showed the home page at the first try, at least two runnable tasks per core\n", shown);
}

}  // namespace
}  // namespace client_test
