#include "client/shell/process_setup.h"

#include "platform/close_on_exec.h"
#include "platform/session_bus.h"
#include "publib/common/utility/client_logger.h"

void SetUpClientProcess() {
  platform::SetCloseOnExecAboveStandardError();
  const platform::SessionBus bus = platform::SettleSessionBus();
  // Logged after the decision: the logger starts a thread of its own.
  if (!bus.settled_here) return;
  if (bus.address.empty()) {
    KLOG_WARN("no D-Bus session bus ({}): the client runs without one", bus.none_because);
  } else {
    KLOG_INFO("D-Bus session bus found for this session: {}", bus.address);
  }
}
