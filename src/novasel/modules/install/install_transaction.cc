#include "novasel/modules/install/install_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "novasel/modules/install/install_backup.h"
#include "novasel/modules/install/install_files.h"
#include "novasel/modules/install/install_journal.h"
#include "novasel/modules/install/install_state.h"
#include "platform/durable_file.h"
#include "platform/unique_fd.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

// Undoes the steps that were done, newest first: a replaced file comes back from the
// backup, an added file goes, a created folder goes once empty. A file already back (the
// backup's own again) is a step done. Safe to run again. `changed` is set once a file of
// the installation was put back or removed.
bool RestoreOld(const InstallLayout& layout, const JournalState& state, std::string& why, bool& changed) {
  const std::string backup = layout.installDir + state.backupName + "/";
  const std::vector<PlanEntry> steps = UndoSteps(state);
  bool ok = true;
  for (auto entry = steps.rbegin(); entry != steps.rend(); ++entry) {
    const std::string target = layout.installDir + entry->target;
    if (entry->kind == PlanEntry::Kind::kFolder) {
      ::rmdir(target.c_str());
      continue;
    }
    if (!StepDone(layout, state, *entry) || StepUndone(layout, state, *entry)) continue;
    changed = true;
    if (entry->kind == PlanEntry::Kind::kAdd) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) ok = Fail(why, "cannot remove", target);
    } else if (!PlaceClone(backup + entry->target, target)) {
      ok = Fail(why, "cannot restore from the backup", target);
      KLOG_ERROR("{}", why);
    }
  }
  return ok;
}

// The files a health-check rollback restores beyond the plan: the updater's own program,
// which the new client may have replaced by the new one.
std::vector<std::string> RestoredBeyondPlan(const InstallLayout& layout, const JournalState& state) {
  if (KindAt(layout.installDir + state.backupName + "/" + UpdaterProgramFile()) != S_IFREG) return {};
  return {UpdaterProgramFile()};
}

void RemoveDownloadedFiles(const InstallLayout& layout) {
  std::error_code ignored;
  for (const std::string& folder : {layout.stagingDir(), layout.checkDir()}) {
    if (KindAt(WithoutSlash(folder)) == S_IFDIR) std::filesystem::remove_all(folder, ignored);
    ::unlink(WithoutSlash(folder).c_str());  // a link in its place
  }
  ::unlink(layout.packageFile().c_str());
  ::unlink((layout.packageFile() + ".part").c_str());
  ::unlink(InstallJournal::TemporaryPath(layout.journalFile()).c_str());
  ::unlink(layout.bindingCopy().c_str());
  ::unlink(InstallJournal::TemporaryPath(layout.bindingCopy()).c_str());
}

// Marks on the disk, apart from the journal, that files of the installation may be
// replaced from here on.
bool MarkReplacing(const InstallLayout& layout) {
  platform::UniqueFd marker(
      ::open(layout.replacingMarker().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return marker && marker.Close() && platform::SyncParentFolder(layout.replacingMarker());
}

}  // namespace

bool ApplyPlan(const InstallLayout& layout, const std::vector<PlanEntry>& plan, bool resume, std::string& error,
               bool* changed) {
  const std::string staging = layout.stagingDir();
  for (const PlanEntry& entry : plan) {
    const std::string target = layout.installDir + entry.target;
    if (entry.kind == PlanEntry::Kind::kFolder) {
      if (!MakeFolder(target)) return Fail(error, "cannot create folder", target);
    } else {
      const std::string source = staging + entry.source;
      if (KindAt(source) == 0) {
        if (!resume || KindAt(target) == 0) {
          errno = ENOENT;
          return Fail(error, "missing staged file for", target);
        }
      } else if (::rename(source.c_str(), target.c_str()) != 0) {
        return Fail(error, "cannot put in place", target);
      } else if (changed) {
        *changed = true;
      }
    }
  }
  return true;
}

std::unique_ptr<platform::NamedMutex> AcquireInstallLock(const InstallLayout& layout, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (auto lock = platform::NamedMutex::TryAcquireIn(WithoutSlash(layout.installDir), kInstallLockName)) return lock;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void ClearDownloadedFiles(const InstallLayout& layout) {
  if (KindAt(WithoutSlash(layout.downloadDir())) != S_IFDIR) return;
  RemoveDownloadedFiles(layout);
}

void ClearDownloads(const InstallLayout& layout) {
  const std::string folder = WithoutSlash(layout.downloadDir());
  if (KindAt(folder) != S_IFDIR) return;
  RemoveDownloadedFiles(layout);
  // The journal goes last, the mark of its replacements just before it: until then a
  // repair can still finish the clearing. Each removal is on the disk before the next
  // begins, as a power cut may otherwise keep a later one and lose an earlier: a mark
  // without its journal, or a package and the copy of its binding without the mark,
  // would be read as an install that replaced nothing and whose backup may go.
  platform::SyncFolder(folder);
  ::unlink(layout.replacingMarker().c_str());
  platform::SyncFolder(folder);
  ::unlink(layout.journalFile().c_str());
  ::rmdir(folder.c_str());
}

void RemoveHandoffLeftovers(const InstallLayout& layout) {
  DirPtr dir(::opendir(layout.installDir.c_str()));
  if (!dir) return;
  const std::string prefix = HandoffTemporaryPrefix();
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) leftovers.push_back(name);
  }
  for (const std::string& name : leftovers) {
    if (KindAt(layout.installDir + name) == S_IFREG && ::unlink((layout.installDir + name).c_str()) == 0) {
      KLOG_INFO("removed {}, left by an interrupted hand-off of the updater", name);
    }
  }
}

