// The real program under X with a window manager, against the whole stand-in service, used
// from the keyboard as a user without a mouse (or with a page open) uses it: the login
// window by Tab, Space and Enter; Esc typed in a page stays in the page while the main
// window's Ctrl shortcuts still work from there; a click on the caption gives the window
// the keyboard back; menus, dialogs and message boxes close on Esc and on a chosen item;
// arrow keys leave the keyboard where the focus mark shows it, and a click into a page
// takes the mark off the window. What the user sees is read from the screen (pixels of known places) and from the window
// manager (titles, the active window).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "client/client_process.h"
#include "client/standin_desktop.h"
#include "client/tray_host.h"
#include "support/private_display.h"
#include "support/tier.h"

namespace {

using namespace std::chrono_literals;
using namespace client_test;
namespace fs = std::filesystem;

unsigned long Id(const std::string& window) { return std::stoul(window); }

// How long a state may take to come about on a machine whose every core is busy; a
// wait ends as soon as the state holds.
constexpr std::chrono::milliseconds kDeadline = test_support::kStateDeadline;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool Near(const Rgb& o) const { return std::abs(r - o.r) <= 8 && std::abs(g - o.g) <= 8 && std::abs(b - o.b) <= 8; }
};

// The colours of `width` points of a window's row, from (x, y) rightwards, as the screen
// shows them (read in this process: a screenshot program a look costs seconds on a busy
// machine).
std::vector<Rgb> RowOf(const std::string& window, int x, int y, int width) {
  std::vector<Rgb> row;
  for (const auto& c : test_support::ReadWindow(Id(window), x, y, width, 1)) row.push_back({c.r, c.g, c.b});
  return row;
}

// The colour a window shows at one of its points.
Rgb PixelOf(const std::string& window, int x, int y) {
  const std::vector<Rgb> row = RowOf(window, x, y, 1);
  return row.empty() ? Rgb{} : row.front();
}

bool Shows(const std::string& window, int x, int y, const Rgb& colour, std::chrono::milliseconds timeout = kDeadline) {
  return Eventually([&] { return PixelOf(window, x, y).Near(colour); }, timeout);
}

const Rgb kWhite{255, 255, 255};
const Rgb kAccent{0x2f, 0x80, 0xed};   // the kit's check boxes and focus mark
const Rgb kFormWaiting{0xdd, 0xdd, 0xdd};  // "/form" before anything is typed
const Rgb kTyped{0x2e, 0x8b, 0x57};    // "/form": the field holds "kelvora"
const Rgb kEscaped{0xd2, 0x69, 0x1e};  // "/form": the page saw Esc

// The login skin (login_form.xml) at a display scale of 1.
constexpr int kFieldLeft = 40;
constexpr int kPasswordMiddle = 247;
constexpr int kRememberMiddle = 293;   // the "记住密码" check box row
constexpr int kSmsButtonX = 305;       // "获取验证码", on the SMS page where the password is
// The left sides of the focus marks round 记住密码, 自动登录 and 登 录.
constexpr int kRememberMarkX = 35;
constexpr int kAutoLoginMarkX = 255;
constexpr int kLoginButtonMarkX = 35;
constexpr int kLoginButtonMiddle = 340;
// The main window (multi_browser.xml): caption 40, navigation bar 38, a line.
constexpr int kContentTop = 40 + 38 + 1;
// The form page (tools/standin/pages/form.html): a row of its "typed" band.
constexpr int kFormTypedY = kContentTop + 200;
// The links page (tools/standin/pages/links.html): a row of its band, grey once the page
// shows, purple once its link had the keyboard.
constexpr int kLinksBandY = kContentTop + 200;
const Rgb kLinksShown{0xdd, 0xdd, 0xdd};
const Rgb kLinkReached{0x8a, 0x2b, 0xe2};
// The home tab's header (the strip's first, 42 wide from x 96): the left side of a focus
// mark round it, and a point of its own face (white while it is the tab shown).
constexpr int kHomeTabMarkX = 96 - 5;
constexpr int kHomeTabFaceX = 118;
// The settings dialog (setting_form.xml): the left side of a focus mark round a check box,
// and the middle of each setting's row.
constexpr int kSettingMarkX = 28 - 5;
constexpr int kSettingRows[] = {113, 155, 197};
constexpr int kHelpX = 1200 - 1 - 44 - 44 - 40 - 8 - 40 - 64 - 26;
constexpr int kUserMenuFromRight = 209;
constexpr int kMenuRow = 32;  // menu rows below a padding of 5

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adds a [Server] setting to the installation's config.ini.
bool AddServerSetting(const Installation& installation, const std::string& line) {
  std::string ini = ReadFile(installation.File("config.ini"));
  const size_t server = ini.find("[Server]");
  if (server == std::string::npos) return false;
  ini.insert(ini.find('\n', server) + 1, line + "\n");
  std::ofstream(installation.File("config.ini"), std::ios::trunc) << ini;
  return true;
}

class KeyboardOnTheRealProgram : public StandinDesktopTest {
 protected:
  // Keys go to the window that has the keyboard focus, as a user's do.
  static bool Key(const std::string& keys) { return Xdotool("key --clearmodifiers --delay 60 " + keys); }
  static bool Type(const std::string& text) { return Xdotool("type --delay 30 " + text); }

  std::string WaitForTitle(const std::string& title, std::chrono::milliseconds timeout = kDeadline) {
    std::string found;
    Eventually([&] {
      const auto windows = display_.FindByTitle(title);
      if (!windows.empty()) found = std::to_string(windows.front());
      return !found.empty();
    }, timeout);
    return found;
  }
  bool Gone(const std::string& title) {
    return Eventually([&] { return display_.FindByTitle(title).empty(); });
  }
  bool Active(const std::string& window) {
    return Eventually([&] { return display_.ActiveWindow() == Id(window); });
  }

