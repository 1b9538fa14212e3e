#include "client/browser/multi_browser_form.h"

#include <chrono>
#include <optional>

#include "browser/cef_manager.h"
#include "browser/browser_control_factory.h"
#include "client/browser/browser_box.h"
#include "client/browser/browser_tab_item.h"
#include "client/browser/logout_and_exit.h"
#include "client/browser/tab_id.h"
#include "client/browser/tab_list_menu.h"
#include "client/browser/tab_strip_box.h"
#include "client/browser_interface/browser_host.h"
#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "publib/common/utility/utilcommonapi.h"
#include "kit/ui/button.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_check.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/global_manager.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/keyboard_focus.h"
#include "kit/ui/label.h"
#include "kit/ui/list_box.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace {

// The kit's window messages and keys: the view sends WM_KEYDOWN with the key in wParam
// and kKeyStateControl in lParam while Ctrl is held, WM_SIZE with SIZE_* in wParam.
using ui::kKeyStateControl;
using ui::SIZE_MAXIMIZED;
using ui::SIZE_RESTORED;
using ui::VK_ESCAPE;
using ui::VK_TAB;
using ui::WM_KEYDOWN;
using ui::WM_SIZE;
constexpr ui::WPARAM VK_K = 'K';

MultiBrowserForm* g_main_form = nullptr;

// A tab asked for by a key, a button or a jump opens with the next round of the UI loop,
// after the event that asked for it: a pause before it would only keep the user waiting.
constexpr int kJumpTabDelayMs = 0;

}  // namespace

MultiBrowserForm::MultiBrowserForm(BrowserHost* host) : host_(host) {}

MultiBrowserForm::~MultiBrowserForm() {
  if (g_main_form == this) g_main_form = nullptr;
}

MultiBrowserForm* MultiBrowserForm::GetMainForm() { return g_main_form; }

void MultiBrowserForm::SetMainForm(MultiBrowserForm* form) { g_main_form = form; }

MultiBrowserForm* MultiBrowserForm::CreateMainWindow(BrowserHost* host) {
  // Only pages of the web application may call the native page functions.
  ui_comp::CefManager::GetInstance()->SetWebAppOrigin(ClientSettings::GetInstance().WebBaseUrl());
  auto* form = ui::MakeWindow<MultiBrowserForm>(host);
  ui::WindowStyle style;
  style.resizable = true;
  if (!form->Create(nullptr, L"MultiBrowser", style)) return nullptr;
  form->CenterWindow();
  form->ShowWindow(true, true);
  form->FitToMonitor();
  return form;
}

std::unique_ptr<ui::Control> MultiBrowserForm::CreateControl(const std::wstring& tag) {
  // The window is never layered, so the tab content keeps the kit's plain layout.
  if (tag == L"CustomTabBox") return std::make_unique<ui::TabBox>();
  if (tag == L"TabStripBox") return std::make_unique<TabStripBox>();
  if (tag == L"CefControl") return ui_comp::CreateBrowserControl();
  return nullptr;
}

void MultiBrowserForm::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick, ToWeakCallback([this](const ui::EventArgs& args) {
    return OnClick(args);
  }));
  btn_max_restore_ = FindControl(L"btn_max_restore");
  cef_control_dev_ = dynamic_cast<ui_comp::CefControlBase*>(FindControl(L"cef_control_dev"));
  tab_list_ = dynamic_cast<TabStripBox*>(FindControl(L"tab_list"));
  borwser_box_tab_ = dynamic_cast<ui::TabBox*>(FindControl(L"browser_box_tab"));
  if (tab_list_) {
    tab_list_->AttachSelect(ToWeakCallback([this](const ui::EventArgs& args) { return OnTabSelect(args); }));
    tab_list_->SetOverflowCallback(ToWeakCallback([this](bool overflowing) { OnTabStripOverflow(overflowing); }));
  }
  // GTK's drag source shows the drag's picture itself: the window only needs the drop site.
  RegisterDragDrop(this);
  LoadIcons();
  UpdateMaxRestoreButton(false);
  AddTrayIcon();
}

int MultiBrowserForm::DragEnter(int proposed) {
  if (active_browser_box_) ActivateWindow();
  return proposed;
}

int MultiBrowserForm::DragOver(int proposed) { return proposed; }

bool MultiBrowserForm::Drop(int) {
  // Nothing is taken: the source is told so and keeps its data, even for a move.
  return false;
}

void MultiBrowserForm::AddTrayIcon() {
  if (host_) host_->OnMainWindowReady(*this, tray_icon_path_, [](const std::string& url) { OnJumpUrl(url); });
}

