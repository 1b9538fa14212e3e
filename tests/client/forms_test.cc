// The settings dialog, the about box and the user and tray menus, headless: switches
// stored at once, the texts of the about box, and every menu item's action by name.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "client/core/client_settings.h"
#include "client/form/about_form.h"
#include "client/form/main_window_link.h"
#include "client/form/setting_form.h"
#include "client/form/user_menu_wnd.h"
#include "form_fixture.h"
#include "kit/ui/label.h"
#include "kit/ui/option.h"
#include "kit/ui_comp/msg_box.h"
#include "publib/common/utility/utilcommonapi.h"
#include "support/temp_directory.h"

namespace {

using test_support::Pump;
using test_support::PumpUntil;

using test_support::TempDirectory;
using test_support::WriteFile;

// Both helpers require the named control to exist and to be of the cast type, because the cast
// result is used without a check.
bool Selected(ui::Window* w, const wchar_t* name) { return dynamic_cast<ui::CheckBox*>(w->FindControl(name))->IsSelected(); }
std::wstring Text(ui::Window* w, const wchar_t* name) { return dynamic_cast<ui::Label*>(w->FindControl(name))->GetText(); }

// Returns the first window of type T in the order GetAllWindows lists them, or nullptr when there
// is none.
template <typename T>
T* FindWindow() {
  for (ui::Window* w : ui::Window::GetAllWindows()) {
    if (auto* found = dynamic_cast<T*>(w)) return found;
  }
  return nullptr;
}

// Records what the menus and dialogs ask of the main window's side.
class LinkRecorder {
 public:
  // Swaps the process-wide main window link for recording callbacks and keeps the old link, which
  // the destructor puts back so later tests meet it unchanged. `calls` holds the requests in
  // order, and `browser_opens` decides what openInDefaultBrowser answers.
  explicit LinkRecorder(ui::Window* main) : saved_(GetMainWindowLink()) {
    MainWindowLink& link = GetMainWindowLink();
    link.mainWindow = [main] { return main; };
    link.logoutAndExit = [this](bool relaunch) { calls.push_back(relaunch ? "logout+relaunch" : "logout"); };
    link.openTab = [this](const std::wstring& address) { calls.push_back("tab " + util::toUtf8(address)); };
    link.stopTrayFlash = [this] { calls.push_back("stop flash"); };
    link.openInDefaultBrowser = [this](const std::string& address, std::string* why) {
      calls.push_back("browser " + address);
      // The reason is written only on failure and only when the caller passed somewhere to put it.
      if (why && !browser_opens) *why = "no browser here";
      return browser_opens;
    };
  }
  ~LinkRecorder() { GetMainWindowLink() = saved_; }
  std::vector<std::string> calls;
  bool browser_opens = true;

 private:
  MainWindowLink saved_;
};

class SettingFormTest : public test_support::FormTest {
 protected:
  TempDirectory dir_;
  // Relies on dir_ being declared first: members are built in declaration order, so the temporary
  // directory exists before its file name is taken.
  std::string config_ = dir_.File("config.ini");
};

TEST_F(SettingFormTest, ShowsTheStoredSwitchesAndSavesEachChangeAtOnce) {
  WriteFile(config_, "[Setting]\nenableSysAudio=False\n");
  ClientSettings settings(config_);
  ui::Window* main = OpenMainForm();
  LinkRecorder link(main);
  SettingForm* form = SettingForm::ShowModal(main, &settings);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetTitle(), L"系统设置");
  EXPECT_FALSE(main->IsWindowEnabled()) << "the owner takes no input while the dialog is open";
  // The file holds only enableSysAudio, so this box shows the value a missing key reads as.
  EXPECT_TRUE(Selected(form, L"chb_enable_sys_notify")) << "a missing key is on";
  EXPECT_FALSE(Selected(form, L"chb_enable_sys_audio"));
  EXPECT_TRUE(Selected(form, L"chb_enable_sys_splash"));
  // The keyboard starts on the first setting, marked, not on the close button.
  ASSERT_NE(form->GetFocusControl(), nullptr);
  EXPECT_EQ(form->GetFocusControl()->GetName(), L"chb_enable_sys_notify");
  EXPECT_TRUE(form->IsFocusFromKeyboard());

  // Reading a fresh ClientSettings from the file, not the one given to the dialog, shows the click
  // was written to disk at once.
  form->FindControl(L"chb_enable_sys_audio")->Activate();
  EXPECT_TRUE(ClientSettings(config_).EnableSysAudio());
  // Activating a setting's label toggles its check box as well.
  form->FindControl(L"lab_enable_sys_notify")->Activate();
  EXPECT_FALSE(Selected(form, L"chb_enable_sys_notify"));
  EXPECT_FALSE(ClientSettings(config_).EnableSysNotify());

