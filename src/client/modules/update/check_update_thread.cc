#include "client/modules/update/check_update_thread.h"

#include "publib/common/utility/client_logger.h"

CheckUpdateThread::~CheckUpdateThread() { Stop(); }

void CheckUpdateThread::Run() {
  KLOG_INFO("check update thread run...");
  // The version check against the web API (three tries, the updater launch) goes here;
  // every step of it must test run_flag() so the clean-up's wait stays short.
}
