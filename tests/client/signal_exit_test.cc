// SIGTERM and SIGINT (a session's logout, `tools/demo stop`, Ctrl+C) end the installed
// client as 退出 does: exit code 0, the pid file removed, the log written to its end.
// Real programs on a desktop of their own against the stand-in service.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

namespace client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadFile;

// Enough for a machine whose every core is busy; a wait ends as soon as its state holds.
constexpr auto kStartTimeout = test_support::kStateDeadline;
constexpr auto kExitTimeout = test_support::kStateDeadline;

// The login window's fields and button (400 x 520 skin).
struct Point {
  int x, y;
};
constexpr Point kPhoneField{200, 193}, kPasswordField{200, 247}, kLoginButton{200, 340};

bool TypeInto(const std::string& window, Point field, const std::string& text) {
  return ClickAt(window, field.x, field.y) && Xdotool("type --delay 20 " + text);
}

class SignalExit : public StandinDesktopTest {
 protected:
  // Ends the client with `signal` and checks the exit road was taken.
  void ExpectEndsAsOnExit(ClientProcess& client, int signal) {
    ASSERT_TRUE(fs::exists(installation_.File("kelvora.pid")));
    ASSERT_EQ(::kill(client.pid(), signal), 0);
    EXPECT_EQ(client.WaitForExit(kExitTimeout), 0) << "killed or hung instead of ending\n" << client.Stderr();
    EXPECT_FALSE(fs::exists(installation_.File("kelvora.pid")));
    // Written just before the end: the log reached the disk at the exit.
    EXPECT_NE(installation_.Logs().find("signal " + std::to_string(signal) + " ("), std::string::npos)
        << installation_.Logs();
  }
};

KELVORA_TEST_TIER(SignalExit, kEndToEnd);

TEST_F(SignalExit, SigintAtTheLoginWindowEndsTheClientAndRemovesItsPidFile) {
  ClientProcess client(installation_, true);
  ASSERT_FALSE(WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout).empty()) << client.Stderr();
  ExpectEndsAsOnExit(client, SIGINT);
}

TEST_F(SignalExit, SigtermAfterALoginLeavesThroughTheMainWindowsExitRoad) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kStartTimeout);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(WaitUntilDrawn(login));
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(TypeInto(login, kPhoneField, "13800000001"));
  ASSERT_TRUE(TypeInto(login, kPasswordField, "kelvora123"));
  ASSERT_TRUE(ClickAt(login, kLoginButton.x, kLoginButton.y));
  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kStartTimeout);
  if (main.empty()) ScreenshotWindow("root", "signal_exit_no_main_window.png");
  ASSERT_FALSE(main.empty()) << client.Stderr() << installation_.Logs();

  ExpectEndsAsOnExit(client, SIGTERM);
  // As 退出: the service hears the log-out (its log line may follow the answer).
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return ReadFile(installation_.File("standin.log")).find("user.logout") != std::string::npos; }))
      << ReadFile(installation_.File("standin.log"));
}

}  // namespace
}  // namespace client_test
