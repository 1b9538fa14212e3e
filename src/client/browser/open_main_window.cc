#include "client/browser/open_main_window.h"

#include <optional>

#include "client/browser/browser_box.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/multi_browser_manager.h"
#include "client/browser/tab_id.h"
#include "client/browser/client_main_window_peers.h"
#include "client/form/msg_form.h"
#include "client/logic/im_client.h"
#include "publib/common/utility/client_logger.h"
#include "publib/common/utility/utilcommonapi.h"

void InstallMainWindowFactory() {
  MultiBrowserManager::GetInstance()->SetWindowFactory(
      [] { return MultiBrowserForm::CreateMainWindow(&ClientMainWindowPeers::Get()); });
}

void OpenMainWindow(const std::string& web_base_url) {
  InstallMainWindowFactory();
  if (BrowserBox* box =
          MultiBrowserManager::GetInstance()->OpenBrowserBox(nullptr, NewTabId(), util::fromUtf8(web_base_url))) {
    MultiBrowserForm::SetMainForm(dynamic_cast<MultiBrowserForm*>(box->GetWindow()));
  } else {
    // The message centre and the messaging login still start.
    KLOG_ERROR("the main window could not be opened");
  }
  MsgForm::Show(false, std::nullopt, true);
  IMClient::RegisterAndStart();
}
