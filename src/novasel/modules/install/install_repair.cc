#include "novasel/modules/install/install_repair.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "novasel/modules/install/client_process.h"
#include "novasel/modules/install/install_backup.h"
#include "novasel/modules/install/install_files.h"
#include "novasel/modules/install/install_journal.h"
#include "novasel/modules/install/install_state.h"
#include "novasel/modules/install/install_transaction.h"
#include "platform/durable_file.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

RepairResult Outcome(RepairResult::Outcome outcome, bool clientReplaced = false, bool installationChanged = false) {
  RepairResult result;
  result.outcome = outcome;
  result.clientReplaced = clientReplaced;
  result.installationChanged = installationChanged || clientReplaced;
  return result;
}

RepairResult Kept(const std::string& why) {
  KLOG_ERROR("an interrupted update is left as it is: {}; the backup and the downloaded files are kept", why);
  return Outcome(RepairResult::Outcome::kKept);
}

// Back to the old installation. When the new client program was in place, the one
// that runs now is no longer the installed one.
RepairResult RolledBack(const InstallLayout& layout, const JournalState& state, InstallJournal& journal) {
  const bool clientReplaced = ClientInPlace(layout, state);
  std::string why;
  bool changed = false;
  if (!RollBack(layout, state, journal, why, &changed)) {
    KLOG_ERROR("an interrupted update could not be undone ({}); the next start tries again", why);
    return Outcome(RepairResult::Outcome::kFailed);
  }
  KLOG_WARN("an interrupted update was undone; the installation is the one before it");
  return Outcome(RepairResult::Outcome::kRolledBack, clientReplaced, changed);
}

bool AnotherClientRuns(const InstallLayout& layout) {
  for (const pid_t pid : FindClientProcesses(layout)) {
    if (pid != ::getpid()) return true;
  }
  return false;
}

// An installed update whose new client has yet to come up. The updater's start checks
// it by starting the client; a client's start is the new client starting, unless an
// earlier start of it never came up.
RepairResult PendingCheck(const InstallLayout& layout, const JournalState& state, InstallJournal& journal,
                          Repairer repairer, RepairResult::Outcome outcome) {
  if (repairer == Repairer::kUpdater) return Outcome(outcome);
  if (state.started && !AnotherClientRuns(layout)) {
    KLOG_WARN("the updated client did not come up at its last start; going back to the installation before the update");
    bool changed = false;
    return RevertInstall(layout, &changed) ? Outcome(RepairResult::Outcome::kRolledBack, true, changed)
                                           : Outcome(RepairResult::Outcome::kFailed);
  }
  if (state.started) return Outcome(outcome);
  if (!journal.Append({"started", {}})) {
    KLOG_WARN("cannot record the updated client's start in {}: {}", layout.journalFile(), std::strerror(errno));
  }
  RepairResult result = Outcome(outcome);
  result.judgedStart = true;
  return result;
}

RepairResult RepairByPlan(const InstallLayout& layout, JournalState state, Repairer repairer, bool clearDownloads) {
  auto journal = InstallJournal::Open(layout.journalFile());
  if (!journal) {
    KLOG_ERROR("the journal {} cannot be written: {}; the next start tries again", layout.journalFile(),
               std::strerror(errno));
    return Outcome(RepairResult::Outcome::kFailed);
  }
  if (state.rollingBack) return RolledBack(layout, state, *journal);
  if (state.installed) {
    if (clearDownloads) ClearDownloadedFiles(layout);
    return PendingCheck(layout, state, *journal, repairer, RepairResult::Outcome::kNothing);
  }
  bool anyDone = false;
  bool anyUndone = false;
  bool allDone = true;
  for (const PlanEntry& entry : state.plan) {
    if (entry.kind == PlanEntry::Kind::kFolder) continue;
    const bool done = StepDone(layout, state, entry);
    anyDone = anyDone || done;
    allDone = allDone && done;
    anyUndone = anyUndone || StepUndone(layout, state, entry);
  }
  std::string why;
  if (anyUndone) return RolledBack(layout, state, *journal);
  if (!state.installing && !anyDone) {
    // Interrupted during the backup: nothing of the installation was touched.
    if (!OldIsComplete(layout, state, why)) return Kept(why);
    RemoveBackup(layout, state.backupName);
    ClearDownloads(layout);
    KLOG_WARN("an update was interrupted during its backup; the installation is unchanged");
    return Outcome(RepairResult::Outcome::kRolledBack);
  }
  if (repairer == Repairer::kClient && ClientPending(layout, state)) {
    // This process is the old client program. Completing the install would hand the
    // installation to a new client that nothing watches: one that cannot start would
    // leave it unable to run, for every later start would be that client's. The update
    // goes; the next update check offers it again, to an updater that watches it.
    KLOG_WARN("an update was interrupted before its new client program was put in place; it is undone");
    return RolledBack(layout, state, *journal);
  }
  std::string error;
  bool changed = false;
  if (!allDone && !ApplyPlan(layout, state.plan, true, error, &changed)) {
    KLOG_ERROR("an interrupted update cannot be completed ({}); going back to the backup", error);
    return RolledBack(layout, state, *journal);
  }
  if (!NewIsComplete(layout, state, why)) return Kept(why);
  platform::SyncFileSystem(layout.installDir);
  if (!journal->Append({"installed", {}})) {
    KLOG_WARN("cannot write the journal {}: {}", layout.journalFile(), std::strerror(errno));
  }
  state.installed = true;
  ClearDownloadedFiles(layout);
  KLOG_WARN("an interrupted update was completed; its new client has yet to come up");
  RepairResult result = PendingCheck(layout, state, *journal, repairer, RepairResult::Outcome::kRolledForward);
  result.installationChanged = result.installationChanged || changed;
  return result;
}

