#include "client/form/open_main_window.h"

#include "publib/common/utility/client_logger.h"

void OpenMainWindow(const std::string& web_base_url) {
  // The main window, the message centre and the messaging login are wired in here once
  // their windows and threads are part of the client.
  KLOG_WARN("the main window is not part of this build yet");
}
