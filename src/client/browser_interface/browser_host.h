#pragma once
// What the browser side (browser_module.h) needs of the program: the windows that stand
// on the program's side of the module — the tray icon (with the tray menu, the message
// centre and the toast reaching the main window through it), the user menu and the
// message centre with its messaging login. The program hands its one implementation to
// the module's factory; the module reaches the program's windows only through it (the
// settings, the logger and the web API it takes from the layers it shares with the
// program). UI thread only.

#include <functional>
#include <string>

#include "kit/ui/ui_types.h"

namespace ui {
class Window;
}  // namespace ui

class BrowserHost {
 public:
  // Shows the main window and opens an address (UTF-8) in a new tab.
  using JumpUrl = std::function<void(const std::string& url)>;

  virtual ~BrowserHost() = default;
  // The main window is set up: its tray icon appears (`icon_file` may be empty: no
  // picture) and the tray, the message centre and the toast now reach this window;
  // their links open through `jump_url`.
  virtual void OnMainWindowReady(ui::Window& main_window, const std::string& icon_file, JumpUrl jump_url) = 0;
  // Every message of the main window passes here first; true when it was consumed (the
  // tray icon's timers and callback message).
  virtual bool HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) = 0;
  // The main window is being destroyed: its tray icon goes with it.
  virtual void OnMainWindowGone(ui::Window& main_window) = 0;
  // The user menu over the main window, its top-left corner at a screen point.
  virtual void PopupUserMenu(ui::Window& owner, ui::UiPoint point) = 0;
  // The unread counts a page reports; they belong to the message centre.
  virtual void OnMsgStatusUpdate(const std::string& params) = 0;
  // The main window's first tab is open: the hidden message centre is built with its
  // category query and the messaging login starts (once per process).
  virtual void StartMessageCentre() = 0;
};
