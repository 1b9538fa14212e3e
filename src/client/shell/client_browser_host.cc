/*
 * Implements the program's half of the browser host as one object per process. When the main
 * window reports it is ready, the host adds the tray icon and keeps the window's jump callback. It
 * routes window messages to the tray icon and drops both when the window goes. Its other calls
 * forward to the user menu, the message centre and the messaging client.
 */
#include "client/shell/client_browser_host.h"

#include <optional>

#include "client/form/msg_form.h"
#include "client/form/user_menu_wnd.h"
#include "client/logic/im_client.h"
#include "publib/common/utility/utilcommonapi.h"

ClientBrowserHost& ClientBrowserHost::Get() {
  static ClientBrowserHost host;
  return host;
}

void ClientBrowserHost::OnMainWindowReady(ui::Window& main_window, const std::string& icon_file, JumpUrl jump_url) {
  tray_icon_.Add(main_window, icon_file, util::getCaptionText());
  jump_url_ = std::move(jump_url);
}

bool ClientBrowserHost::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  return tray_icon_.HandleMessage(msg, wparam, lparam);
}

void ClientBrowserHost::OnMainWindowGone(ui::Window&) {
  tray_icon_.Delete();
  // Cleared so that a later JumpToUrl finds no callback and does nothing.
  jump_url_ = nullptr;
}

void ClientBrowserHost::PopupUserMenu(ui::Window& owner, ui::UiPoint point) {
  UserMenuWnd::Popup(L"user_menu.xml", &owner, point);
}

void ClientBrowserHost::OnMsgStatusUpdate(const std::string& params) { MsgForm::OnMsgStatusUpdate(params); }

void ClientBrowserHost::StartMessageCentre() {
  MsgForm::Show(false, std::nullopt, true);
  IMClient::RegisterAndStart();
}

void ClientBrowserHost::JumpToUrl(const std::string& url) const {
  if (jump_url_) jump_url_(url);
}