  std::string LogIn(const ClientProcess& client) {
    const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
    if (login.empty() || !Xdotool("windowactivate --sync " + login) || !Active(login)) return {};
    // The keyboard starts in the mobile number field.
    if (!Type("13800000001") || !Key("Tab") || !Type("kelvora123") || !Key("Return")) return {};
    const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline);
    if (main.empty() || !Xdotool("windowactivate --sync " + main) || !Active(main)) return {};
    return main;
  }

  // 帮助 opens the form page at `address` (the installation's HelpUri) in a new tab; the
  // user clicks into its field. False when the page did not show.
  bool OpenFormAndClickItsField(const std::string& main, const std::string& address) {
    return ClickAt(main, kHelpX, 20) && service_.WaitForPage(address, kDeadline) &&
           Shows(main, 600, kFormTypedY, kFormWaiting, kDeadline) && ClickAt(main, 1 + 190, kContentTop + 55);
  }

  // Opens the user menu from the main window's "账户" button.
  std::string OpenUserMenu(const std::string& main) {
    const auto g = display_.GetGeometry(Id(main));
    if (!ClickAt(main, g.width - kUserMenuFromRight, 20)) return {};
    const std::string menu = WaitForTitle("KIT_MENU_WINDOW");
    return !menu.empty() && Active(menu) ? menu : std::string();
  }
  bool ChooseMenuRow(const std::string& menu, int row) { return ClickAt(menu, 60, 5 + kMenuRow * row + 16); }

  // Every log file of the client (the daily file's name carries the date).
  std::string ClientLog() const { return installation_.Logs(); }
};

KELVORA_TEST_TIER(KeyboardOnTheRealProgram, kEndToEnd);

TEST_F(KeyboardOnTheRealProgram, TheLoginWindowIsUsedByTheKeyboardAlone) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(Active(login));

  // The mobile number field has the keyboard from the start; Tab moves on to the password,
  // whose field shows it has the focus.
  ASSERT_TRUE(Type("13800000001"));
  EXPECT_FALSE(PixelOf(login, kFieldLeft + 1, kPasswordMiddle).Near(kAccent));
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(Shows(login, kFieldLeft + 1, kPasswordMiddle, kAccent)) << "the password field shows its focus";
  ScreenshotWindow(login, "keys_login_password_focus.png");
  // One frame: inside it, above the caret, the field is blank from its left side to past
  // where the text starts (the text widget's theme once drew a second frame inside).
  const std::vector<Rgb> inside = RowOf(login, kFieldLeft + 4, kPasswordMiddle - 14, 32);
  ASSERT_EQ(inside.size(), 32u);
  for (size_t i = 0; i < inside.size(); ++i) {
    EXPECT_TRUE(inside[i].Near(kWhite)) << "a second frame at x " << kFieldLeft + 4 + static_cast<int>(i);
  }
  ASSERT_TRUE(Type("wrong-password"));
  ASSERT_TRUE(Key("Return"));
  const std::string box = WaitForTitle("提示");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  ASSERT_TRUE(Active(box));
  ScreenshotWindow("root", "keys_login_error_box.png");
  // Esc answers the box (it has OK alone); the password field has the keyboard again.
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Gone("提示"));
  ASSERT_TRUE(Active(login));
  EXPECT_TRUE(Shows(login, kFieldLeft + 1, kPasswordMiddle, kAccent));
  ASSERT_TRUE(Key("ctrl+a BackSpace"));
  ASSERT_TRUE(Type("kelvora123"));

  // Tab reaches the check boxes, the login button, the links and the page headers in the
  // order they stand; Space ticks 记住密码, Space on 短信登录 shows the SMS page and Enter on
  // 密码登录 the password page again.
  ASSERT_TRUE(Key("Tab space"));
  EXPECT_TRUE(Shows(login, kFieldLeft + 10, kRememberMiddle + 4, kAccent)) << "记住密码 ticked";
  ScreenshotWindow(login, "keys_login_remember_focus.png");
  ASSERT_TRUE(Key("Tab Tab Tab Tab Tab Tab space"));  // 自动登录, 登 录, the links, 密码登录, 短信登录
  EXPECT_TRUE(Eventually([&] { return !PixelOf(login, kSmsButtonX, kPasswordMiddle).Near(kWhite); }))
      << "the SMS page with its code button";
  ScreenshotWindow(login, "keys_login_sms_page.png");
  ASSERT_TRUE(Key("shift+Tab Return"));
  EXPECT_TRUE(Shows(login, kSmsButtonX, kPasswordMiddle, kWhite)) << "the password page";

  // Enter on 免费注册 (before the headers) opens the registration window over the login
  // window; when it has closed, the keyboard is back where it was.
  ASSERT_TRUE(Key("shift+Tab shift+Tab Return"));
  const std::string page = WaitForVisibleWindow(client.pid(), "CEF_Control_Example", kDeadline);
  ASSERT_FALSE(page.empty()) << client.Stderr();
  ASSERT_TRUE(Active(page));
  ASSERT_TRUE(Key("alt+F4"));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "CEF_Control_Example", kDeadline));
  ASSERT_TRUE(Active(login));
  // 登 录, just before the link, by Enter.
  ASSERT_TRUE(Key("shift+Tab Return"));
  const std::string main = WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  EXPECT_NE(ReadFile(installation_.File("config.ini")).find("isRememberPWD=True"), std::string::npos);
}