// The journal cannot be read or is missing: it binds no plan, backup or health check, so
// nothing is installed by it. It came into being whole before the backup and every
// replacement, so it was damaged or removed afterwards; the mark of replacements tells
// whether any file of the installation may have been replaced since. When one may have
// been, neither installation can be told whole: what may be a new one was never
// checked, and what may be the old one cannot be proved complete without the plan.
RepairResult RepairFromDisk(const InstallLayout& layout, const std::string& journalWhy) {
  KLOG_WARN("the journal of an interrupted update cannot be used ({}); looking at the disk instead", journalWhy);
  if (KindAt(layout.replacingMarker()) != 0) {
    return Kept("files of the installation may have been replaced, and the journal cannot tell which");
  }
  std::string why;
  if (!HoldsFiles(layout.stagingDir())) {
    // Nothing waits to be put in place: the installation is whichever one the disk holds.
    if (!InstallationRuns(layout, why)) return Kept(why);
    ClearDownloads(layout);
    KLOG_WARN("the installation is whole; the interrupted update's downloads are cleared");
    return Outcome(RepairResult::Outcome::kRolledForward);
  }
  // Nothing of the installation was replaced: the update goes, with the backup its
  // journal, or the copy of its binding, still names as its own.
  const std::string backup = BoundBackupName(layout);
  if (!backup.empty()) RemoveBackup(layout, backup);
  ClearDownloads(layout);
  KLOG_WARN("an update was interrupted before it replaced anything; its download is discarded, the installation "
            "is unchanged");
  return Outcome(RepairResult::Outcome::kRolledBack);
}

}  // namespace

const char kRepairKeptText[] = "上次升级被中断，且无法确定其进度。为保护您的数据，安装目录、备份和下载的文件均保持原样，请重新安装或联系管理员。";

RepairResult RepairInstallation(const InstallLayout& layout, Repairer repairer, bool clearDownloads, int lockWaitMs) {
  const bool installBegan = KindAt(layout.journalFile()) != 0 || KindAt(layout.replacingMarker()) != 0;
  const bool hasDownloads = KindAt(WithoutSlash(layout.downloadDir())) != 0;
  if (!installBegan && !(clearDownloads && hasDownloads)) return {};
  auto lock = AcquireInstallLock(layout, lockWaitMs);
  if (!lock) return Outcome(RepairResult::Outcome::kBusy);
  if (KindAt(layout.journalFile()) == 0) {
    // The mark of replacements outlives its journal on no road of an install: the
    // journal was lost, and with it what the install did.
    if (KindAt(layout.replacingMarker()) != 0) return RepairFromDisk(layout, "it is missing");
    // No install began: nothing downloaded or extracted is ever adopted.
    ClearDownloads(layout);
    return {};
  }
  const JournalState state = ReadState(layout);
  if (state.planKnown) return RepairByPlan(layout, state, repairer, clearDownloads);
  return RepairFromDisk(layout, state.why);
}

}  // namespace novasel