bool RollBack(const InstallLayout& layout, const JournalState& state, InstallJournal& journal, std::string& why,
              bool* changed) {
  bool restoredAny = false;
  if (!state.restored) {
    if (!state.rollingBack && !journal.Append({"rollback", state.restoredBeyondPlan})) {
      return Fail(why, "cannot write the journal", layout.journalFile());
    }
    const bool restoredAll = RestoreOld(layout, state, why, restoredAny);
    if (changed) *changed = restoredAny;
    if (!restoredAll || !OldIsComplete(layout, state, why)) return false;
    // What came back is on the disk before the record that lets the backup go.
    platform::SyncFileSystem(layout.installDir);
    if (!journal.Append({"restored", {}})) return Fail(why, "cannot write the journal", layout.journalFile());
  }
  RemoveBackup(layout, state.backupName);
  ClearDownloads(layout);
  return true;
}

bool RunInstall(const InstallLayout& layout, const std::string& dateStamp, const std::vector<PlanEntry>& plan,
                std::string& error, uint64_t diskMargin, std::string* backupNameOut) {
  JournalState state;
  state.backupName = FreeBackupName(layout, dateStamp);
  state.plan = plan;
  if (backupNameOut) *backupNameOut = state.backupName;
  std::vector<JournalRecord> records{
      {"begin", {state.backupName, layout.installDir, PackageDigest(layout), std::to_string(plan.size())}}};
  for (const PlanEntry& entry : plan) records.push_back(EntryRecord(entry));
  auto journal = InstallJournal::Create(layout.journalFile(), records);
  if (!journal) return Fail(error, "cannot write the journal", layout.journalFile());
  if (!InstallJournal::Create(layout.bindingCopy(), {records.front()})) {
    Fail(error, "cannot write", layout.bindingCopy());
    ClearDownloads(layout);
    return false;
  }

  if (!Backup(layout, state.backupName, plan, diskMargin, error)) {
    RemoveBackup(layout, state.backupName);
    ClearDownloads(layout);
    return false;
  }
  // The staged files and the backup reach the disk before the first file is replaced.
  platform::SyncFileSystem(layout.installDir);
  if (!journal->Append({"install", {}}) || !MarkReplacing(layout)) {
    Fail(error, "cannot write the journal", layout.journalFile());
    RemoveBackup(layout, state.backupName);
    ClearDownloads(layout);
    return false;
  }
  state.installing = true;

  if (!ApplyPlan(layout, plan, false, error)) {
    std::string why;
    if (!RollBack(layout, state, *journal, why)) {
      error += "; restoring from the backup failed too (" + why + "; the next start tries again)";
    }
    return false;
  }
  platform::SyncFileSystem(layout.installDir);
  // Without this record a repair finds every step done and completes it the same way.
  if (!journal->Append({"installed", {}})) {
    KLOG_WARN("cannot write the journal {}: {}", layout.journalFile(), std::strerror(errno));
  }
  ClearDownloadedFiles(layout);
  return true;
}

HealthCheck PendingHealthCheck(const InstallLayout& layout) {
  if (KindAt(layout.journalFile()) == 0) return HealthCheck::kNone;
  const JournalState state = ReadState(layout);
  if (!state.planKnown || !state.installed || state.rollingBack) return HealthCheck::kNone;
  return state.started ? HealthCheck::kStarted : HealthCheck::kWaiting;
}

bool RecordPageAnswered(const InstallLayout& layout, int lockWaitMs) {
  if (KindAt(layout.journalFile()) == 0) return false;
  auto lock = AcquireInstallLock(layout, lockWaitMs);
  if (!lock || PendingHealthCheck(layout) == HealthCheck::kNone) return false;
  auto journal = InstallJournal::Open(layout.journalFile());
  if (!journal || !journal->Append({"answered", {}})) {
    KLOG_WARN("cannot record in {} that the new client's page answered: {}", layout.journalFile(),
              std::strerror(errno));
    return false;
  }
  return true;
}

bool ConfirmInstall(const InstallLayout& layout, int lockWaitMs) {
  if (KindAt(layout.journalFile()) == 0) return false;
  auto lock = AcquireInstallLock(layout, lockWaitMs);
  if (!lock || PendingHealthCheck(layout) == HealthCheck::kNone) return false;
  ClearDownloads(layout);
  KLOG_INFO("the updated client came up; the update is kept");
  return true;
}

bool RevertInstall(const InstallLayout& layout, bool* changed) {
  JournalState state = ReadState(layout);
  if (!state.planKnown || !state.installed) {
    KLOG_WARN("no installed update waits for its health check any more; nothing to undo");
    return true;
  }
  auto journal = InstallJournal::Open(layout.journalFile());
  if (!journal) {
    KLOG_ERROR("cannot open the journal {}: {}", layout.journalFile(), std::strerror(errno));
    return false;
  }
  if (!state.rollingBack) state.restoredBeyondPlan = RestoredBeyondPlan(layout, state);
  std::string why;
  if (!RollBack(layout, state, *journal, why, changed)) {
    KLOG_ERROR("the update could not be undone ({}); the next start tries again", why);
    return false;
  }
  return true;
}

}  // namespace novasel