TEST_F(KeyboardOnTheRealProgram, SmsSignInByTheKeyboardAlone) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(Active(login));

  // The keyboard starts in the empty mobile number field: Shift+Tab reaches 短信登录, the
  // last stop, and Space shows the SMS page; Tab goes round to the number, the code and
  // 获取验证码.
  ASSERT_TRUE(Key("shift+Tab space"));
  ASSERT_TRUE(Eventually([&] { return !PixelOf(login, kSmsButtonX, kPasswordMiddle).Near(kWhite); }))
      << "the SMS page";
  ASSERT_TRUE(Key("Tab Tab Tab Return"));
  // Without a number a box says so. It opens with the keyboard on its button: Space
  // answers it at once, and the number field has the keyboard again.
  std::string box = WaitForTitle("提示");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  ASSERT_TRUE(Active(box));
  ScreenshotWindow("root", "keys_box_default_button.png");
  ASSERT_TRUE(Key("space"));
  ASSERT_TRUE(Gone("提示"));
  ASSERT_TRUE(Active(login));
  ASSERT_TRUE(Type("13800000001"));

  // 获取验证码: the box says the code was sent; Enter closes it and the keyboard is in the
  // code field, where the code typed next lands: Enter signs in with it.
  ASSERT_TRUE(Key("Tab Tab Return"));
  box = WaitForTitle("提示");
  ASSERT_FALSE(box.empty()) << client.Stderr();
  ASSERT_TRUE(Active(box));
  ScreenshotWindow("root", "keys_sms_code_sent.png");
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(Gone("提示"));
  ASSERT_TRUE(Active(login));
  ASSERT_TRUE(Type("123456"));
  ScreenshotWindow(login, "keys_sms_code_typed.png");
  ASSERT_TRUE(Key("Return"));
  EXPECT_FALSE(WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline).empty()) << "signed in by the code";
}

// A page busy at every pointer move: the keys typed right after a click into its field
// all land in the field, none before it.
TEST_F(KeyboardOnTheRealProgram, KeysTypedRightAfterAClickInABusyPageAllReachItsField) {
  ASSERT_TRUE(AddServerSetting(installation_, "HelpUri=/form?busy=1"));
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(OpenFormAndClickItsField(main, "/form?busy=1"));
  ASSERT_TRUE(Type("kelvora"));
  EXPECT_TRUE(Shows(main, 600, kFormTypedY, kTyped)) << "the whole text in the field";
  ScreenshotWindow(main, "keys_busy_page_typed.png");
}

TEST_F(KeyboardOnTheRealProgram, APageKeepsItsEscAndTheCaptionGivesTheKeyboardBackToTheWindow) {
  ASSERT_TRUE(AddServerSetting(installation_, "HelpUri=/form"));
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();

  // The help button opens the form page in a new tab; the user types into its field.
  ASSERT_TRUE(OpenFormAndClickItsField(main, "/form"));
  const int typed_y = kFormTypedY, escaped_y = kContentTop + 380;
  ASSERT_TRUE(Type("kelvora"));
  ASSERT_TRUE(Shows(main, 600, typed_y, kTyped)) << "the typed text";

  // Esc: the page sees it; the tab, its text and the window stay.
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Shows(main, 600, escaped_y, kEscaped)) << "the page got Esc";
  // A tab that the Esc closed after all would be missing from the Ctrl+Tab walk below.
  EXPECT_TRUE(PixelOf(main, 600, typed_y).Near(kTyped)) << "the tab and its text are kept";
  EXPECT_FALSE(FindVisibleWindows(client.pid(), "MultiBrowserForm").empty());
  ScreenshotWindow(main, "keys_page_escape.png");

  // Ctrl+K and Ctrl+Tab still work from inside a page: the order page opens, then Ctrl+Tab
  // walks round to the form tab again (home, form, order).
  ASSERT_TRUE(Key("ctrl+k"));
  ASSERT_TRUE(service_.WaitForPage("/sell/order/add?type=add", kDeadline));
  ASSERT_TRUE(Eventually([&] { return !PixelOf(main, 600, typed_y).Near(kTyped); }));
  ASSERT_TRUE(Key("ctrl+Tab"));
  ASSERT_TRUE(Eventually([&] { return PixelOf(main, 600, typed_y).Near(kWhite); })) << "the home tab";
  ASSERT_TRUE(Key("ctrl+Tab"));
  ASSERT_TRUE(Shows(main, 600, typed_y, kTyped)) << "the form tab again";
  // Ctrl+Shift+Tab walks back: the home tab, round to the order tab, the form tab.
  ASSERT_TRUE(Key("ctrl+shift+Tab"));
  EXPECT_TRUE(Shows(main, kHomeTabFaceX, 10, kWhite)) << "the home tab";
  ASSERT_TRUE(Key("ctrl+shift+Tab"));
  EXPECT_TRUE(Eventually([&] { return !PixelOf(main, kHomeTabFaceX, 10).Near(kWhite); })) << "round to the order tab";
  ASSERT_TRUE(Key("ctrl+shift+Tab"));
  ASSERT_TRUE(Shows(main, 600, typed_y, kTyped)) << "back at the form tab";
  ScreenshotWindow(main, "keys_ctrl_shift_tab.png");

  // Tab at the page's end (its one field) leaves the page for the window's next stop, the
  // home tab, which shows the mark at once.
  ASSERT_TRUE(ClickAt(main, 1 + 190, kContentTop + 55));
  EXPECT_FALSE(PixelOf(main, kHomeTabMarkX, 22).Near(kAccent));
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(Shows(main, kHomeTabMarkX, 22, kAccent)) << "the home tab marked";
  ScreenshotWindow(main, "keys_tab_out_of_page.png");

  // A click on the caption gives the keyboard to the window: Esc now closes the tab.
  ASSERT_TRUE(ClickAt(main, 50, 20));
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Eventually([&] { return !PixelOf(main, 600, typed_y).Near(kTyped); })) << "the form tab is closed";
  EXPECT_FALSE(FindVisibleWindows(client.pid(), "MultiBrowserForm").empty());
  ScreenshotWindow(main, "keys_caption_escape.png");
}

