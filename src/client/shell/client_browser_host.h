#pragma once

#include <string>

#include "client/browser_interface/browser_host.h"
#include "client/form/tray_icon.h"

// The program's side of the browser module: the main window's tray icon, the user menu,
// the message centre with its messaging login, and the jump into the main window that
// the tray, the message centre and the toast take (through main_window_link.h). One per
// process; it knows the main window only through BrowserHost's calls. UI thread only.
class ClientBrowserHost : public BrowserHost {
 public:
  static ClientBrowserHost& Get();

  void OnMainWindowReady(ui::Window& main_window, const std::string& icon_file, JumpUrl jump_url) override;
  bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnMainWindowGone(ui::Window& main_window) override;
  void PopupUserMenu(ui::Window& owner, ui::UiPoint point) override;
  void OnMsgStatusUpdate(const std::string& params) override;
  void StartMessageCentre() override;

  // Shows the main window and opens `url` in a new tab; nothing while no main window is set up.
  void JumpToUrl(const std::string& url) const;

 private:
  TrayIcon tray_icon_;
  // The main window's jump, while it is set up.
  JumpUrl jump_url_;
};
