#include "client/form/main_window_link.h"

#include "client/browser/logout_and_exit.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/multi_browser_manager.h"
#include "client/browser/tab_id.h"
#include "client/form/tray_icon.h"
#include "platform/web_browser.h"

namespace {

MainWindowLink MakeProcessLink() {
  MainWindowLink link;
  link.mainWindow = []() -> ui::Window* { return MultiBrowserForm::GetMainForm(); };
  link.logoutAndExit = [](bool relaunch) { LogoutAndExit(relaunch); };
  link.openTab = [](const std::wstring& address) {
    if (MultiBrowserForm* form = MultiBrowserForm::GetMainForm()) {
      MultiBrowserManager::GetInstance()->OpenBrowserBox(form, NewTabId(), address);
    }
  };
  link.stopTrayFlash = [] { StopTrayFlash(); };
  link.openInDefaultBrowser = [](const std::string& address) { platform::OpenInDefaultBrowser(address); };
  return link;
}

}  // namespace

MainWindowLink& GetMainWindowLink() {
  static MainWindowLink link = MakeProcessLink();
  return link;
}
