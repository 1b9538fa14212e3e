#include "client/shell/signal_exit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/core/client_constants.h"
#include "client/shell/browser_module_loader.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace {

// How often a login hand-over under way is looked at again while the client ends.
constexpr std::chrono::milliseconds kHandOverCheck{200};
// The exit road takes about a second at rest. A session that ends waits a few seconds for
// its programs, and a client whose UI loop is stuck would never take the road at all.
constexpr std::chrono::seconds kEndWithoutTheRoadAfter{8};

bool LeaveThroughMainWindow() {
  BrowserModule* browser = LoadedBrowserModule();
  if (!browser || !browser->MainWindow()) return false;
  browser->LogoutAndExit(/*relaunch=*/false);
  return true;
}

// A login that succeeded just before the signal opens the main window a moment later;
// that window then leaves by its own road, or it would keep the client running.
void LeaveThroughMainWindowWhenItOpens() {
  if (LeaveThroughMainWindow()) return;
  nbase::ThreadManager::PostDelayedTask(kThreadUI, LeaveThroughMainWindowWhenItOpens, kHandOverCheck);
}

}  // namespace

std::unique_ptr<platform::TerminationSignalWatch> WatchSignalsToExit() {
  auto watch = platform::WatchTerminationSignals(ExitOnSignal, kEndWithoutTheRoadAfter);
  if (!watch) KLOG_WARN("SIGTERM and SIGINT cannot be watched: they end the client without its exit road");
  return watch;
}

void ExitOnSignal(int signal) {
  static bool ending = false;
  if (ending) {
    KLOG_INFO("signal {} ({}) while the client ends already", signal, strsignal(signal));
    return;
  }
  ending = true;
  KLOG_INFO("signal {} ({}): the client ends as on exit", signal, strsignal(signal));
  if (LeaveThroughMainWindow()) return;

  // Before a login: what the logout road does to the pid file, then every window closes
  // (the login window's close ends the client once no browser is left).
  const std::string pid_file = platform::ExecutableDirectory() + kPidFileName;
  std::remove(pid_file.c_str());
  for (ui::Window* window : ui::Window::GetAllWindows()) window->Close(ui::IDOK);
  QuitClientWhenBrowsersClosed(0);
  nbase::ThreadManager::PostDelayedTask(kThreadUI, LeaveThroughMainWindowWhenItOpens, kHandOverCheck);
}