TEST_F(KeyboardOnTheRealProgram, MenusDialogsAndBoxesCloseOnEscAndOnAChosenItem) {
  // A desktop without any web browser: no application folders at all.
  const std::string bare = installation_.File("bare_xdg");
  fs::create_directories(bare + "/data");
  for (const char* kept : {"glib-2.0", "icons", "mime", "themes", "fonts"}) {
    std::error_code ignored;
    fs::create_directory_symlink(std::string("/usr/share/") + kept, bare + "/data/" + kept, ignored);
  }
  const char* old_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string saved_dirs = old_dirs ? old_dirs : "";
  setenv("XDG_DATA_DIRS", (bare + "/data").c_str(), 1);
  setenv("XDG_DATA_HOME", (bare + "/home").c_str(), 1);
  ClientProcess client(installation_, true);
  if (old_dirs) setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1); else unsetenv("XDG_DATA_DIRS");
  unsetenv("XDG_DATA_HOME");
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();

  // Esc closes the menu.
  std::string menu = OpenUserMenu(main);
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Gone("KIT_MENU_WINDOW"));

  // 系统设置 and 关于, chosen by the mouse and by the keyboard (Down to the fourth item,
  // Enter), close on Esc; the main window has the keyboard again.
  struct Row {
    const char* how;
    std::function<bool(const std::string&)> choose;
    const char* title;
  };
  const Row rows[] = {
      {"系统设置 by the mouse", [this](const std::string& m) { return ChooseMenuRow(m, 1); }, "系统设置"},
      {"关于 by the keyboard", [](const std::string&) { return Key("Down Down Down Down Return"); }, "关于"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    menu = OpenUserMenu(main);
    ASSERT_FALSE(menu.empty());
    ASSERT_TRUE(row.choose(menu));
    const std::string dialog = WaitForTitle(row.title);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(Active(dialog));
    ASSERT_TRUE(Gone("KIT_MENU_WINDOW"));
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(Gone(row.title));
    EXPECT_TRUE(Active(main));
  }

  // 系统设置 by the keyboard alone: it opens with the first setting marked; one Tab stop
  // per setting (its check box; the label beside it is passed by), each marked; Space
  // switches the setting and saves it.
  menu = OpenUserMenu(main);
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(Key("Down Down Return"));
  const std::string settings = WaitForTitle("系统设置");
  ASSERT_FALSE(settings.empty());
  ASSERT_TRUE(Active(settings));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    if (row > 0) {
      ASSERT_TRUE(Key("Tab"));
    }
    EXPECT_TRUE(Shows(settings, kSettingMarkX, kSettingRows[row], kAccent)) << "this setting's box marked";
    for (int other = 0; other < 3; ++other) {
      if (other != row) {
        EXPECT_FALSE(PixelOf(settings, kSettingMarkX, kSettingRows[other]).Near(kAccent));
      }
    }
  }
  ASSERT_TRUE(Key("space"));
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(installation_.File("config.ini")).find("enableSysSplash=False") != std::string::npos;
  })) << "the last setting switched off and saved";
  ScreenshotWindow(settings, "keys_settings_tab_stops.png");
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Gone("系统设置"));

  // 修改密码: the menu closes as its page opens.
  menu = OpenUserMenu(main);
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(ChooseMenuRow(menu, 0));
  EXPECT_TRUE(Gone("KIT_MENU_WINDOW")) << "the menu closes on 修改密码";

  // 官方网站 without a default browser: the menu closes and a box says why; Esc closes it.
  menu = OpenUserMenu(main);
  ASSERT_FALSE(menu.empty());
  ASSERT_TRUE(ChooseMenuRow(menu, 2));
  const std::string box = WaitForTitle("提示");
  ASSERT_FALSE(box.empty()) << "the user is told there is no browser";
  EXPECT_TRUE(Gone("KIT_MENU_WINDOW"));
  ScreenshotWindow("root", "keys_no_browser_box.png");
  EXPECT_TRUE(Eventually([&] { return ClientLog().find("cannot be opened in a default browser") != std::string::npos; }))
      << "the log says why";
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(Gone("提示"));
  EXPECT_TRUE(Active(main));
}

// The top rows of the caption band: where a focus mark's upper side runs (round a header,
// a button or a ×), above the tabs' icons and the logo, which are of the accent colour too.
// A key that moves the mark or scrolls the strip changes them.
constexpr int kMarkRows = 13;
constexpr int kBandWidth = 1200;
struct Point {
  int x = 0, y = 0;
};
using Band = std::vector<test_support::ScreenColour>;
Band CaptionBand(const std::string& main) { return test_support::ReadWindow(Id(main), 0, 0, kBandWidth, kMarkRows); }

// The accent-coloured points (a focus mark) of the band.
std::vector<Point> AccentPoints(const Band& band) {
  std::vector<Point> points;
  for (size_t i = 0; i < band.size(); ++i) {
    if (Rgb{band[i].r, band[i].g, band[i].b}.Near(kAccent)) {
      points.push_back({static_cast<int>(i % kBandWidth), static_cast<int>(i / kBandWidth)});
    }
  }
  return points;
}

// The main window's caption band (multi_browser.xml at a display scale of 1, 1200 wide):
// the strip from the logo's end; while it overflows, ‹ › ▾ stand between it and 帮助.
constexpr int kCaptionHeight = 40;
constexpr int kStripLeft = 97;
constexpr int kScrollBackX = 839;   // ‹
constexpr int kScrollOnX = 863;     // ›
constexpr int kTabListX = 889;      // ▾
constexpr int kTabListRight = 903;
constexpr int kUserX = 991;         // 账户 ▾
constexpr int kUserLeft = 959;
constexpr int kMenuX = 1043;        // ☰
constexpr int kMenuLeft = 1023;
// The home page (tools/standin/pages/index.html): its 在标签中打开多个页面 button.
constexpr int kOpenPagesX = 1075;
constexpr int kOpenPagesY = kContentTop + 41;
constexpr int kTabListEntry = 32;   // a row of the tab list
constexpr int kTabListFrame = 12;

