// The real program on a desktop with a window manager (openbox), against the stand-in
// service, in a copy of the installation whose browser module cannot start: cut short,
// missing, or whole but with an engine that does not start. The user is never left with
// a client that vanished: a box says that the browser component cannot start and to
// reinstall (over the login window, which waits behind it, when the module fails after
// the login window's first paint), Enter or a click closes it, and the client ends with
// a failure code; its log says why.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace client_test {
namespace {

using namespace std::chrono_literals;
using test_support::Eventually;
namespace fs = std::filesystem;

unsigned long Id(const std::string& window) { return std::stoul(window); }

// The message box's 确定 button (msgbox.xml: 380 x 200, the button at the right of the
// 56-pixel bottom row) and the login window's fields (login.xml).
constexpr int kOkButtonX = 380 - 16 - 44, kOkButtonY = 200 - 56 + 10 + 15;
constexpr int kLoginFieldsX = 200, kPhoneFieldY = 193, kPasswordFieldY = 247, kLoginButtonY = 340;

class ClientWithoutBrowserModule : public StandinDesktopTest {
 protected:
  std::string Module() const { return installation_.File("libkelvora_browser.so"); }

  // The client's log files ("logs/" in its current folder, one per day).
  std::string ClientLog() const { return installation_.Logs(); }

  // The box that tells the user, once it is on the screen and drawn; its picture goes to
  // `picture`.
  std::string WaitForTheBox(ClientProcess& client, const std::string& picture) {
    const std::string box = WaitForVisibleWindow(client.pid(), "MsgBox", 60s);
    if (box.empty()) return box;
    EXPECT_TRUE(WaitUntilDrawn(box));
    EXPECT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(box); }, 10s)) << "the box has the keyboard";
    EXPECT_TRUE(ScreenshotWindow("root", picture));
    return box;
  }
};

KELVORA_TEST_TIER(ClientWithoutBrowserModule, kEndToEnd);

TEST_F(ClientWithoutBrowserModule, ACutOffModuleIsExplainedOverTheLoginWindowAndEnterEndsTheClient) {
  // Cut short, as an interrupted copy leaves it: the loader would read past its end.
  fs::resize_file(Module(), 64 * 1024);
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", 60s);
  ASSERT_FALSE(login.empty()) << client.Stderr();

  const std::string box = WaitForTheBox(client, "browser_module_cut_off.png");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  EXPECT_TRUE(display_.IsAbove(Id(box), Id(login)));
  // The login window waits behind the box: its 免费注册 opens nothing meanwhile.
  ASSERT_TRUE(ClickAt(login, 66, 386));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "CEF_Control_Example").empty());
  ASSERT_TRUE(Xdotool("windowactivate --sync " + box));

  ASSERT_TRUE(Xdotool("key --clearmodifiers Return"));
  EXPECT_EQ(client.WaitForExit(30s), 1) << client.Stderr();
  const std::string log = ClientLog();
  EXPECT_NE(log.find("the browser module " + Module() + " cannot be loaded: its section headers are cut off"),
            std::string::npos)
      << log;
}

TEST_F(ClientWithoutBrowserModule, AMissingModuleIsExplainedAndAClickOnOkEndsTheClient) {
  fs::remove(Module());
  ClientProcess client(installation_, true);
  const std::string box = WaitForTheBox(client, "browser_module_missing.png");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  ASSERT_TRUE(ClickAt(box, kOkButtonX, kOkButtonY));
  EXPECT_EQ(client.WaitForExit(30s), 1) << client.Stderr();
  EXPECT_NE(ClientLog().find("the browser module " + Module() + " cannot be loaded"), std::string::npos);
}

TEST_F(ClientWithoutBrowserModule, AnEngineThatDoesNotStartIsExplainedAtLoginAndAClickEndsTheClient) {
  fs::copy_file(KELVORA_ENGINELESS_MODULE, Module(), fs::copy_options::overwrite_existing);
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", 60s);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(WaitUntilDrawn(login));
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(login); }));
  const std::string at = "mousemove --window " + login + " " + std::to_string(kLoginFieldsX) + " ";
  ASSERT_TRUE(Xdotool(at + std::to_string(kPhoneFieldY) + " click 1 type --delay 20 13800000001"));
  ASSERT_TRUE(Xdotool(at + std::to_string(kPasswordFieldY) + " click 1 type --delay 20 kelvora123"));
  ASSERT_TRUE(ClickAt(login, kLoginFieldsX, kLoginButtonY));

  // 登录 needs the engine: the login window has gone, the box stands alone.
  const std::string box = WaitForTheBox(client, "browser_engine_at_login.png");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "LoginForm").empty());
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "MultiBrowserForm").empty());
  ASSERT_TRUE(ClickAt(box, kOkButtonX, kOkButtonY));
  EXPECT_EQ(client.WaitForExit(30s), 1) << client.Stderr();
  EXPECT_NE(ClientLog().find("the browser engine did not start"), std::string::npos);
}

}  // namespace
}  // namespace client_test
