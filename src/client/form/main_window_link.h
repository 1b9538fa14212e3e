#pragma once

#include <functional>
#include <string>

namespace ui {
class Window;
}

// What the settings dialog, the about box and the menus need of the main window, the tab
// manager and the tray icon, which other parts of the client own. The process's link
// calls them; tests put recording functions in their place. UI thread only.
struct MainWindowLink {
  // The main-window reference: the main window opened at login, null when there is none.
  std::function<ui::Window*()> mainWindow;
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
