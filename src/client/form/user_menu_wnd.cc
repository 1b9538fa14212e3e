/*
 * Handles clicks on the items of menus built from this window class, dispatching by item name to
 * the main-window link, the about and settings dialogs, logout and exit. Actions that go through
 * the link do nothing when the member they need is unset.
 */
#include "client/form/user_menu_wnd.h"

#include <chrono>

#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "client/form/about_form.h"
#include "client/form/main_window_link.h"
#include "client/form/setting_form.h"
#include "kit/base/thread_manager.h"
#include "kit/ui_comp/msg_box.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

UserMenuWnd* UserMenuWnd::Popup(const std::wstring& skin_file, ui::Window* owner, ui::UiPoint point) {
  auto* menu = ui::MakeWindow<UserMenuWnd>(owner, point, skin_file);
  // When the base popup fails the caller gets null instead of the window.
  return menu->CMenuWnd::Popup() ? menu : nullptr;
}

void UserMenuWnd::InitWindow() {
  GetRoot()->AttachBubbledEvent(ui::kEventClick, ToWeakCallback([this](const ui::EventArgs& args) { return OnClick(args); }));
}

void UserMenuWnd::OpenHomePage(ui::Window* main_window) {
  MainWindowLink& link = GetMainWindowLink();
  const std::string address = ClientSettings::GetInstance().HomePageUrl();
  std::string why;
  // A browser that opens the address ends the call; an unset link member or a failure goes on to
  // the log and the message box, with why holding the reason when the link gave one.
  if (link.openInDefaultBrowser && link.openInDefaultBrowser(address, &why)) return;
  // Without a default browser nothing would happen at all: the user learns why.
  KLOG_ERROR("the home page {} cannot be opened in a default browser: {}", address, why);
  ui_comp::ShowMsgBox(main_window, nullptr, L"没有可以打开官方网站的默认浏览器。\n官方网站：" + util::fromUtf8(address),
                      false, L"提示", false);
}

bool UserMenuWnd::OnClick(const ui::EventArgs& args) {
  if (!args.pSender) return false;
  const std::wstring name = args.pSender->GetName();
  MainWindowLink& link = GetMainWindowLink();
  ui::Window* main_window = link.mainWindow ? link.mainWindow() : nullptr;
  ClientSettings& settings = ClientSettings::GetInstance();

  if (name == L"change_passwd") {
    // The task owns its copy of the address: the menu may be gone by the time it runs.
    const std::wstring address = util::fromUtf8(settings.WebBaseUrl() + settings.ChangePwdUri());
    nbase::ThreadManager::PostDelayedTask(
        kThreadUI,
        [address] {
          MainWindowLink& task_link = GetMainWindowLink();
          // The link is looked up again when the task runs, 100 ms later.
          if (task_link.openTab) task_link.openTab(address);
        },
        std::chrono::milliseconds(100));
  } else if (name == L"about_erp") {
    AboutForm::ShowModal(main_window);
  } else if (name == L"log_out") {
    // The menu closes before the logout starts; log out and exit differ only in the flag passed to
    // logoutAndExit.
    Close(ui::IDOK);
    if (link.logoutAndExit) link.logoutAndExit(true);
  } else if (name == L"exit") {
    Close(ui::IDOK);
    if (link.logoutAndExit) link.logoutAndExit(false);
  } else if (name == L"open") {
    if (main_window) {
      main_window->ShowWindow(true, true);
      main_window->SetFocus();
    }
  } else if (name == L"homeUrl") {
    OpenHomePage(main_window);
  } else if (name == L"setting_erp") {
    SettingForm::ShowModal(main_window);
  }
  return false;
}
