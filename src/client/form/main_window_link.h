#pragma once

#include <functional>
#include <string>

#include "kit/ui/ui_types.h"

namespace ui {
class Window;
}

// What the program's windows (the settings dialog, the about box, the menus, the tray
// icon, the message centre and the toast) need of the main window, the tab manager and
// the tray icon, which the browser module and other parts of the client own. The
// process's link reaches them through the loaded module and ClientBrowserHost; tests put
// recording functions in their place. UI thread only.
struct MainWindowLink {
  // The main-window reference: the main window opened at login, null when there is none.
  std::function<ui::Window*()> mainWindow;
  // Shows the main window and opens an address (UTF-8) in a new tab.
  std::function<void(const std::string& url)> jumpUrl;
  // Opens the tray menu at a screen point with the main window as owner.
  std::function<void(ui::UiPoint point)> popupTrayMenu;
  // Opens the notification settings dialog over the main window.
  std::function<void()> showSettings;
  // Leaves the client through the main window's logout road, starting it again when
  // `relaunch` is true.
  std::function<void(bool relaunch)> logoutAndExit;
  // Opens an address (UTF-16) in a new tab of the main window.
  std::function<void(const std::wstring& address)> openTab;
  std::function<void()> stopTrayFlash;
  // Opens an address (UTF-8) in the user's default web browser; false, with the reason
  // in `why`, when none takes it.
  std::function<bool(const std::string& address, std::string* why)> openInDefaultBrowser;
};

MainWindowLink& GetMainWindowLink();
