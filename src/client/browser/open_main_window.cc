#include "client/browser/open_main_window.h"

#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/multi_browser_manager.h"
#include "client/browser/tab_id.h"
#include "client/browser_interface/browser_host.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

void InstallMainWindowFactory(BrowserHost& host) {
  MultiBrowserManager::GetInstance()->SetWindowFactory([&host] { return MultiBrowserForm::CreateMainWindow(&host); });
}

void OpenMainWindow(BrowserHost& host, const std::string& web_base_url) {
  InstallMainWindowFactory(host);
  if (BrowserBox* box =
          MultiBrowserManager::GetInstance()->OpenBrowserBox(nullptr, NewTabId(), util::fromUtf8(web_base_url))) {
    MultiBrowserForm::SetMainForm(dynamic_cast<MultiBrowserForm*>(box->GetWindow()));
  } else {
    // The message centre and the messaging login still start.
    KLOG_ERROR("the main window could not be opened");
  }
  host.StartMessageCentre();
}
