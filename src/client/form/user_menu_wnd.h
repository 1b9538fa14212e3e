#pragma once

#include <string>

#include "kit/ui_comp/menu_wnd.h"

// The user menu ("user_menu.xml", from the main window's user and menu buttons) and the
// tray menu ("tray_menu.xml", from the tray icon): one window class, one click handler
// for the items of both. The window base already hands out weak callbacks. UI thread.
class UserMenuWnd : public ui_comp::CMenuWnd {
 public:
  using CMenuWnd::CMenuWnd;

  std::wstring GetWindowClassName() const override { return L"UserMenuWnd"; }
  void InitWindow() override;

  // Creates and shows a menu from a skin of the folder "menu" with its top-left corner at
  // the screen point; null when the skin cannot be built.
  static UserMenuWnd* Popup(const std::wstring& skin_file, ui::Window* owner, ui::UiPoint point);

  // The items' handler; answers false for every click.
  bool OnClick(const ui::EventArgs& args);

 private:
  // The product's home page in the user's default browser; a message box over
  // `main_window` (may be null) when there is none.
  static void OpenHomePage(ui::Window* main_window);
};
