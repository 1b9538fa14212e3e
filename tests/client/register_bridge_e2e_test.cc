// The real program on a desktop with a window manager, against the stand-in service:
// before anyone has logged in, the registration window opened from the login window
// shows a page of the web application whose native page functions are answered.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client_process.h"
#include "standin_webapi.h"
#include "support/private_display.h"
#include "support/standin_process.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
namespace fs = std::filesystem;

using test_support::Eventually;

// The reports of the stand-in's page script (every answer a page got from the client).
Json::Value PageReports(const std::string& base_url, const std::string& ca_file) {
  return test_support::StandinControl(base_url, ca_file)["reports"];
}

KELVORA_TEST_TIER(RegisterWindowBeforeLogin, kEndToEnd);

TEST(RegisterWindowBeforeLogin, ThePagesFunctionsAreAnswered) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  test_support::PrivateDisplay display(true);
  ASSERT_TRUE(display.ok()) << "Xvfb with openbox did not start";
  Installation installation;
  test_support::StandinProcess service(
      "demo.py", {installation.dir(), "--state-dir", installation.dir() + "standin", "--push-every", "3600"},
      std::string(), test_support::kStateDeadline);
  ASSERT_TRUE(service.ready()) << "the stand-in service did not start";

  // The registration page of this service calls "showMsgBox" once it has loaded.
  ASSERT_TRUE(installation.AddServerSetting(
      "RegisterUri", "/index.html?call=showMsgBox&params=%7B%22title%22%3A%22%E6%B3%A8%E5%86%8C%22%2C"
                     "%22content%22%3A%22%E6%B3%A8%E5%86%8C%E9%A1%B5%E7%9A%84%E6%B6%88%E6%81%AF%22%7D"));
  const std::string base_url = installation.WebBaseUrl();
  const std::string ca_file = installation.Setting("CaFile");

  ClientProcess client(installation, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return display.ActiveWindow() == std::stoul(login); }));

  // 免费注册, with the mouse.
  ASSERT_TRUE(Xdotool("mousemove --window " + login + " 66 386 click 1"));
  const std::string page = WaitForVisibleWindow(client.pid(), "CEF_Control_Example");
  ASSERT_FALSE(page.empty()) << client.Stderr();

  // The page's call is answered: its message box stands over the registration window.
  ASSERT_TRUE(Eventually([&] { return !FindVisibleWindows(client.pid(), "MsgBox").empty(); }))
      << client.Stderr();
  const std::string box = FindVisibleWindows(client.pid(), "MsgBox").front();
  EXPECT_TRUE(Eventually([&] { return display.IsAbove(std::stoul(box), std::stoul(page)); }));
  EXPECT_TRUE(WaitUntilDrawn(box));
  const fs::path screens = fs::path(KELVORA_BINARY_DIR) / "screens";
  fs::create_directories(screens);
  EXPECT_EQ(std::system(("import -window root " + (screens / "register_page_message.png").string()).c_str()), 0);

  // And the page heard back: no error.
  bool answered = false;
  EXPECT_TRUE(Eventually([&] {
    for (const Json::Value& report : PageReports(base_url, ca_file)) {
      if (report["call"].asString() == "showMsgBox" && report.isMember("error") && !report["error"].asBool()) {
        answered = true;
      }
    }
    return answered;
  })) << client.Stderr();
}

}  // namespace
