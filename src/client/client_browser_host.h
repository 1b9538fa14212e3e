#pragma once

#include "client/browser/main_window_peers.h"
#include "client/form/tray_icon.h"

// The client's side of the main window: its tray icon, the hooks through which the tray,
// the message centre and the toast reach it, the user menu and the message centre's
// unread counts. One per process; it stands on the program's side, so it knows the main
// window only through MainWindowPeers. UI thread only.
class ClientMainWindowPeers : public MainWindowPeers {
 public:
  static ClientMainWindowPeers& Get();

  void OnMainWindowReady(ui::Window& main_window, const std::string& icon_file, JumpUrl jump_url) override;
  bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnMainWindowGone(ui::Window& main_window) override;
  void PopupUserMenu(ui::Window& owner, ui::UiPoint point) override;
  void OnMsgStatusUpdate(const std::string& params) override;

  TrayIcon& tray_icon() { return tray_icon_; }

 private:
  TrayIcon tray_icon_;
};
