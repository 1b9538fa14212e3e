// A pop-up menu built from a skin in the folder "menu": a frameless, top-most window
// shown with its top-left corner at a screen point, closed when an item is chosen, when
// Esc is pressed and when it loses the focus. Up and Down move between the items, as
// Tab does, and Enter or Space chooses one.
// Menu items are any clickable controls of the skin; a subclass attaches its click
// handler to the root in InitWindow and dispatches on the item's name. UI thread only.
#pragma once

#include <string>

#include "kit/ui/window_impl_base.h"

namespace ui_comp {

class CMenuWnd : public ui::WindowImplBase {
 public:
  // `owner` may be null; `skin_file` is a file of the folder "menu".
  CMenuWnd(ui::Window* owner, ui::UiPoint point, std::wstring skin_file);

  std::wstring GetSkinFolder() override { return L"menu"; }
  std::wstring GetSkinFile() override { return skin_file_; }
  std::wstring GetWindowClassName() const override { return L"CMenuWnd"; }

  // Creates the window (title "KIT_MENU_WINDOW") and shows it at the point,
  // kept on the work area. False when the skin cannot be built.
  bool Popup();
  ui::UiPoint GetAnchor() const { return point_; }

  bool ClosesOnEscape() const override { return true; }
  void OnBeforeControlEvent(const ui::EventArgs& args) override;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;

 protected:
  void OnKillFocus() override;

 private:
  ui::Window::Id owner_;
  ui::UiPoint point_;
  std::wstring skin_file_;
};

}  // namespace ui_comp