// The focus mark's horizontal extent in the caption band (left, right); {-1, -1} for none.
std::pair<int, int> MarkIn(const Band& band) {
  const std::vector<Point> points = AccentPoints(band);
  if (points.empty()) return {-1, -1};
  int left = points.front().x, right = left;
  for (const Point& p : points) left = std::min(left, p.x), right = std::max(right, p.x);
  return {left, right};
}
std::pair<int, int> CaptionMark(const std::string& main) { return MarkIn(CaptionBand(main)); }
bool MarkAround(const std::pair<int, int>& mark, int x) { return mark.first >= 0 && mark.first < x && x < mark.second; }

// Presses `key` until the caption's focus mark stands round `x`, at most `presses` times,
// waiting after each press until the band shows its effect (the mark moved, the strip
// scrolled).
bool PressUntilMarked(const std::string& main, const std::string& key, int x, int presses) {
  Band band = CaptionBand(main);
  for (int i = 0; i < presses && !MarkAround(MarkIn(band), x); ++i) {
    const Band before = band;
    if (!Xdotool("key --clearmodifiers " + key)) return false;
    if (!Eventually([&] { return (band = CaptionBand(main)) != before; })) return false;
  }
  return MarkAround(MarkIn(band), x);
}

// The main window's navigation bar, below the caption band (multi_browser.xml): the rows
// of the sides of a focus mark round one of its buttons, below the lowest row of a mark
// round a button of the caption band.
constexpr int kToolbarMarkTop = 46;
constexpr int kToolbarMarkRows = 30;
constexpr int kBackX = 27;         // ←
constexpr int kForwardX = 63;      // →
constexpr int kHomeButtonX = 135;  // ⌂
constexpr int kDevToolX = 1173;    // ⚙
constexpr int kMinimiseX = 1091;   // —, after ☰
constexpr int kHomeHeaderX = 117;
constexpr int kLinksHeaderX = 150;  // the header after it

// Where a focus mark stands in the main window: round a point of its caption band, or of
// its navigation bar.
struct Spot {
  bool toolbar = false;
  int x = 0;
};
struct WindowMarks {
  std::pair<int, int> caption, toolbar;
  bool operator==(const WindowMarks& o) const { return caption == o.caption && toolbar == o.toolbar; }
  bool operator!=(const WindowMarks& o) const { return !(*this == o); }
  bool At(const Spot& spot) const {
    return spot.toolbar ? MarkAround(toolbar, spot.x) && caption.first < 0
                        : MarkAround(caption, spot.x) && toolbar.first < 0;
  }
  bool None() const { return caption.first < 0 && toolbar.first < 0; }
};
WindowMarks MarksOf(const std::string& main) {
  return {CaptionMark(main),
          MarkIn(test_support::ReadWindow(Id(main), 0, kToolbarMarkTop, kBandWidth, kToolbarMarkRows))};
}

// Presses `key` until the window's focus mark stands at `spot`, at most `presses` times,
// waiting after each press until the mark moved.
bool WalkTo(const std::string& main, const std::string& key, const Spot& spot, int presses) {
  WindowMarks marks = MarksOf(main);
  for (int i = 0; i < presses && !marks.At(spot); ++i) {
    const WindowMarks before = marks;
    if (!Xdotool("key --clearmodifiers " + key)) return false;
    if (!Eventually([&] { return (marks = MarksOf(main)) != before; })) return false;
  }
  return marks.At(spot);
}

// The home page's 在标签中打开多个页面 opens eight of the service's pages in tabs, the last
// one shown. A click the busy page did not take yet is made again (the pages open once: a
// tab that shows an address already is selected instead).
bool OpenTheEightPages(const std::string& main, const DemoService& service) {
  // The home page has drawn its button (grey on white).
  return Eventually([&] { return !PixelOf(main, kOpenPagesX, kOpenPagesY).Near(kWhite); }, kDeadline) &&
         Eventually([&] { return ClickAt(main, kOpenPagesX, kOpenPagesY) && service.WaitForPage("/tabs", 20s); });
}

}  // namespace

// Tab walks the tab headers and their × one by one, and the strip brings each into view
// (the mark never stands over the logo or outside the strip); Enter on a header shows its
// tab, Enter on a × closes the tab it belongs to; ‹ and › passing their last step hand
// the keyboard on, so Enter then works on the next button; ▾ opens its list at itself.
TEST_F(KeyboardOnTheRealProgram, TheKeyboardWalksEveryTabInViewAndClosesOnlyTheOneItShows) {
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(OpenTheEightPages(main, service_)) << "the eighth page opened";
  const auto opened = [&] { return FindVisibleWindows(client.pid(), "TabListMenu"); };

  // The caption gives the window the keyboard; Tab reaches the home header, out of view
  // to begin with (the last tab opened is shown), and Enter shows the home tab.
  ASSERT_TRUE(ClickAt(main, 50, 20));
  ASSERT_TRUE(Key("Tab"));
  std::pair<int, int> mark;
  ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)).first >= kStripLeft - 6 && mark.second < 150; }))
      << "the home header marked, in view: " << mark.first << ".." << mark.second;
  ScreenshotWindow(main, "keys_strip_home_header.png");
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(Shows(main, kHomeTabFaceX, 10, kWhite)) << "the home tab shown";

  // Every header and × in turn, each marked inside the strip.
  ASSERT_TRUE(ClickAt(main, 50, 20));
  ASSERT_TRUE(Key("Tab"));
  ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)).first >= 0; }));
  for (int stop = 1; stop <= 16; ++stop) {
    SCOPED_TRACE(stop);
    const std::pair<int, int> before = mark;
    ASSERT_TRUE(Key("Tab"));
    ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)) != before; }));
    EXPECT_GE(mark.first, kStripLeft - 6) << "not over the logo";
    EXPECT_LE(mark.second, kScrollBackX - 12 + 6) << "not beyond the strip";
    if (stop == 7) ScreenshotWindow(main, "keys_strip_walk_header.png");
    if (stop == 8) ScreenshotWindow(main, "keys_strip_walk_close.png");
  }
  // The last tab's × is marked; back to the × before it, whose tab Enter closes.
  ASSERT_TRUE(Key("shift+Tab shift+Tab"));
  ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)).first >= 0 && mark.second - mark.first < 40; }));
  ScreenshotWindow(main, "keys_strip_close_marked.png");
  ASSERT_TRUE(Key("Return"));

  // Walk on to ▾: its list opens below it, one row per tab (the home tab and seven).
  ASSERT_TRUE(PressUntilMarked(main, "Tab", kTabListX, 8)) << "▾ reached";
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(Eventually([&] { return !opened().empty(); }));
  const auto window = display_.GetGeometry(Id(main));
  const auto list = display_.GetGeometry(Id(opened().front()));
  EXPECT_NEAR(list.x, window.x + kTabListRight - 280, 4) << "at the button";
  EXPECT_NEAR(list.y, window.y + kCaptionHeight, 4) << "below the button";
  EXPECT_EQ(list.height, kTabListFrame + kTabListEntry * 8) << "the closed tab is gone";
  ScreenshotWindow("root", "keys_tab_list_by_keyboard.png");
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Eventually([&] { return opened().empty(); }));

  // Back to ‹: Enter scrolls until ‹ can go no further and hands the keyboard to ›; Enter
  // there until › can go no further hands it to ▾, where Enter opens the list.
  ASSERT_TRUE(Eventually([&] { return MarkAround(CaptionMark(main), kTabListX); })) << "▾ marked again";
  ASSERT_TRUE(PressUntilMarked(main, "shift+Tab", kScrollBackX, 3)) << "‹ reached";
  EXPECT_TRUE(PressUntilMarked(main, "Return", kScrollOnX, 8)) << "‹ at its end hands the keyboard to ›";
  EXPECT_TRUE(PressUntilMarked(main, "Return", kTabListX, 8)) << "› at its end hands the keyboard to ▾";
  ScreenshotWindow(main, "keys_scroll_on_passes_focus.png");
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(Eventually([&] { return !opened().empty(); }));
  ASSERT_TRUE(Key("Escape"));
}