  // Clearing the splash box stops a flashing in progress; its label only stores the flag.
  form->FindControl(L"lab_enable_sys_splash")->Activate();
  // The label turned splash off without any call to the link; the box then turns it on and off
  // again, and only turning it off through the box asks for the flashing to stop.
  EXPECT_FALSE(ClientSettings(config_).EnableSysSplash());
  EXPECT_TRUE(link.calls.empty());
  form->FindControl(L"chb_enable_sys_splash")->Activate();
  EXPECT_TRUE(ClientSettings(config_).EnableSysSplash());
  form->FindControl(L"chb_enable_sys_splash")->Activate();
  EXPECT_FALSE(ClientSettings(config_).EnableSysSplash());
  EXPECT_EQ(link.calls, std::vector<std::string>{"stop flash"});
  // The settings object the dialog was given follows every change too.
  EXPECT_TRUE(settings.EnableSysAudio() && !settings.EnableSysNotify() && !settings.EnableSysSplash());

  // The id is kept because the form pointer may dangle once the window is gone; FromId returns
  // null after the close, which happens only as the loop runs.
  const ui::Window::Id id = form->GetId();
  form->FindControl(L"btn_close")->Activate();
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  EXPECT_TRUE(main->IsWindowEnabled());
}

class AboutFormTest : public test_support::FormTest {};

TEST_F(AboutFormTest, ShowsTheVersionAndTheProgramsDate) {
  ui::Window* main = OpenMainForm();
  AboutForm* form = AboutForm::ShowModal(main);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetTitle(), L"关于");
  EXPECT_EQ(Text(form, L"lab_version"), L"版本 1.4.6.0");
  // Only the prefix is checked, because the date comes from a file's time on this machine; rfind
  // with position 0 is a starts-with test.
  EXPECT_EQ(Text(form, L"lab_time").rfind(L"更新时间 20", 0), 0u) << util::toUtf8(Text(form, L"lab_time"));
  EXPECT_FALSE(main->IsWindowEnabled());
  const ui::Window::Id id = form->GetId();
  form->FindControl(L"closebtn")->Activate();
  ASSERT_TRUE(PumpUntil([&] { return ui::Window::FromId(id) == nullptr; }));
  EXPECT_TRUE(main->IsWindowEnabled());
}

// The date is the file's UTC date, without leading zeros, whatever the local zone says.
TEST(AboutFormDateTest, UtcDateOfTheFilesLastChange) {
  TempDirectory dir;
  const std::string file = dir.File("kelvora");
  WriteFile(file, "x");
  // tzset makes the C library read the new TZ. With a zone eight hours ahead of UTC, a local-time
  // date would differ from the expected one in the second row.
  test_support::ScopedEnvironment zone("TZ", "Asia/Shanghai");
  ::tzset();
  const std::pair<time_t, const wchar_t*> rows[] = {
      {1611707400, L"更新时间 2021-1-27"},  // 2021-01-27 00:30 UTC
      {1611678600, L"更新时间 2021-1-26"},  // 2021-01-26 16:30 UTC: already the 27th in Shanghai
      {1609459199, L"更新时间 2020-12-31"},
  };
  for (const auto& [when, text] : rows) {
    // Both the access and the modification time are set to the row's instant.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(AboutForm::UpdateTimeText(file), text);
  }
  // A file that cannot be found gives an empty text.
  EXPECT_EQ(AboutForm::UpdateTimeText(dir.File("missing")), L"");
}

class UserMenuTest : public test_support::FormTest {};

