// The real program on a desktop with a window manager (openbox), against the stand-in
// service, used with the keyboard and the mouse through xdotool: Enter logs in, an error
// box stays above the login window that owns it, the about box stays above the main
// window, the max/restore button follows the window manager, the edges resize the main
// window, and the titles are the
// ones users see in their window lists.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "support/private_display.h"
#include "support/temp_directory.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
namespace fs = std::filesystem;

unsigned long Id(const std::string& window) { return std::stoul(window); }

using test_support::Eventually;

// The web application's address from the installation's config.ini.
std::string WebBaseUrl(const Installation& installation) {
  std::ifstream config(installation.File("config.ini"));
  std::string line, protocol = "https", domain;
  while (std::getline(config, line)) {
    if (line.rfind("Protocol=", 0) == 0) protocol = line.substr(9);
    if (line.rfind("BaseDomain=", 0) == 0) domain = line.substr(11);
  }
  return protocol + "://" + domain;
}

// How many pixels two pictures of the same size differ in, below and right of `offset`
// ("+x+y").
long DifferingPixels(const std::string& a, const std::string& b, const std::string& offset) {
  const std::string crop = " -crop 100%x100%" + offset + " +repage ";
  if (std::system(("convert '" + a + "'" + crop + "'" + a + ".part.png'").c_str()) != 0 ||
      std::system(("convert '" + b + "'" + crop + "'" + b + ".part.png'").c_str()) != 0) {
    return 0;
  }
  return std::strtol(RunCommand("compare -metric AE '" + a + ".part.png' '" + b + ".part.png' null: 2>&1").c_str(),
                     nullptr, 10);
}

// Whether the window shows its caption buttons at its right edge: drawn at that width (an
// area the client has not drawn yet is one flat colour).
bool CaptionButtonsDrawn(const std::string& window, int width) {
  if (!ScreenshotWindow(window, "e2e_caption.png")) return false;
  const std::string colours = RunCommand("convert '" + ScreenPath("e2e_caption.png") + "' -crop 130x40+" +
                                         std::to_string(width - 130) + "+0 +repage -format %k info: 2>/dev/null");
  return std::atoi(colours.c_str()) >= 3;
}

// Centres of two windows within a few pixels of each other.
void ExpectCentredOn(const test_support::PrivateDisplay& display, unsigned long child, unsigned long owner) {
  const auto c = display.GetGeometry(child);
  const auto o = display.GetGeometry(owner);
  EXPECT_NEAR(c.x + c.width / 2, o.x + o.width / 2, 3);
  EXPECT_NEAR(c.y + c.height / 2, o.y + o.height / 2, 3);
}

using WindowsOnDesktop = StandinDesktopTest;

KELVORA_TEST_TIER(WindowsOnDesktop, kEndToEnd);

