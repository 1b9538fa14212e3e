// The real program under X with a window manager, against the whole stand-in service:
// addresses from outside that are no web pages are refused where a user meets them. A
// script typed into the registration window's address box runs nothing (a message says
// why), and a pushed message whose detail address only contains "https" opens the
// notification page instead of that address. A page that sends the top level to the
// service's host over plain http does not take the session cookies along.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/temp_directory.h"
#include "support/tier.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;

using test_support::Eventually;
using test_support::kStateDeadline;

// Single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The registration window's address box and the toast's details button (window
// coordinates from cef.xml and notify_form.xml).
constexpr int kAddressBoxX = 480;
constexpr int kAddressBoxY = 1 + 40 + 22;
constexpr int kDetailButtonX = 280 - 1 - 14 - 42;
constexpr int kDetailButtonY = 176 - 1 - 8 - 14;

class AddressesOnTheRealProgram : public StandinDesktopTest {
 protected:
  std::string StandinLog() const { return test_support::ReadFile(installation_.File("standin.log")); }
  // The client's log files ("logs/" in its current folder, one per day).
  std::string ClientLog() const { return installation_.Logs(); }
  std::string WebBase() const { return installation_.WebBaseUrl(); }
  // tools/demo push with `detail` as the message's detail address; false when no
  // signed-in connection took it.
  bool Push(const std::string& detail) {
    const std::string command = "python3 " KELVORA_SOURCE_DIR "/tools/demo --state " +
                                Quoted(installation_.File("standin")) + " push 有新订单 --type 1 --detail " +
                                Quoted(detail) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // Signs in from the login window by mouse and keyboard; the main window, or empty.
  std::string SignIn(const ClientProcess& client, const std::string& login) {
    if (!Eventually([&] { return display_.ActiveWindow() == std::stoul(login); })) return {};
    if (!Xdotool("mousemove --window " + login + " 200 193 click 1 type --delay 20 13800000001") ||
        !Xdotool("mousemove --window " + login + " 200 247 click 1 type --delay 20 kelvora123") ||
        !ClickAt(login, 200, 340)) {
      return {};
    }
    return WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
  }
};

KELVORA_TEST_TIER(AddressesOnTheRealProgram, kEndToEnd);

TEST_F(AddressesOnTheRealProgram, TypedScriptsAndPushedNonHttpsAddressesOpenNothing) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == std::stoul(login); }));

  // 免费注册, then a script typed into the address box and Enter: a message box, no load.
  ASSERT_TRUE(ClickAt(login, 66, 386));
  const std::string page = WaitForVisibleWindow(client.pid(), "CEF_Control_Example");
  ASSERT_FALSE(page.empty()) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == std::stoul(page); }));
  auto type_address = [&](const std::string& text) {
    return ClickAt(page, kAddressBoxX, kAddressBoxY) && Xdotool("key --clearmodifiers ctrl+a") &&
           Xdotool("type --delay 10 " + Quoted(text)) && Xdotool("key --clearmodifiers Return");
  };
  ASSERT_TRUE(type_address("javascript:location='/hijacked'"));
  ASSERT_TRUE(Eventually([&] { return !FindVisibleWindows(client.pid(), "MsgBox").empty(); }))
      << "the refused address is explained";
  const std::string box = FindVisibleWindows(client.pid(), "MsgBox").front();
  EXPECT_TRUE(Eventually([&] { return display_.IsAbove(std::stoul(box), std::stoul(page)); }));
  std::this_thread::sleep_for(300ms);  // let the box paint for the picture
  EXPECT_TRUE(ScreenshotWindow("root", "address_box_refused.png"));
  ASSERT_TRUE(Xdotool("key --clearmodifiers Return"));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MsgBox"));
  // A web address typed next loads; the script above never ran before it.
  ASSERT_TRUE(type_address(WebBase() + "/index.html?typed"));
  ASSERT_TRUE(service_.WaitForPage("/index.html?typed", kStateDeadline)) << client.Stderr();
  EXPECT_EQ(StandinLog().find("/hijacked"), std::string::npos);
  ASSERT_TRUE(RequestWindowClose(page));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "CEF_Control_Example"));

  // Sign in.
  const std::string main = SignIn(client, login);
  ASSERT_FALSE(main.empty()) << client.Stderr();

  // A pushed message whose detail address is a local file with "https" in its fragment:
  // 查看详情 opens the notification page, never the file.
  const std::string hostile = "file:///etc/passwd#https";
  ASSERT_TRUE(Eventually([&] { return Push(hostile); })) << "the client signs in to the messaging server";
  const std::string toast = WaitForVisibleWindow(client.pid(), "NotifyForm");
  ASSERT_FALSE(toast.empty()) << client.Stderr();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(ScreenshotWindow("root", "address_push_toast.png"));
  ASSERT_TRUE(ClickAt(toast, kDetailButtonX, kDetailButtonY));
  ASSERT_TRUE(service_.WaitForPage("/notification?type=1&tenant=501", kStateDeadline)) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return ClientLog().find("invalid webUrl:" + hostile) != std::string::npos; }))
      << ClientLog();
  EXPECT_EQ(ClientLog().find("jump url:" + hostile), std::string::npos);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(ScreenshotWindow(main, "address_push_fallback.png"));

  // The engine said once whether its web processes are sandboxed.
  const std::string said = client.Stderr();
  const size_t on = said.find("web processes sandboxed"), off = said.find("web processes run without a sandbox");
  EXPECT_NE(on == std::string::npos, off == std::string::npos) << said;
}

TEST_F(AddressesOnTheRealProgram, SessionCookiesOfTheHttpsServiceNeverGoOverPlainHttp) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  const std::string main = SignIn(client, login);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  // The home page, over https, sees the signed-in user's cookies.
  ASSERT_TRUE(
      Eventually([&] { return StandinLog().find("page / over https, cookies: _uid kvr_wtk") != std::string::npos; }))
      << StandinLog();

  // A pushed message whose detail page (https, on the service) sends the top level to the
  // service's host over plain http, on another port; 查看详情 opens it.
  const std::string plain = "http://localhost:" + std::to_string(service_.WebHttpPort()) + "/index.html?plain";
  ASSERT_TRUE(Eventually([&] { return Push(WebBase() + "/redirect?to=" + plain); }))
      << "the client signs in to the messaging server";
  const std::string toast = WaitForVisibleWindow(client.pid(), "NotifyForm");
  ASSERT_FALSE(toast.empty()) << client.Stderr();
  ASSERT_TRUE(ClickAt(toast, kDetailButtonX, kDetailButtonY));
  ASSERT_TRUE(Eventually([&] { return StandinLog().find("page /index.html?plain over http") != std::string::npos; }))
      << StandinLog();
  EXPECT_NE(StandinLog().find("page /index.html?plain over http, cookies: none"), std::string::npos) << StandinLog();
  // What the user sees: that page shows nobody signed in.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(ScreenshotWindow(main, "session_cookie_plain_http.png"));
}

}  // namespace
