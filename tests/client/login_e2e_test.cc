// The real program under X against the whole stand-in service: a user types the mobile
// number and the password into the login window and signs in.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/client_process.h"
#include "client/standin_demo.h"
#include "support/private_display.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
namespace fs = std::filesystem;

KELVORA_TEST_TIER(LoginEndToEnd, kEndToEnd);

TEST(LoginEndToEnd, TypedPasswordLoginOpensTheMainWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The clicks go to window coordinates: no window of a parallel test may cover ours.
  test_support::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  Installation installation;
  DemoService service(installation);
  ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

  ClientProcess client(installation, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(WaitUntilDrawn(login));

  // The fields by their place in the skin (400 x 520): mobile number, password, log in.
  ASSERT_TRUE(Xdotool("windowfocus --sync " + login));
  ASSERT_TRUE(ClickAt(login, 200, 193));
  ASSERT_TRUE(Xdotool("type --delay 20 13800000001"));
  ASSERT_TRUE(ClickAt(login, 200, 247));
  ASSERT_TRUE(Xdotool("type --delay 20 kelvora123"));
  EXPECT_TRUE(ScreenshotWindow(login, "login_filled.png"));
  ASSERT_TRUE(ClickAt(login, 200, 340));

  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "LoginForm")) << "the login window closes";
  EXPECT_FALSE(client.WaitForExit(500ms).has_value()) << "closing the login window after a login does not quit";

  if (!fs::exists(installation.File("resources/themes/default/multi_browser/multi_browser.xml"))) {
    GTEST_SKIP() << "this build has no main window yet";
  }
  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
  ASSERT_FALSE(main.empty()) << client.Stderr();
  EXPECT_TRUE(WaitUntilDrawn(main));
  EXPECT_TRUE(ScreenshotWindow(main, "main_after_login.png"));
}

}  // namespace
