// The real program under X against the whole stand-in service: a user types the mobile
// number and the password into the login window and signs in.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "client_process.h"
#include "support/private_display.h"
#include "support/standin_process.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
namespace fs = std::filesystem;

// tools/standin/demo.py for an installation folder: it writes config.ini and serverca.pem
// there and runs until it is told to stop. It starts several servers, so it gets longer to
// come up than a single one.
class DemoService {
 public:
  explicit DemoService(const Installation& installation)
      : process_("demo.py",
                 {installation.dir(), "--state-dir", installation.dir() + "standin", "--push-every", "3600"},
                 std::string(), 60s) {}
  bool ready() const { return process_.ready(); }

 private:
  test_support::StandinProcess process_;
};

bool Screenshot(const std::string& window, const std::string& name) {
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  return std::system(("import -window " + window + " " + (screens / name).string()).c_str()) == 0;
}

TEST(LoginEndToEnd, TypedPasswordLoginOpensTheMainWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The clicks go to window coordinates: no window of a parallel test may cover ours.
  test_support::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  Installation installation;
  DemoService service(installation);
  ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

  ClientProcess client(installation, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", 20s);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  std::this_thread::sleep_for(300ms);  // the first frame

  // The fields by their place in the skin (400 x 520): mobile number, password, log in.
  ASSERT_TRUE(Xdotool("windowfocus --sync " + login));
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 200 193 click 1"));
  ASSERT_TRUE(Xdotool("type --delay 20 13800000001"));
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 200 247 click 1"));
  ASSERT_TRUE(Xdotool("type --delay 20 kelvora123"));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Screenshot(login, "login_filled.png"));
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 200 340 click 1"));

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!FindVisibleWindows(client.pid(), "LoginForm").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(FindVisibleWindows(client.pid(), "LoginForm").empty()) << "the login window closes";
  EXPECT_FALSE(client.WaitForExit(500ms).has_value()) << "closing the login window after a login does not quit";

  if (!fs::exists(installation.File("resources/themes/default/multi_browser/multi_browser.xml"))) {
    GTEST_SKIP() << "this build has no main window yet";
  }
  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", 20s);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  std::this_thread::sleep_for(2s);  // the page
  EXPECT_TRUE(Screenshot(main, "main_after_login.png"));
}

}  // namespace
