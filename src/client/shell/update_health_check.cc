/*
 * Runs an installed update's health check inside its new client. StartUpdateHealthCheck posts
 * RunHealthCheck as a UI task only when the journal shows a pending check. RunHealthCheck starts
 * the browser module and asks for a page: a failure goes to UndoUpdate, and an answer goes to
 * Answered, which records it and schedules Confirm after kNewClientStayUp. If the user ends the
 * client before then, ConfirmUpdateAtNormalExit confirms once more. g_failed and g_answered carry
 * the outcome to the exit path.
 */
#include "client/shell/update_health_check.h"

#include <chrono>
#include <string>

#include "client/core/client_constants.h"
#include "client/shell/browser_module_loader.h"
#include "client/shell/updater_handoff.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_transaction.h"
#include "platform/named_mutex.h"
#include "publib/common/utility/client_logger.h"

namespace {

// UI thread (and the main thread after the loop, which it is).
bool g_failed = false;
// Set once the page answered. While g_failed is clear, this lets ConfirmUpdateAtNormalExit pass
// the check when the user ends the client early.
bool g_answered = false;
// Kept for ConfirmUpdateAtNormalExit, which runs after the loop and has no other way to the
// installation folder.
std::string g_directory;

// Repairs only when the updater's name can be taken, that is, when no updater holds it; the name
// is let go right after the repair. When the repair changed files, this process is replaced by the
// installed client, and nothing after a successful exec runs. Otherwise the loop quits with code
// 1.
void UndoUpdate(const novasel::InstallLayout& layout, const std::string& why) {
  g_failed = true;
  KLOG_ERROR("the updated client fails its health check ({}); the update is undone", why);
  auto noUpdater = platform::NamedMutex::TryAcquire(novasel::kUpdaterMutexName);
  if (noUpdater) {
    // This start is recorded as the new client's, and it did not come up.
    const novasel::RepairResult repaired = novasel::RepairInstallation(layout, novasel::Repairer::kClient, false, 2000);
    noUpdater.reset();
    if (repaired.installationChanged) {
      StartInstalledClientInstead(layout, "the update is undone; this start begins again from the client installed "
                                          "before it");
    }
  } else {
    KLOG_WARN("the updater watching this start undoes the update once this client has ended");
  }
  nbase::PostQuitMessage(1);
}

// The client's own word that it came up, given on the UI thread: the updater watching
// it keeps the update only on this (a client whose UI thread stops gives none).
void Confirm(const novasel::InstallLayout& layout, int lockWaitMs, int triesLeft) {
  // A repair of another process may hold the lock for a moment.
  if (novasel::ConfirmInstall(layout, lockWaitMs)) {
    KLOG_INFO("the update's health check is passed");
  } else if (novasel::PendingHealthCheck(layout) == novasel::HealthCheck::kNone) {
    // No check is pending any more, because another process judged or undid it, so there is
    // nothing to confirm or retry.
    return;
  } else if (triesLeft > 0) {
    // From Answered's triesLeft of 3 this makes up to four attempts, 500 ms apart, each waiting up
    // to 1000 ms for the lock.
    nbase::ThreadManager::PostDelayedTask(
        kThreadUI, [layout, lockWaitMs, triesLeft] { Confirm(layout, lockWaitMs, triesLeft - 1); },
        std::chrono::milliseconds(500));
  } else {
    KLOG_ERROR("the update's health check is passed but the installation is busy: it stays pending");
  }
}

void Answered(const novasel::InstallLayout& layout) {
  g_answered = true;
  // A failed record is only worth a warning while a check is still pending; once none is, there is
  // nothing left to record.
  if (!novasel::RecordPageAnswered(layout, 2000) &&
      novasel::PendingHealthCheck(layout) != novasel::HealthCheck::kNone) {
    KLOG_WARN("the installation is busy: that this client's page answered is not recorded");
  }
  const auto stayUp = novasel::kNewClientStayUp;
  KLOG_INFO("this client's page answered; the update is kept once it has stayed up {} ms", stayUp.count());
  nbase::ThreadManager::PostDelayedTask(kThreadUI, [layout] { Confirm(layout, 1000, 3); }, stayUp);
}

void RunHealthCheck(const std::string& directory) {
  const novasel::InstallLayout layout(directory);
  KLOG_INFO("an installed update waits for this client: its browser component starts now");
  BrowserModule* module = StartBrowserModuleUntold();
  if (!module) {
    UndoUpdate(layout, "its browser component cannot start");
    return;
  }
  KLOG_INFO("the browser component runs; a page of its own is to show that web pages load");
  // The callback holds the layout by value, so it can run after RunHealthCheck has returned.
  module->CheckPagesShow([layout](bool shown, const std::string& why) {
    if (shown) {
      Answered(layout);
    } else {
      UndoUpdate(layout, "no page shows: " + why);
    }
  });
}

}  // namespace

bool StartUpdateHealthCheck(const std::string& directory) {
  // Nothing is posted when the journal has no pending check, so an ordinary start costs only this
  // read.
  if (novasel::PendingHealthCheck(novasel::InstallLayout(directory)) == novasel::HealthCheck::kNone) return false;
  g_directory = directory;
  nbase::ThreadManager::PostTask(kThreadUI, [directory] { RunHealthCheck(directory); });
  return true;
}

bool UpdateHealthCheckFailed() { return g_failed; }

void ConfirmUpdateAtNormalExit() {
  // triesLeft is 0 because the loop has ended and no retry task could run; the single attempt
  // waits up to 10 s for the lock instead.
  if (g_answered && !g_failed) Confirm(novasel::InstallLayout(g_directory), 10000, 0);
}