// A tab never shown yet (one of the pages the home page opens at once) takes the keyboard
// into its page when Enter on its header shows it, as a tab shown before does: no mark is
// left on the window, Esc is the page's and closes nothing, and Tab walks the page. (Its
// page had no place in the window when it was given the keyboard, which then stayed with
// the window while no control showed it.)
TEST_F(KeyboardOnTheRealProgram, EnterOnTheHeaderOfATabNeverShownTakesTheKeyboardIntoItsPage) {
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(OpenTheEightPages(main, service_)) << "the eighth page opened";

  // The caption gives the window the keyboard; Tab reaches the home header, the next Tab
  // the header of the first page opened (帮助中心, whose page links back to "/").
  ASSERT_TRUE(ClickAt(main, 50, 20));
  ASSERT_TRUE(Key("Tab"));
  std::pair<int, int> mark;
  ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)).first >= 0; }));
  const std::pair<int, int> home = mark;
  ASSERT_TRUE(Key("Tab"));
  ASSERT_TRUE(Eventually([&] { return (mark = CaptionMark(main)).first >= 0 && mark != home; }));
  const int home_pages = service_.PageRequests("/");
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(Eventually([&] { return MarksOf(main).None(); })) << "a mark left on the window";
  ScreenshotWindow(main, "keys_tab_never_shown.png");

  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Key("Tab"));
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(Eventually([&] { return service_.PageRequests("/") > home_pages; }))
      << "Tab and Enter did not follow the page's link";
  EXPECT_TRUE(MarksOf(main).None());

  // Esc closed nothing: the list of tabs holds the home tab and the eight pages.
  ASSERT_TRUE(ClickAt(main, kTabListX, 20));
  const std::string list = WaitForVisibleWindow(client.pid(), "TabListMenu");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(display_.GetGeometry(Id(list)).height, kTabListFrame + kTabListEntry * 9);
}

// ☰ and 账户 ▾ opened by the keyboard open at their button; Esc on a menu or a dialog
// gives the keyboard back to the button (marked), so Enter opens the menu again.
TEST_F(KeyboardOnTheRealProgram, MenusOpenAtTheirButtonAndDialogsGiveTheKeyboardBack) {
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(ClickAt(main, 50, 20));
  std::pair<int, int> mark;
  ASSERT_TRUE(PressUntilMarked(main, "Tab", kMenuX, 8)) << "☰ marked";
  const auto window = display_.GetGeometry(Id(main));
  const auto menu_place = [&] { return display_.GetGeometry(Id(WaitForTitle("KIT_MENU_WINDOW"))); };

  ASSERT_TRUE(Key("Return"));
  auto menu = menu_place();
  EXPECT_NEAR(menu.x, window.x + kMenuLeft, 4) << "at ☰";
  EXPECT_NEAR(menu.y, window.y + kCaptionHeight, 4);
  ScreenshotWindow("root", "keys_menu_by_keyboard.png");
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Gone("KIT_MENU_WINDOW"));
  ASSERT_TRUE(Active(main));
  EXPECT_TRUE(Eventually([&] { return MarkAround(mark = CaptionMark(main), kMenuX); })) << "☰ marked again";

  struct Row {
    const char* title;
    const char* keys;
    const char* screenshot;
  };
  for (const Row& row : {Row{"系统设置", "Down Down Return", "keys_after_settings.png"},
                         Row{"关于", "Down Down Down Down Return", "keys_after_about.png"}}) {
    SCOPED_TRACE(row.title);
    ASSERT_TRUE(Key("Return"));
    ASSERT_FALSE(WaitForTitle("KIT_MENU_WINDOW").empty()) << "Enter opens the menu";
    ASSERT_TRUE(Key(row.keys));
    const std::string dialog = WaitForTitle(row.title);
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(Active(dialog));
    if (std::string(row.title) == "系统设置") {
      EXPECT_TRUE(Shows(dialog, kSettingMarkX, kSettingRows[0], kAccent)) << "the first setting marked";
      ScreenshotWindow(dialog, "keys_settings_first_stop.png");
    }
    ASSERT_TRUE(Key("Escape"));
    ASSERT_TRUE(Gone(row.title));
    ASSERT_TRUE(Active(main));
    EXPECT_TRUE(Eventually([&] { return MarkAround(mark = CaptionMark(main), kMenuX); })) << "☰ marked again";
    ScreenshotWindow(main, row.screenshot);
  }

  // 账户 ▾, just before ☰.
  ASSERT_TRUE(Key("shift+Tab"));
  ASSERT_TRUE(Eventually([&] { return MarkAround(mark = CaptionMark(main), kUserX); })) << "账户 marked";
  ASSERT_TRUE(Key("Return"));
  menu = menu_place();
  EXPECT_NEAR(menu.x, window.x + kUserLeft - 10, 4) << "at 账户";
  EXPECT_LT(menu.y, window.y + kCaptionHeight);
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Gone("KIT_MENU_WINDOW"));
  EXPECT_TRUE(Eventually([&] { return MarkAround(mark = CaptionMark(main), kUserX); })) << "账户 marked again";
}

