#include "novasel/modules/logic/installer.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "novasel/modules/install/client_process.h"
#include "novasel/modules/install/install_files.h"
#include "novasel/modules/install/install_state.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/update_hold.h"
#include "platform/paths.h"
#include "platform/process_reader.h"
#include "platform/process_stat.h"
#include "platform/processes.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

Installer::Installer(InstallLayout layout, std::string dateStamp)
    : layout_(std::move(layout)), dateStamp_(std::move(dateStamp)) {}

bool Installer::Install() {
  lastError_.clear();
  refused_ = false;
  auto lock = AcquireInstallLock(layout_, 10000);
  if (!lock) {
    lastError_ = "another process is working on the installation";
  } else {
    std::vector<PlanEntry> plan;
    refused_ = !MakeInstallPlan(layout_, plan, lastError_) || !CheckPackageStarts(layout_, startCheckLimit, lastError_);
    if (refused_) {
      lastError_ = "package refused: " + lastError_;
      ClearDownloads(layout_);
    } else if (!StopAllClients(layout_, clientStopWait)) {
      // A client started since the consent would run on while its files are replaced
      // (one that waits for the update is ended too).
      lastError_ = "a client of the installation cannot be ended";
      ClearDownloads(layout_);
    } else if (RunInstall(layout_, dateStamp_, plan, lastError_, diskMargin)) {
      KLOG_INFO("install done, {} files and folders put in place; the new client is to come up", plan.size());
      return true;
    }
  }
  KLOG_ERROR("install failed ({}); the installation is the one before the update", lastError_);
  return false;
}

bool Installer::LaunchClient(pid_t* pid) {
  KLOG_INFO("runas 执行脚本");
  const std::string program = layout_.clientProgram();
  if (const auto child = platform::StartProgram(program, std::nullopt)) {
    if (pid) *pid = *child;
    return true;
  }
  if (!platform::FileExists(program)) {
    KLOG_ERROR("所要执行的文件没有找到\n");
  } else {
    KLOG_ERROR("执行脚本出错,{}", program);
  }
  return false;
}

bool Installer::BringBackClient() {
  if (StartWaitsForHold(layout_)) {
    KLOG_INFO("a start of the client waits for the update to end; it becomes the client");
    return true;
  }
  return LaunchClient();
}

namespace {

// Until all of its threads have ended it still holds its files and its claim to be the
// client: a client started meanwhile would find the claim taken.
bool ProcessLives(pid_t pid) { return platform::ProcessLifeOf(pid) != platform::ProcessLife::kEnded; }

// Stopped by a signal: it runs nothing, its UI thread included, until it is continued.
bool ProcessStopped(pid_t pid) {
  platform::ProcessStat stat;
  return platform::ReadProcessStat(pid, &stat) && stat.state == 'T';
}

// The time a process's main thread had from the clock's start on: the wall clock less
// what it waited for a processor meanwhile, so a loaded machine is no reason to judge it.
// The wall clock where the kernel keeps no such figures.
class RunClock {
 public:
  explicit RunClock(pid_t pid) : pid_(pid), wallStart_(std::chrono::steady_clock::now()), waitedStart_(Waited()) {}

  std::chrono::steady_clock::duration Wall() const { return std::chrono::steady_clock::now() - wallStart_; }
  std::chrono::steady_clock::duration Run() const {
    const auto wall = Wall();
    const auto waited = Waited();
    if (!waitedStart_ || !waited || *waited < *waitedStart_) return wall;
    const auto waitedSince = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*waited - *waitedStart_);
    return waitedSince < wall ? wall - waitedSince : std::chrono::steady_clock::duration::zero();
  }

 private:
  std::optional<std::chrono::nanoseconds> Waited() const { return platform::ProcessReader::System().WaitedToRun(pid_); }

  pid_t pid_;
  std::chrono::steady_clock::time_point wallStart_;
  std::optional<std::chrono::nanoseconds> waitedStart_;
};

long long Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

