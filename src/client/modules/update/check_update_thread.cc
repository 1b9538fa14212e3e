/*
 * Runs the update check on a worker thread. Run asks the shared CNovaselImpl for the offer up to
 * kTries times, compares the offered version code with the client's own version number, and passes
 * a newer offer to OfferUpdate. For a forced offer, OfferUpdate starts the updater at once and
 * quits the client once its browsers close. An optional offer launches only when the days since
 * the stored last check reach the configured interval; the time is then stored and saved.
 */
#include "client/modules/update/check_update_thread.h"

#include <cstdlib>
#include <ctime>
#include <thread>

#include "client/shell/browser_module_loader.h"
#include "client/core/client_constants.h"
#include "client/core/client_version.h"
#include "client/core/client_settings.h"
#include "client/modules/update/novasel_impl.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

// The run flag is set here so that Run's checks pass until it is cleared.
CheckUpdateThread::CheckUpdateThread(Options options) : options_(std::move(options)) { set_run_flag(true); }

CheckUpdateThread::~CheckUpdateThread() { Stop(); }

void CheckUpdateThread::Run() {
  KLOG_INFO("check update thread run...");
  CNovaselImpl& novasel = CNovaselImpl::GetInstance();
  bool checked = false;
  for (int tries = 0; tries < kTries; ++tries) {
    // A check that succeeds after the flag was cleared does not count, so no offer follows a stop.
    if (novasel.CheckUpdate(options_.api) && run_flag()) {
      checked = true;
      break;
    }
    KLOG_INFO("check update error,retry...curTimes={}", tries);
    std::this_thread::sleep_for(options_.retryInterval);
  }
  if (!checked) {
    if (run_flag()) KLOG_INFO("check update error,over limit,terminate");
    return;
  }

  const int64_t server_number = CNovaselImpl::VersionCodeToNumber(novasel.version);
  const int64_t own_number = CNovaselImpl::VersionToNumber(ClientVersion());
  if (novasel.versionName.empty() || server_number <= own_number) {
    KLOG_INFO("this version is latest!");
    return;
  }
  OfferUpdate();
}

void CheckUpdateThread::OfferUpdate() {
  CNovaselImpl& novasel = CNovaselImpl::GetInstance();
  const std::string directory =
      options_.installDirectory.empty() ? platform::ExecutableDirectory() : options_.installDirectory;
  if (novasel.forceUpgrade) {
    novasel.LaunchUpdater(directory);
    QuitClientWhenBrowsersClosed(0);
    return;
  }

  ClientSettings& settings = options_.settings ? *options_.settings : ClientSettings::GetInstance();
  const int64_t now = options_.now ? options_.now() : static_cast<int64_t>(std::time(nullptr));
  const int64_t last = settings.LastCheckUpdateTime();
  const int32_t interval = settings.CheckUpdateInterval();
  // Taking the absolute value makes a clock set backwards count as elapsed time too. For example,
  // 3 days and 5 hours give days = 3, which launches when the interval is 3.
  const int64_t days = std::llabs(now - last) / 86400;
  if (days >= interval) {
    KLOG_INFO("lastCheckTime:{},curTime:{},checkUpdateInterval:{},curTimeSpan:{} day", last, now, interval, days);
    novasel.LaunchUpdater(directory);
    settings.SetLastCheckUpdateTime(now);
    settings.Save();
  } else {
    KLOG_INFO("do not need show upgrade form, checkUpdateInterval:{} day,curInterval:{} day", interval, days);
  }
}
