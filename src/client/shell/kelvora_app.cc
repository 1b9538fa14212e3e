#include "client/shell/kelvora_app.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "browser/cef_dir.h"
#include "client/core/client_constants.h"
#include "client/shell/browser_module_loader.h"
#include "client/shell/client_claim.h"
#include "client/shell/main_thread.h"
#include "client/shell/pid_file.h"
#include "client/shell/signal_exit.h"
#include "client/shell/update_health_check.h"
#include "client/shell/updater_handoff.h"
#include "kit/base/message_loop.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window_message.h"
#include "publib/common/utility/client_logger.h"

namespace {

void SetClientLocale() {
  if (!std::setlocale(LC_ALL, "zh_CN.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
}

// Brings the running client's login window, else its main window, to the front.
void ActivateRunningClient() {
  for (const char* class_name : {kLoginFormClass, kMainFormClass}) {
    if (platform::SendWindowMessage(class_name, kActivateMessage, kActivateTimeout)) return;
  }
  // Neither window exists: the other client is still starting or already closing.
  platform::ShowMessageBox("提示", "Kelvora已启动");
}

}  // namespace

int RunKelvora() {
  const std::string directory = platform::ExecutableDirectory();
  // While the updater installs, a start waits and then begins again from what it installed.
  WaitForUpdateInProgress(directory);
  // Of starts that race, exactly one becomes the client: the check of the pid file and its
  // writing are two steps, the claim is one. Held until this process ends.
  ClientClaim::Outcome claimed = ClientClaim::Outcome::kUnavailable;
  const auto claim = ClientClaim::Take(directory, claimed);
  const bool another_client = claimed == ClientClaim::Outcome::kTaken;
  // An update the updater could not finish is completed or undone first: until then the
  // installation may lack the very folders the next checks look for. Only by the start
  // that becomes the client: one that hands over must not change the files the running
  // client runs from.
  const bool judged = !another_client && FinishInterruptedUpdate(directory);

  // The engine folder is checked first, as ever. The engine itself starts later, from
  // the browser module, once the login window is on the screen or a page is needed.
  ui_comp::AddCefDirToPath();
  SetClientLocale();

  // The system version check of other platforms always passes here.

  if (another_client) {
    ActivateRunningClient();
    return 0;
  }
  if (CheckRunningInstance()) {
    // The start an update's health check judges is the updated client's: handing it over
    // to another instance would leave the check without its client.
    if (!judged) {
      ActivateRunningClient();
      return 0;
    }
    KLOG_WARN("another client runs from the pid file's record; this start is the updated client's, which its "
              "health check judges, and goes on");
  }
  // From the pid file on, a termination signal takes the exit road, which removes it.
  const auto signal_watch = WatchSignalsToExit();
  if (!WritePidFile()) return 0;

  if (HandOffNewUpdater(directory) == UpdaterHandoff::kFailed) {
    KLOG_ERROR("the new updater copy could not be put in place; kept for the next start");
  }

  auto main_thread = std::make_unique<MainThread>();
  main_thread->RunOnCurrentThreadWithLoop(nbase::MessageLoop::Kind::kUI);
  ShutdownBrowserModule();
  main_thread.reset();
  // A client that could not start its browser side, or failed an update's health check,
  // did not do its work.
  if (BrowserModuleFailed() || UpdateHealthCheckFailed()) return 1;
  ConfirmUpdateAtNormalExit();
  return 0;
}