void MultiBrowserForm::LoadIcons() {
  const std::string icon = platform::ExecutableDirectory() + "resources/themes/default/multi_browser/icons/logo.ico";
  if (platform::FileExists(icon)) tray_icon_path_ = icon;
}

bool MultiBrowserForm::ShouldStartMaximized(int physical_width, int monitor_width) {
  if (monitor_width <= 0) return false;
  return static_cast<double>(physical_width) / monitor_width > 1.25 || physical_width < 1280;
}

void MultiBrowserForm::FitToMonitor() {
  const int monitor_width = ui::GlobalManager::GetWorkArea().Width();
  const int physical_width = static_cast<int>(monitor_width * ui::GlobalManager::GetDisplayScale() + 0.5);
  if (ShouldStartMaximized(physical_width, monitor_width)) SetMaximized(true);
}

void MultiBrowserForm::SetMaximized(bool maximized) {
  Maximize(maximized);
  is_maximized_ = maximized;
  UpdateMaxRestoreButton(maximized);
}

void MultiBrowserForm::UpdateMaxRestoreButton(bool maximized) {
  if (!btn_max_restore_) return;
  // The classes bring their own size; the skin's place in the caption band stays.
  const int width = btn_max_restore_->GetFixedWidth();
  const int height = btn_max_restore_->GetFixedHeight();
  btn_max_restore_->SetClass(maximized ? L"btn_wnd_restore" : L"btn_wnd_max");
  btn_max_restore_->SetFixedWidth(width, false);
  btn_max_restore_->SetFixedHeight(height, false);
}

void MultiBrowserForm::ActivateWindow() { ShowWindow(true, true); }

void MultiBrowserForm::OnShowing() {
  if (home_tab_due_) {
    home_tab_due_ = false;
    KLOG_INFO("the main window shows again with a fresh home tab");
    AddBrowserTab(NewTabId(), nbase::UTF8ToUTF16(ClientSettings::GetInstance().WebBaseUrl()), TabRole::kHome);
    return;
  }
  // Not on a control the keyboard last reached before the window went (its close
  // button: one Enter would hide it again).
  if (active_browser_box_) active_browser_box_->TakeFocus();
}

ui::LRESULT MultiBrowserForm::HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (host_ && host_->HandleMessage(msg, wparam, lparam)) return 0;
  switch (msg) {
    case ui::WM_SHOWWINDOW:
      if (wparam) OnShowing();
      break;
    case ui::WM_SETFOCUS:
      KLOG_DEBUG("HandleMessage setfocus");
      // The keyboard goes back into the page, unless it was on one of the window's own
      // controls (the button whose menu or dialog has just closed).
      if (active_browser_box_ && !ui::IsTabStop(GetFocusControl())) active_browser_box_->TakeFocus();
      break;
    case WM_SIZE:
      if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
        is_maximized_ = wparam == SIZE_MAXIMIZED;
        UpdateMaxRestoreButton(is_maximized_);
      }
      break;
    case WM_KEYDOWN: {
      const bool control_held = (lparam & kKeyStateControl) != 0;
      if ((wparam == VK_TAB && control_held) || wparam == VK_ESCAPE) {
        OnKeyDown(wparam, lparam);
        return 0;
      }
      if (wparam == VK_K && control_held) OnKeyDown(wparam, lparam);
      break;
    }
    case kActivateMessage:
      ActivateWindow();
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

void MultiBrowserForm::OnKeyDown(ui::WPARAM key, ui::LPARAM modifiers) {
  const bool control_held = (modifiers & kKeyStateControl) != 0;
  if (key == VK_TAB && control_held) {
    if (!tab_list_) return;
    const int tabs = static_cast<int>(tab_list_->GetCount()) - 1;  // the trailing element is no tab
    if (tabs <= 0) return;
    // With Shift held, the previous tab.
    const int step = (modifiers & ui::kKeyStateShift) ? tabs - 1 : 1;
    const int next = (tab_list_->GetCurSel() + step) % tabs;
    // Reselecting the one tab still raises the select notification.
    if (next == tab_list_->GetCurSel()) {
      tab_list_->SelectItem(-1, false);
    }
    tab_list_->SelectItem(next, true);
  } else if (key == VK_K && control_held) {
    OpenTabLater(nbase::UTF8ToUTF16(ClientSettings::GetInstance().WebBaseUrl()) + L"/sell/order/add?type=add",
                 kJumpTabDelayMs);
  } else if (key == VK_ESCAPE) {
    if (active_browser_box_) CloseBrowserTab(active_browser_box_->GetId());
  }
}

void MultiBrowserForm::OpenTab(const std::wstring& url) {
  NBASE_CHECK_THREAD(thread_checker());
  AddBrowserTab(NewTabId(), url);
}

