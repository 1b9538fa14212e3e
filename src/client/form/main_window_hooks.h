#pragma once

#include <functional>
#include <string>

#include "kit/ui/ui_types.h"
#include "kit/ui/window.h"

// What the tray icon, the message centre and the toast need of the windows that the rest
// of the client owns: the main window (MultiBrowserForm::OnJumpUrl), the tray menu
// (UserMenuWnd::Popup with "tray_menu.xml") and the settings dialog
// (SettingForm::ShowModal). The main window fills this in when it is set up and calls
// Reset() when it is destroyed; while no main window is set, the steps that need it do
// nothing. UI thread only.
struct MainWindowHooks {
  // The main window; 0 while there is none.
  ui::Window::Id window = 0;
  // Shows the main window and opens `url` in a new tab.
  std::function<void(const std::string& url)> OnJumpUrl;
  // Opens the tray menu at a screen point with the main window as owner.
  std::function<void(ui::UiPoint point)> PopupTrayMenu;
  // Opens the notification settings dialog over the main window.
  std::function<void()> ShowSettings;

  static MainWindowHooks& Get();
  // The live main window, or null.
  static ui::Window* MainWindow();
  static void Reset();
};
