#include "kit/ui_comp/menu_wnd.h"

#include <algorithm>

#include "kit/ui/global_manager.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/keyboard_focus.h"

namespace ui_comp {

CMenuWnd::CMenuWnd(ui::Window* owner, ui::UiPoint point, std::wstring skin_file)
    : owner_(owner ? owner->GetId() : 0), point_(point), skin_file_(std::move(skin_file)) {}

bool CMenuWnd::Popup() {
  ui::WindowStyle style;
  style.popup = true;
  style.topmost = true;
  style.resizable = false;
  if (!Create(ui::Window::FromId(owner_), L"KIT_MENU_WINDOW", style)) return false;
  const ui::UiRect work = ui::GlobalManager::GetWorkArea();
  const ui::UiRect& rect = GetWindowRect();
  const int x = std::max(work.left, std::min(point_.x, work.right - rect.Width()));
  const int y = std::max(work.top, std::min(point_.y, work.bottom - rect.Height()));
  MoveWindow(x, y);
  ShowWindow(true, true);
  return true;
}

void CMenuWnd::OnBeforeControlEvent(const ui::EventArgs& args) {
  // Closing is posted: the item's own handlers run first, whatever they answer.
  if (args.Type == ui::kEventClick && args.pSender && args.pSender->IsClickable()) Close(ui::IDOK);
}

ui::LRESULT CMenuWnd::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (msg == ui::WM_KEYDOWN && (wparam == ui::VK_DOWN || wparam == ui::VK_UP) && lparam == 0) {
    if (ui::Control* next = ui::NextTabStop(*this, GetFocusControl(), wparam == ui::VK_UP)) {
      SetFocusControl(next, true);
    }
    return 0;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void CMenuWnd::OnKillFocus() {
  // Closing is posted: the click that moved the focus may still be on its way to an item.
  Close(ui::IDCANCEL);
}

}  // namespace ui_comp
