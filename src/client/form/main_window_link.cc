/*
 * Builds the process's MainWindowLink once, on first use, from functions that reach the browser
 * module, ClientBrowserHost, the tray icon and the platform's default browser. The module-backed
 * members look up the loaded module on each call rather than at build time. Tests may assign the
 * returned link's members, and every caller then sees their replacements.
 */
#include "client/form/main_window_link.h"

#include "client/form/setting_form.h"
#include "client/form/tray_icon.h"
#include "client/form/user_menu_wnd.h"
#include "client/shell/browser_module_loader.h"
#include "client/shell/client_browser_host.h"
#include "platform/web_browser.h"

namespace {

MainWindowLink MakeProcessLink() {
  MainWindowLink link;
  // The main window and its tabs live in the browser side; without it there is none.
  link.mainWindow = []() -> ui::Window* {
    BrowserModule* browser = LoadedBrowserModule();
    return browser ? browser->MainWindow() : nullptr;
  };
  link.jumpUrl = [](const std::string& url) { ClientBrowserHost::Get().JumpToUrl(url); };
  link.popupTrayMenu = [](ui::UiPoint point) {
    // Goes back through the link rather than straight to the module, so a replaced mainWindow also
    // decides whether the menu opens; with no main window nothing opens.
    if (ui::Window* main = GetMainWindowLink().mainWindow()) UserMenuWnd::Popup(L"tray_menu.xml", main, point);
  };
  link.showSettings = [] {
    if (ui::Window* main = GetMainWindowLink().mainWindow()) SettingForm::ShowModal(main);
  };
  link.logoutAndExit = [](bool relaunch) {
    if (BrowserModule* browser = LoadedBrowserModule()) browser->LogoutAndExit(relaunch);
  };
  link.openTab = [](const std::wstring& address) {
    if (BrowserModule* browser = LoadedBrowserModule()) browser->OpenTab(address);
  };
  link.stopTrayFlash = [] { StopTrayFlash(); };
  link.openInDefaultBrowser = [](const std::string& address, std::string* why) {
    return platform::OpenInDefaultBrowser(address, why);
  };
  return link;
}

}  // namespace

MainWindowLink& GetMainWindowLink() {
  // A function-local static: the first caller builds it, with initialisation done once as C++
  // guarantees, and every later caller shares the same object.
  static MainWindowLink link = MakeProcessLink();
  return link;
}