// In the login window Enter signs in from the check box the user has just ticked with
// Space, and the choice is kept.
TEST_F(KeyboardOnTheRealProgram, EnterOnATickedBoxSignsInAndRemembers) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(Active(login));
  ASSERT_TRUE(Type("13800000001") && Key("Tab") && Type("kelvora123") && Key("Tab space"));
  ASSERT_TRUE(Shows(login, kFieldLeft + 10, kRememberMiddle + 4, kAccent)) << "记住密码 ticked";
  ASSERT_TRUE(Key("Return"));
  EXPECT_FALSE(WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline).empty()) << "signed in";
  EXPECT_NE(ReadFile(installation_.File("config.ini")).find("isRememberPWD=True"), std::string::npos);
}

// The message centre that the pointer opens on the tray icon, and a toast, leave the
// keyboard in the page's field: the letters typed before, during and after the hover all
// land there. A click into the centre gives it the keyboard.
TEST_F(KeyboardOnTheRealProgram, TheMessageCentreOnHoverLeavesTheKeyboardWhereTheUserTypes) {
  TrayHost tray;
  const std::string tray_window = tray.Window();
  ASSERT_FALSE(tray_window.empty()) << "trayer shows";
  ASSERT_TRUE(AddServerSetting(installation_, "HelpUri=/form"));
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(OpenFormAndClickItsField(main, "/form"));
  ASSERT_TRUE(Type("k"));

  // A message arrives while the user types: its toast takes no keys.
  const std::string push = RunCommand("python3 " KELVORA_SOURCE_DIR "/tools/demo --state " +
                                      installation_.File("standin") + " push 键盘测试 --type 1 2>&1");
  ASSERT_FALSE(WaitForVisibleWindow(client.pid(), "NotifyForm", kDeadline).empty()) << push;
  ASSERT_TRUE(Type("e"));

  // The pointer rests on the tray icon: the centre shows; the main window keeps the keyboard.
  const auto icon = display_.GetGeometry(Id(tray_window));
  const std::string on_icon = "mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
                              std::to_string(icon.y + icon.height / 2);
  std::string centre;
  ASSERT_TRUE(Eventually([&] {
    Xdotool(on_icon) && Xdotool("mousemove_relative 1 0");
    centre = WaitForVisibleWindow(client.pid(), "MsgForm", 5s);
    return !centre.empty();
  }, kDeadline)) << "the centre shows over the icon";
  EXPECT_TRUE(Active(main));
  ASSERT_TRUE(Type("lvo"));
  ScreenshotWindow("root", "keys_centre_on_hover.png");
  // Away from icon and centre: the centre hides; the rest of the word follows.
  ASSERT_TRUE(Xdotool("mousemove 300 300"));
  ASSERT_TRUE(WaitForNoVisibleWindow(client.pid(), "MsgForm", kDeadline));
  ASSERT_TRUE(Type("ra"));
  EXPECT_TRUE(Shows(main, 600, kFormTypedY, kTyped)) << "the whole word in the page's field";
  ScreenshotWindow(main, "keys_typed_through_the_hover.png");

  // A click into the centre gives it the keyboard.
  ASSERT_TRUE(Eventually([&] {
    Xdotool(on_icon) && Xdotool("mousemove_relative 1 0");
    centre = WaitForVisibleWindow(client.pid(), "MsgForm", 5s);
    return !centre.empty();
  }, kDeadline));
  ASSERT_TRUE(ClickAt(centre, 60, 20));
  EXPECT_TRUE(Active(centre)) << "clicked into: the centre has the keyboard";
}

