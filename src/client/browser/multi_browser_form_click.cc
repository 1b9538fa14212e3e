// The main window's buttons.
#include "browser/cef_control_base.h"
#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/tab_strip_box.h"
#include "client/browser_interface/browser_host.h"
#include "client/core/client_settings.h"
#include "kit/ui/global_manager.h"
#include "kit/base/string_util.h"

namespace {

// How far, in pixels, the user menu moves left when its point lies closer than this to the work
// area's right edge; it is the same distance in both the test and the shift.
constexpr int kUserMenuEdgeShift = 180;

}  // namespace

// Dispatches on the sender's name, so a renamed skin control silently stops working; a null sender
// or an unknown name does nothing, and every path returns true. The back, forward, refresh,
// dev-tools and home buttons act through the active tab's browser control and do nothing while no
// tab is active.
bool MultiBrowserForm::OnClick(const ui::EventArgs& args) {
  if (!args.pSender) return true;
  const std::wstring& name = args.pSender->GetName();
  ui_comp::CefControlBase* control = active_browser_box_ ? active_browser_box_->GetCefControl() : nullptr;
  if (name == L"btn_max_restore") {
    SetMaximized(!is_maximized_);
  } else if (name == L"btn_user" || name == L"btn_menu") {
    ShowUserMenu(args);
  } else if (name == L"btn_help") {
    const ClientSettings& settings = ClientSettings::GetInstance();
    // The base address and the help path are joined as UTF-8 before the conversion, and the tab
    // opens 100 ms later.
    OpenTabLater(nbase::UTF8ToUTF16(settings.WebBaseUrl() + settings.HelpUri()), 100);
  } else if (name == L"btn_close") {
    // The window only hides; with no active tab the click does nothing.
    if (active_browser_box_) ShowWindow(false, false);
  } else if (name == L"btn_min") {
    Minimize();
  } else if (name == L"btn_dev_tool") {
    if (control) {
      if (control->IsDevToolsOpen()) {
        control->CloseDevTools();
      } else {
        control->OpenDevTools(cef_control_dev_);
      }
    }
  } else if (name == L"btn_back") {
    if (control) control->GoBack();
  } else if (name == L"btn_forward") {
    if (control) control->GoForward();
  } else if (name == L"btn_refresh") {
    if (control) control->Reload();
  } else if (name == L"btn_tab_scroll_left") {
    if (tab_list_) tab_list_->ScrollBy(-1);
  } else if (name == L"btn_tab_scroll_right") {
    if (tab_list_) tab_list_->ScrollBy(1);
  } else if (name == L"btn_tab_list") {
    ShowTabList();
  } else if (name == L"btn_home") {
    // The new tab opens as the next task, and only while the active tab has a browser control.
    if (control) OpenTabLater(nbase::UTF8ToUTF16(ClientSettings::GetInstance().WebBaseUrl()), 0);
  }
  return true;
}

void MultiBrowserForm::ShowUserMenu(const ui::EventArgs& args) {
  const ui::UiRect window = GetWindowRect();
  ui::UiPoint point;
  if (args.pSender->GetName() == L"btn_user") {
    const ui::UiRect& button = args.pSender->GetPos();
    // The window origin plus the button's offset turns the point into screen coordinates: with the
    // window at (100, 50) and the button at (900, 8), the menu opens at (990, 68).
    point = {window.left + button.left - 10, window.top + button.top + 10};
  } else {
    // At the click; opened by the keyboard (no click on the button), below the button.
    const ui::UiRect& button = args.pSender->GetPos();
    // The mouse point is compared with the button's rectangle, so both are taken in the window's
    // coordinates.
    const ui::UiPoint at = button.Contains(args.ptMouse) ? args.ptMouse : ui::UiPoint{button.left, button.bottom};
    point = {window.left + at.x, window.top + at.y};
    // Near the right edge of the screen the menu opens further left, so it stays whole.
    if (ui::GlobalManager::GetWorkArea().right - point.x < kUserMenuEdgeShift) point.x -= kUserMenuEdgeShift;
  }
  // Without a host no menu shows.
  if (host_) host_->PopupUserMenu(*this, point);
}
