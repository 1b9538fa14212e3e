/*
 * Holds the program's side of the main window in one process-wide instance: readiness adds the
 * tray icon and fills the shared main-window hooks with the window's id and callbacks, every
 * main-window message goes to the tray icon first, and the window's going removes the icon and
 * clears the hooks.
 */
#include "client/browser/client_main_window_peers.h"

#include "client/form/main_window_hooks.h"
#include "client/form/msg_form.h"
#include "client/form/setting_form.h"
#include "client/form/user_menu_wnd.h"
#include "publib/common/utility/utilcommonapi.h"

ClientMainWindowPeers& ClientMainWindowPeers::Get() {
  static ClientMainWindowPeers peers;
  return peers;
}

void ClientMainWindowPeers::OnMainWindowReady(ui::Window& main_window, const std::string& icon_file,
                                              JumpUrl jump_url) {
  tray_icon_.Add(main_window, icon_file, util::getCaptionText());
  MainWindowHooks& hooks = MainWindowHooks::Get();
  hooks.window = main_window.GetId();
  hooks.OnJumpUrl = std::move(jump_url);
  // The lambdas keep the window's id rather than a pointer and look it up at each call, doing
  // nothing when FromId finds no window.
  hooks.PopupTrayMenu = [id = main_window.GetId()](ui::UiPoint point) {
    if (ui::Window* main = ui::Window::FromId(id)) UserMenuWnd::Popup(L"tray_menu.xml", main, point);
  };
  hooks.ShowSettings = [id = main_window.GetId()] {
    if (ui::Window* main = ui::Window::FromId(id)) SettingForm::ShowModal(main);
  };
}

bool ClientMainWindowPeers::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  return tray_icon_.HandleMessage(msg, wparam, lparam);
}

void ClientMainWindowPeers::OnMainWindowGone(ui::Window& main_window) {
  tray_icon_.Delete();
  // Only hooks that still name this window are reset, so hooks set for another main window stay.
  if (MainWindowHooks::Get().window == main_window.GetId()) MainWindowHooks::Reset();
}

void ClientMainWindowPeers::PopupUserMenu(ui::Window& owner, ui::UiPoint point) {
  UserMenuWnd::Popup(L"user_menu.xml", &owner, point);
}

void ClientMainWindowPeers::OnMsgStatusUpdate(const std::string& params) { MsgForm::OnMsgStatusUpdate(params); }