// An arrow key on a control of the main window that the keyboard reached leaves the
// keyboard there, where the mark shows: the next Tab goes on to the window's next stop,
// and the page's link never gets the keyboard (GTK's own move by the arrow keys took the
// keyboard into the page while the mark stayed on the control, so Tab walked the page
// and Enter followed its link). A click into the page then takes the mark off the
// window, and the keyboard works in the page.
TEST_F(KeyboardOnTheRealProgram, AnArrowOnAWindowControlLeavesTheKeyboardWhereTheMarkShows) {
  ASSERT_TRUE(AddServerSetting(installation_, "HelpUri=/links"));
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  // 帮助 opens the page of one link in a tab of its own, which shows.
  ASSERT_TRUE(ClickAt(main, kHelpX, 20) && service_.WaitForPage("/links", kDeadline));
  ASSERT_TRUE(Shows(main, 600, kLinksBandY, kLinksShown));
  ASSERT_TRUE(ClickAt(main, 50, 20));

  struct Row {
    const char* control;
    Spot at;
    Spot next;
  };
  const Row rows[] = {
      {"⌂", {true, kHomeButtonX}, {true, kDevToolX}},
      {"←", {true, kBackX}, {true, kForwardX}},
      {"帮助", {false, kHelpX}, {false, kUserX}},
      {"☰", {false, kMenuX}, {false, kMinimiseX}},
      {"the home tab's header", {false, kHomeHeaderX}, {false, kLinksHeaderX}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    ASSERT_TRUE(WalkTo(main, "Tab", row.at, 20)) << "reached by Tab";
    for (const char* arrow : {"Left", "Right", "Up", "Down"}) {
      SCOPED_TRACE(arrow);
      ASSERT_TRUE(Key(arrow));
      ASSERT_TRUE(Key("Tab"));
      ASSERT_TRUE(Eventually([&] { return MarksOf(main).At(row.next); })) << "the window's next stop marked";
      ASSERT_TRUE(Key("shift+Tab"));
      ASSERT_TRUE(Eventually([&] { return MarksOf(main).At(row.at); }));
    }
    if (row.at.toolbar) ScreenshotWindow(main, "keys_arrows_on_the_toolbar.png");
  }
  // Enter after an arrow works where the mark is: ☰ opens its menu, and Esc gives the
  // keyboard back to ☰.
  ASSERT_TRUE(WalkTo(main, "Tab", {false, kMenuX}, 20));
  ASSERT_TRUE(Key("Down Return"));
  ASSERT_FALSE(WaitForTitle("KIT_MENU_WINDOW").empty()) << "☰'s menu";
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Gone("KIT_MENU_WINDOW"));
  ASSERT_TRUE(Eventually([&] { return MarksOf(main).At({false, kMenuX}); }));
  EXPECT_TRUE(PixelOf(main, 600, kLinksBandY).Near(kLinksShown)) << "the page's link had the keyboard";
  EXPECT_EQ(service_.PageRequests("/links?followed=1"), 0) << "the page's link was followed";

  // A click into the page takes the mark off the window; the keyboard is in the page:
  // Tab reaches the link, and Enter follows it.
  ASSERT_TRUE(ClickAt(main, 600, kContentTop + 400));
  EXPECT_TRUE(Eventually([&] { return MarksOf(main).None(); })) << "a mark left on the window";
  ScreenshotWindow(main, "keys_click_into_the_page.png");
  ASSERT_TRUE(Key("Tab"));
  EXPECT_TRUE(Shows(main, 600, kLinksBandY, kLinkReached)) << "the link has the keyboard";
  EXPECT_TRUE(MarksOf(main).None());
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(service_.WaitForPage("/links?followed=1", kDeadline));
}

// Arrows in a page's field move its caret; at the field's end they leave the keyboard
// in the field.
TEST_F(KeyboardOnTheRealProgram, ArrowsInAPagesFieldMoveItsCaret) {
  ASSERT_TRUE(AddServerSetting(installation_, "HelpUri=/form"));
  ClientProcess client(installation_, true);
  const std::string main = LogIn(client);
  ASSERT_FALSE(main.empty()) << client.Stderr();
  ASSERT_TRUE(OpenFormAndClickItsField(main, "/form"));
  ASSERT_TRUE(Type("kelvo") && Key("Right Up Down") && Type("a") && Key("Left") && Type("r"));
  EXPECT_TRUE(Shows(main, 600, kFormTypedY, kTyped)) << "\"kelvora\" in the field";
  EXPECT_TRUE(MarksOf(main).None());
  ScreenshotWindow(main, "keys_arrows_in_a_field.png");
}

// In the login window an arrow on a check box leaves the keyboard on it: the next Tab
// goes on to the next stop, and Space ticks the box.
TEST_F(KeyboardOnTheRealProgram, AnArrowOnALoginCheckBoxLeavesTheKeyboardThere) {
  ClientProcess client(installation_, true);
  const std::string login = WaitForVisibleWindow(client.pid(), "LoginForm", kDeadline);
  ASSERT_FALSE(login.empty()) << client.Stderr();
  ASSERT_TRUE(Xdotool("windowactivate --sync " + login));
  ASSERT_TRUE(Active(login));
  ASSERT_TRUE(Type("13800000001") && Key("Tab") && Type("kelvora123") && Key("Tab"));

  struct Point2 {
    int x = 0, y = 0;
  };
  struct Row {
    const char* box;
    Point2 mark;       // a point of the mark's left side round the box
    Point2 next_mark;  // ... round the next stop
  };
  const Row rows[] = {
      {"记住密码", {kRememberMarkX, kRememberMiddle}, {kAutoLoginMarkX, kRememberMiddle}},
      {"自动登录", {kAutoLoginMarkX, kRememberMiddle}, {kLoginButtonMarkX, kLoginButtonMiddle}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box);
    ASSERT_TRUE(Shows(login, row.mark.x, row.mark.y, kAccent)) << "the box marked";
    for (const char* arrow : {"Left", "Right", "Up", "Down"}) {
      SCOPED_TRACE(arrow);
      ASSERT_TRUE(Key(arrow) && Key("Tab"));
      ASSERT_TRUE(Shows(login, row.next_mark.x, row.next_mark.y, kAccent)) << "the next stop marked";
      ASSERT_TRUE(Key("shift+Tab"));
      ASSERT_TRUE(Shows(login, row.mark.x, row.mark.y, kAccent));
    }
    if (row.mark.x == kRememberMarkX) {
      ASSERT_TRUE(Key("Down space"));
      EXPECT_TRUE(Shows(login, kFieldLeft + 10, kRememberMiddle + 4, kAccent)) << "记住密码 ticked";
      ScreenshotWindow(login, "keys_login_arrow_on_a_box.png");
    }
    ASSERT_TRUE(Key("Tab"));
  }
  // On 登 录 now: Enter signs in, remembering the password.
  ASSERT_TRUE(Key("Return"));
  EXPECT_FALSE(WaitForVisibleWindow(client.pid(), "MultiBrowserForm", kDeadline).empty()) << "signed in";
  EXPECT_NE(ReadFile(installation_.File("config.ini")).find("isRememberPWD=True"), std::string::npos);
}