TEST_F(UserMenuTest, ItemsActByName) {
  ui::Window* main = OpenMainForm();
  LinkRecorder link(main);
  ClientSettings& settings = ClientSettings::GetInstance();
  // The tab for change_passwd is expected at the web base address followed by the password URI.
  const std::string change_password = settings.WebBaseUrl() + settings.ChangePwdUri();

  struct Row {
    const wchar_t* skin;
    const wchar_t* item;
    std::vector<std::string> calls;
    bool menuCloses;
  };
  // Logging out from the user menu asks for a relaunch, while exit in the tray menu only logs out.
  const Row rows[] = {
      {L"user_menu.xml", L"log_out", {"logout+relaunch"}, true},
      {L"tray_menu.xml", L"exit", {"logout"}, true},
      {L"user_menu.xml", L"change_passwd", {"tab " + change_password}, true},
      {L"user_menu.xml", L"homeUrl", {"browser " + settings.HomePageUrl()}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(util::toUtf8(row.item));
    link.calls.clear();
    UserMenuWnd* menu = UserMenuWnd::Popup(row.skin, main, {100, 100});
    ASSERT_NE(menu, nullptr);
    const ui::Window::Id id = menu->GetId();
    menu->FindControl(row.item)->Activate();
    // Waiting for the count rather than checking once covers items that act after a delay.
    ASSERT_TRUE(PumpUntil([&] { return link.calls.size() == row.calls.size(); }));  // change_passwd waits 100 ms
    EXPECT_EQ(link.calls, row.calls);
    // The pump lets a closing menu finish; a menu still open is destroyed so the next row starts
    // with none.
    Pump();
    EXPECT_EQ(ui::Window::FromId(id) == nullptr, row.menuCloses);
    if (ui::Window* still = ui::Window::FromId(id)) still->DestroyWindow();
    Pump();
  }
}

TEST_F(UserMenuTest, OpenSettingsAndAboutComeUpOverTheMainWindow) {
  ui::Window* main = OpenMainForm();
  LinkRecorder link(main);
  // The main window is hidden first so that "open" can be seen to show it again.
  main->ShowWindow(false);
  UserMenuWnd::Popup(L"tray_menu.xml", main, {10, 10})->FindControl(L"open")->Activate();
  EXPECT_TRUE(main->IsWindowVisible()) << "a main window hidden by its close button comes back";

  UserMenuWnd::Popup(L"tray_menu.xml", main, {10, 10})->FindControl(L"setting_erp")->Activate();
  ASSERT_NE(FindWindow<SettingForm>(), nullptr);
  EXPECT_EQ(FindWindow<SettingForm>()->GetOwner(), main);
  // The settings dialog is destroyed before the about box is opened, so the disabled main window
  // checked below is the about box's doing.
  FindWindow<SettingForm>()->DestroyWindow();
  Pump();

  UserMenuWnd::Popup(L"user_menu.xml", main, {10, 10})->FindControl(L"about_erp")->Activate();
  ASSERT_NE(FindWindow<AboutForm>(), nullptr);
  EXPECT_FALSE(main->IsWindowEnabled());
  // None of these three items goes through the link.
  EXPECT_TRUE(link.calls.empty());
}

TEST_F(UserMenuTest, HomePageWithoutADefaultBrowserTellsTheUser) {
  ui::Window* main = OpenMainForm();
  LinkRecorder link(main);
  link.browser_opens = false;
  UserMenuWnd::Popup(L"user_menu.xml", main, {10, 10})->FindControl(L"homeUrl")->Activate();
  // The home page was tried in the browser exactly once before the box appeared.
  ASSERT_EQ(link.calls.size(), 1u);
  auto* box = FindWindow<ui_comp::MsgBox>();
  ASSERT_NE(box, nullptr) << "the user is told";
  EXPECT_EQ(box->GetOwner(), main);
  auto* text = dynamic_cast<ui::Label*>(box->FindControl(L"content"));
  ASSERT_NE(text, nullptr);
  // The box's text must contain the home page address that could not be opened.
  EXPECT_NE(text->GetText().find(util::fromUtf8(ClientSettings::GetInstance().HomePageUrl())), std::wstring::npos);
  ASSERT_TRUE(PumpUntil([] { return FindWindow<UserMenuWnd>() == nullptr; })) << "the menu closes";
}

// Every item of both skins is one the handler knows, so no item is dead.
TEST_F(UserMenuTest, EveryItemOfBothSkinsIsHandled) {
  // The item names the menu handler is expected to act on.
  const std::vector<std::string> known = {"change_passwd", "about_erp", "log_out", "exit",
                                          "open",          "homeUrl",   "setting_erp"};
  for (const char* skin : {"user_menu.xml", "tray_menu.xml"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((std::string(KELVORA_SOURCE_DIR) + "/resources/themes/default/menu/" + skin).c_str()));
    int items = 0;
    // Every Button element anywhere in the skin counts as an item, whatever its nesting.
    for (const pugi::xpath_node& node : doc.select_nodes("//Button")) {
      const std::string name = node.node().attribute("name").value();
      EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << skin << ": " << name;
      ++items;
    }
    // At least five items per skin, so an empty or wrongly read file cannot pass by having nothing
    // to check.
    EXPECT_GE(items, 5) << skin;
  }
}

}  // namespace