TEST_F(WindowsOnDesktop, EnterLogsInDialogsStayAboveTheirOwnerAndMaximiseFollowsTheWindowManager) {
  ClientProcess client(installation_, true);

  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm");
  ASSERT_FALSE(login.empty()) << client.Stderr();
  EXPECT_EQ(display_.Title(Id(login)), "登录");
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(login); }));

  // The registration page opens in the stand-alone browser window, the login window's
  // modal dialog; Enter in its address box loads what was typed there.
  ASSERT_TRUE(ClickAt(login, 66, 386));
  const std::string page = WaitForVisibleWindow(client.pid(), "CEF_Control_Example");
  ASSERT_FALSE(page.empty()) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(page); }));
  EXPECT_EQ(display_.Title(Id(page)), "免费注册");
  EXPECT_TRUE(display_.IsAbove(Id(page), Id(login)));
  ExpectCentredOn(display_, Id(page), Id(login));
  ASSERT_TRUE(WaitUntilDrawn(page));
  const std::string before = ScreenPath("e2e_register_before.png");
  ASSERT_TRUE(ClickAt(login, 5, 5));
  EXPECT_TRUE(Eventually([&] { return display_.IsAbove(Id(page), Id(login)) && display_.ActiveWindow() == Id(page); }))
      << "a click on the login window leaves its dialog on top and focused";
  ASSERT_TRUE(ScreenshotWindow(page, "e2e_register_before.png"));
  // The first click selects the address; what is typed replaces it.
  ASSERT_TRUE(ClickAt(page, 400, 62));
  ASSERT_TRUE(Xdotool("type --delay 5 " + WebBaseUrl(installation_) + "/404"));
  ASSERT_TRUE(Xdotool("key Return"));
  const std::string after = ScreenPath("e2e_register_after.png");
  // The typed address reaches the service, then its page shows below the toolbar (the
  // registration page may not have painted yet on a busy machine when "before" was taken).
  EXPECT_TRUE(Eventually([&] {
    return test_support::ReadFile(installation_.File("standin.log")).find("\"GET /404 HTTP/1.1\"") != std::string::npos;
  })) << "Enter in the address box did not load the typed address\n"
      << test_support::ReadFile(installation_.File("cef_temp/cef.log")) << installation_.Logs();
  EXPECT_TRUE(Eventually([&] {
    if (!ScreenshotWindow(page, "e2e_register_after.png")) return false;
    return DifferingPixels(before, after, "+0+96") > 0;
  })) << "the page did not change after Enter in the address box";
  ASSERT_TRUE(Xdotool("key alt+F4"));
  ASSERT_TRUE(Eventually([&] { return FindVisibleWindows(client.pid(), "CEF_Control_Example").empty(); }));
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(login); }));

  // A wrong password longer than the old 32-character cap, then Enter: the server's
  // refusal comes in a box that is the login window's modal dialog.
  ASSERT_TRUE(ClickAt(login, 200, 193));
  ASSERT_TRUE(Xdotool("type --delay 10 13800000001"));
  ASSERT_TRUE(ClickAt(login, 200, 247));
  ASSERT_TRUE(Xdotool("type --delay 5 wrong-password-that-is-longer-than-32-chars"));
  ASSERT_TRUE(Xdotool("key Return"));
  std::string box;
  ASSERT_TRUE(Eventually([&] {
    const auto found = display_.FindByTitle("提示");
    if (!found.empty()) box = std::to_string(found.front());
    return !box.empty();
  })) << client.Stderr();
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(box); }));
  EXPECT_TRUE(display_.IsAbove(Id(box), Id(login)));
  ExpectCentredOn(display_, Id(box), Id(login));
  // A click on the login window leaves the box on top and focused.
  ASSERT_TRUE(ClickAt(login, 30, 480));
  EXPECT_TRUE(Eventually([&] { return display_.IsAbove(Id(box), Id(login)) && display_.ActiveWindow() == Id(box); }))
      << "a click on the login window leaves the box on top and focused";
  display_.Screenshot(ScreenPath("e2e_error_box.png"));
  // Enter answers it and the login window has its input back.
  ASSERT_TRUE(Xdotool("key Return"));
  ASSERT_TRUE(Eventually([&] { return display_.FindByTitle("提示").empty(); }));
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(login); }));

  // The right password, typed over the old one, and Enter.
  ASSERT_TRUE(ClickAt(login, 200, 247));
  ASSERT_TRUE(Xdotool("key ctrl+a BackSpace"));
  ASSERT_TRUE(Xdotool("type --delay 10 kelvora123"));
  ASSERT_TRUE(Xdotool("key Return"));
  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm");
  ASSERT_FALSE(main.empty()) << client.Stderr();
  EXPECT_TRUE(FindVisibleWindows(client.pid(), "LoginForm").empty());
  EXPECT_EQ(display_.Title(Id(main)), "MultiBrowser");
  ASSERT_TRUE(WaitUntilDrawn(main));

  // Maximised by the window manager: one click on the max/restore button restores.
  const auto normal = display_.GetGeometry(Id(main));
  ASSERT_TRUE(display_.SetMaximized(Id(main), true));
  ASSERT_TRUE(Eventually([&] { return display_.GetGeometry(Id(main)).width > normal.width; }));
  const auto maximised = display_.GetGeometry(Id(main));
  // The window drawn at its new size: its caption buttons stand where the click goes.
  ASSERT_TRUE(Eventually([&] { return CaptionButtonsDrawn(main, maximised.width); }));
  display_.Screenshot(ScreenPath("e2e_maximised.png"));
  ASSERT_TRUE(ClickAt(main, maximised.width - 67, 20));
  EXPECT_TRUE(Eventually([&] { return display_.GetGeometry(Id(main)).width == normal.width; }))
      << "the first click on the max/restore button restores the window";

  int nudge = 0;
  // Moved by its caption first: the window manager takes that drag's release, and the
  // next press on an edge must still start a resize.
  const auto unmoved = display_.GetGeometry(Id(main));
  ASSERT_TRUE(Xdotool("mousemove --window " + main + " 300 20 mousedown 1"));
  EXPECT_TRUE(Eventually(
      [&] {
        nudge = 1 - nudge;
        Xdotool("mousemove --window " + main + " " + std::to_string(300 + nudge) + " 20");
        Xdotool("mousemove " + std::to_string(unmoved.x + 340 + nudge) + " " + std::to_string(unmoved.y + 50));
        return display_.GetGeometry(Id(main)).x >= unmoved.x + 30;
      },
      test_support::kStateDeadline, 100ms))
      << "the caption moves the window";
  ASSERT_TRUE(Xdotool("mouseup 1"));

  // The page covers the window's edges; dragging its bottom-right corner still resizes it.
  const auto unresized = display_.GetGeometry(Id(main));
  ASSERT_TRUE(Eventually([&] { return CaptionButtonsDrawn(main, unresized.width); }));
  ASSERT_TRUE(Xdotool("mousemove --window " + main + " " + std::to_string(unresized.width - 2) + " " +
                      std::to_string(unresized.height - 2) + " mousedown 1"));
  // The window manager takes the drag over once the client has asked it to; motion before
  // that is not a resize. So the hand keeps moving toward the target until the window follows.
  EXPECT_TRUE(Eventually(
      [&] {
        nudge = 1 - nudge;
        Xdotool("mousemove --window " + main + " " + std::to_string(unresized.width - 2 + 60 + nudge) + " " +
                std::to_string(unresized.height - 2 + 40));
        const auto now = display_.GetGeometry(Id(main));
        return now.width >= unresized.width + 40 && now.height >= unresized.height + 25;
      },
      test_support::kStateDeadline, 100ms));
  ASSERT_TRUE(Xdotool("mouseup 1"));

  // The about box from the user menu: above the main window, centred on it, focused.
  const auto restored = display_.GetGeometry(Id(main));
  ASSERT_TRUE(ClickAt(main, restored.width - 209, 20));
  std::string menu;
  ASSERT_TRUE(Eventually([&] {
    const auto found = display_.FindByTitle("KIT_MENU_WINDOW");
    if (!found.empty()) menu = std::to_string(found.front());
    return !menu.empty();
  }));
  const auto m = display_.GetGeometry(Id(menu));
  // "关于", the fourth row of the user menu.
  ASSERT_TRUE(Xdotool("mousemove " + std::to_string(m.x + 40) + " " + std::to_string(m.y + 118) + " click 1"));
  std::string about;
  ASSERT_TRUE(Eventually([&] {
    const auto found = display_.FindByTitle("关于");
    if (!found.empty()) about = std::to_string(found.front());
    return !about.empty();
  }));
  ASSERT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(about); }));
  ExpectCentredOn(display_, Id(about), Id(main));
  ASSERT_TRUE(ClickAt(main, 300, 500));
  EXPECT_TRUE(Eventually([&] { return display_.IsAbove(Id(about), Id(main)) && display_.ActiveWindow() == Id(about); }))
      << "a click on the main window leaves the about box on top and focused";
  display_.Screenshot(ScreenPath("e2e_about.png"));
  // Alt+F4 closes it; the main window takes input again.
  ASSERT_TRUE(Xdotool("key alt+F4"));
  EXPECT_TRUE(Eventually([&] { return display_.ActiveWindow() == Id(main); }));
}

}  // namespace