bool Installer::EndUnansweringClient(pid_t pid) {
  {
    // Its word takes the install lock: held here, the word comes either before the look
    // at the journal or never, so a client that confirmed is not ended as one that did not.
    const auto lock = AcquireInstallLock(layout_, 10000);
    if (KindAt(layout_.journalFile()) == 0) return false;
    // Stopped or stuck, it would not take a request to end: it goes before its files are
    // put back.
    ::kill(pid, SIGKILL);
  }
  const auto deadline = std::chrono::steady_clock::now() + clientStopWait;
  while (ProcessLives(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Installer::ClientComesUp(pid_t pid) {
  undoneByClient_ = false;
  const auto deadline = std::chrono::steady_clock::now() + clientStartWait;
  std::optional<std::chrono::steady_clock::time_point> answered;
  // From the end of its stay-up on, the client owes its own word (install_transaction.h).
  std::optional<RunClock> wordDue;
  constexpr auto kNotStopped = std::chrono::steady_clock::time_point::max();
  auto stoppedSince = kNotStopped;
  // A confirmation keeps the update's backup; only an undo removes it.
  const std::string backup = ReadState(layout_).backupName;
  for (;;) {
    // The journal goes once the check is passed: after an undo too, which begins by
    // marking the journal and ends with the backup gone.
    if (KindAt(layout_.journalFile()) == 0) {
      // Whoever removed it holds the install lock until its clearing is done.
      AcquireInstallLock(layout_, 10000);
      if (backup.empty() || KindAt(layout_.installDir + backup) == S_IFDIR) {
        KLOG_INFO("the new client, pid {}, passed its health check itself: the update is kept", pid);
        return true;
      }
      // It failed the check and found no updater at work (none holds the
      // updater's name): it undid the update and became the old client itself.
      KLOG_ERROR("the new client, pid {}, failed its health check and undid the update", pid);
      undoneByClient_ = true;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Its page answered once its engine ran and a web process ran a page of its own (a
    // window alone says nothing of the engine); from then on it has to stay up.
    if (!answered && ReadState(layout_).answered) {
      answered = now;
      KLOG_INFO("the new client, pid {}, shows pages; the update is kept once it has stayed up {} ms and its UI "
                "thread says so",
                pid, stayUp.count());
    }
    // The launcher reaps the client in the background: gone, or a zombie about to be.
    if (!ProcessLives(pid)) {
      // One that ends normally passes the check on its way out.
      if (KindAt(layout_.journalFile()) == 0) continue;
      if (answered) {
        KLOG_ERROR("the new client, pid {}, ended {} ms after its page answered", pid, Milliseconds(now - *answered));
      } else {
        KLOG_ERROR("the new client, pid {}, ended before it passed its health check", pid);
      }
      return false;
    }
    if (answered && !wordDue && now - *answered >= stayUp) wordDue.emplace(pid);
    // A process that exists but does not answer has not passed: its UI thread would have
    // confirmed by now.
    if (wordDue && (wordDue->Run() >= wordWait || wordDue->Wall() >= wordWaitLimit)) {
      KLOG_ERROR("the new client, pid {}, stayed up but its UI thread did not confirm the update within {} ms of "
                 "its own running time ({} ms by the clock); it does not answer and is ended",
                 pid, Milliseconds(wordDue->Run()), Milliseconds(wordDue->Wall()));
      if (!EndUnansweringClient(pid)) continue;
      return false;
    }
    if (!ProcessStopped(pid)) {
      stoppedSince = kNotStopped;
    } else if (stoppedSince == kNotStopped) {
      stoppedSince = now;
    } else if (now - stoppedSince >= wordWait) {
      KLOG_ERROR("the new client, pid {}, stands stopped for {} ms {} its page answered; it does not answer and is "
                 "ended",
                 pid, Milliseconds(now - stoppedSince), answered ? "after" : "before");
      if (!EndUnansweringClient(pid)) continue;
      return false;
    }
    if (!answered && now >= deadline) {
      KLOG_WARN("the new client, pid {}, has not passed its health check yet; it is left running, and the "
                "update is undone at a later start unless it does",
                pid);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool Installer::Revert() {
  auto lock = AcquireInstallLock(layout_, 10000);
  if (!lock || !RevertInstall(layout_)) {
    KLOG_ERROR("the installation before the update could not be put back");
    return false;
  }
  KLOG_WARN("the installation before the update is back");
  return true;
}

UpdateOutcome Installer::Undo() {
  if (undoneByClient_) return UpdateOutcome::kInstallFailed;
  KLOG_ERROR("the new client did not come up; going back to the installation before the update");
  if (!Revert() || !BringBackClient()) return UpdateOutcome::kLaunchFailed;
  return UpdateOutcome::kInstallFailed;
}

UpdateOutcome Installer::CheckNewClient() {
  pid_t pid = 0;
  if (!LaunchClient(&pid) || !ClientComesUp(pid)) return Undo();
  return UpdateOutcome::kInstalled;
}

UpdateOutcome Installer::Update() {
  if (Install()) return CheckNewClient();
  if (!BringBackClient()) return UpdateOutcome::kLaunchFailed;
  return refused_ ? UpdateOutcome::kPackageRefused : UpdateOutcome::kInstallFailed;
}

UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout, std::chrono::milliseconds clientStartWait) {
  Installer installer(layout);
  installer.clientStartWait = clientStartWait;
  return installer.Update();
}

UpdateOutcome FinishInterruptedHealthCheck(const InstallLayout& layout, std::chrono::milliseconds clientStartWait) {
  const HealthCheck pending = PendingHealthCheck(layout);
  if (pending == HealthCheck::kNone) return UpdateOutcome::kInstalled;
  KLOG_WARN("an installed update still waits for its new client to come up");
  // A start of the user's meanwhile waits for the verdict instead of becoming a second client.
  const auto hold = UpdateHold::Acquire(layout);
  Installer installer(layout);
  installer.clientStartWait = clientStartWait;
  const auto running = FindProcessByName(layout);
  if (!running && pending == HealthCheck::kWaiting) return installer.CheckNewClient();
  if (running && installer.ClientComesUp(*running)) return UpdateOutcome::kInstalled;
  return installer.Undo();
}

}  // namespace novasel