void MultiBrowserForm::OpenTabLater(const std::wstring& url, int delay_ms) {
  nbase::ThreadManager::PostDelayedTask(kThreadUI, ToWeakCallback([this, url] { OpenTab(url); }),
                                        std::chrono::milliseconds(delay_ms));
}

void MultiBrowserForm::RequestQuit() { ui_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(0); }

ui::LRESULT MultiBrowserForm::OnClose(ui::UINT, ui::WPARAM, ui::LPARAM, bool& handled) {
  if (is_quitting_) return 0;
  ShowWindow(false, false);
  handled = true;
  return 0;
}

void MultiBrowserForm::OnFinalMessage() {
  if (borwser_box_tab_) {
    for (size_t i = 0; i < borwser_box_tab_->GetCount(); ++i) {
      if (auto* box = dynamic_cast<BrowserBox*>(borwser_box_tab_->GetItemAt(i))) box->TeardownBrowser();
    }
  }
  // Without its main window and tray icon the client cannot be reached any more. The
  // boxes' browsers close with the window's control tree.
  RequestQuit();
  RevokeDragDrop();
  active_browser_box_ = nullptr;
  active_tab_item_ = nullptr;
  if (host_) host_->OnMainWindowGone(*this);
  if (g_main_form == this) g_main_form = nullptr;
}

void MultiBrowserForm::OnJumpUrl(const std::string& url) {
  KLOG_INFO("jump url:{}", url);
  MultiBrowserForm* form = g_main_form;
  if (!form) return;
  form->ActivateWindow();
  form->OpenTabLater(nbase::UTF8ToUTF16(url), kJumpTabDelayMs);
}

void MultiBrowserForm::OnMsgStatusUpdate(const std::string& params) {
  // The message centre owns the unread counts.
  if (g_main_form && g_main_form->host_) g_main_form->host_->OnMsgStatusUpdate(params);
}

void MultiBrowserForm::OnTabTitleChange(const TabId& id, const std::wstring& title) {
  NBASE_CHECK_THREAD(thread_checker());
  if (BrowserTabItem* item = FindTabItem(id)) item->SetTitle(title);
}

ui::Window* MultiBrowserForm::MessageBoxOwner() {
  NBASE_CHECK_THREAD(thread_checker());
  return GetMainForm();
}

void MultiBrowserForm::OnPageLogout(bool relaunch) {
  NBASE_CHECK_THREAD(thread_checker());
  LogoutAndExit(relaunch);
}

void MultiBrowserForm::OnPageMsgStatusUpdate(const std::string& params) {
  NBASE_CHECK_THREAD(thread_checker());
  OnMsgStatusUpdate(params);
}

void MultiBrowserForm::OnTabStripOverflow(bool overflowing) {
  for (const wchar_t* name : {L"btn_tab_scroll_left", L"btn_tab_scroll_right", L"btn_tab_list"}) {
    if (ui::Control* button = FindControl(name)) button->SetVisible(overflowing);
  }
  // An arrow that cannot move the strip any further looks disabled. Enabled first: one
  // disabled while it has the keyboard hands it on to the next that can take it.
  const std::pair<const wchar_t*, bool> arrows[] = {{L"btn_tab_scroll_left", tab_list_->CanScrollBack()},
                                                    {L"btn_tab_scroll_right", tab_list_->CanScrollOn()}};
  for (const bool enabling : {true, false}) {
    for (const auto& [name, can_scroll] : arrows) {
      ui::Control* arrow = FindControl(name);
      if (arrow && can_scroll == enabling) arrow->SetEnabled(can_scroll);
    }
  }
}

void MultiBrowserForm::ShowTabList() {
  if (!tab_list_) return;
  std::vector<TabListMenu::Entry> entries;
  for (size_t i = 0; i + 1 < tab_list_->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(tab_list_->GetItemAt(i));
    if (!item) continue;
    std::wstring title = item->IsHomeTab() ? L"首页" : item->GetNameLabel() ? item->GetNameLabel()->GetText() : L"";
    entries.push_back({item->GetTabId(), std::move(title), item == active_tab_item_});
  }
  ui::Control* button = FindControl(L"btn_tab_list");
  const ui::UiRect window = GetWindowRect();
  ui::UiPoint point{window.left, window.top};
  if (button) point = {window.left + button->GetPos().right - TabListMenu::kWidth, window.top + button->GetPos().bottom};
  TabListMenu::Popup(this, point, std::move(entries), ToWeakCallback([this](const TabId& id) {
    if (BrowserTabItem* item = FindTabItem(id)) {
      tab_list_->SelectItem(tab_list_->GetItemIndex(item), true);
    }
  }));
}
