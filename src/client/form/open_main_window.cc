#include "client/form/open_main_window.h"

#include <optional>

#include "client/form/msg_form.h"
#include "client/logic/im_client.h"
#include "publib/common/utility/client_logger.h"

void OpenMainWindow(const std::string& web_base_url) {
  // The main window with its first tab, and the main-window reference, come here once
  // the tabbed main window is part of the client.
  KLOG_WARN("the main window is not part of this build yet");

  MsgForm::Show(false, std::nullopt, true);
  IMClient::RegisterAndStart();
}
