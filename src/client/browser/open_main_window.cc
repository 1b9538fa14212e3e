/*
 * Builds the main window after a login, adds its home tab and, only when both succeed, records it
 * as the main window. OpenMainWindow starts the message centre whether or not the window opened.
 */
#include "client/browser/open_main_window.h"

#include "client/browser/multi_browser_form.h"
#include "client/browser_interface/browser_host.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

MultiBrowserForm* OpenMainWindowWithTab(BrowserHost& host, const TabId& id, const std::wstring& url) {
  MultiBrowserForm* form = MultiBrowserForm::CreateMainWindow(&host);
  if (!form) {
    KLOG_ERROR("the main window cannot be created");
    return nullptr;
  }
  // When the home tab fails, the made window is not recorded and the caller gets null.
  if (!form->AddBrowserTab(id, url, MultiBrowserForm::TabRole::kHome)) return nullptr;
  MultiBrowserForm::SetMainForm(form);
  return form;
}

void OpenMainWindow(BrowserHost& host, const std::string& web_base_url) {
  // The home tab gets a fresh id from NewTabId.
  if (!OpenMainWindowWithTab(host, NewTabId(), util::fromUtf8(web_base_url))) {
    // The message centre and the messaging login still start.
    KLOG_ERROR("the main window could not be opened");
  }
  host.StartMessageCentre();
}
