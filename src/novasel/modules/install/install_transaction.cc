#include "novasel/modules/install/install_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "novasel/modules/install/install_journal.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

namespace fs = std::filesystem;

constexpr char kTempSuffix[] = ".novasel-part";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

mode_t KindAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

bool Fail(std::string& error, const std::string& what, const std::string& path) {
  error = what + " " + path + ": " + std::strerror(errno);
  return false;
}

std::string Join(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

std::string WithoutSlash(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// Renames the finished temporary entry over `to`. When both already name one file
// (a hard link made earlier), rename does nothing, so the temporary name is dropped.
bool Commit(const std::string& temp, const std::string& to) {
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  ::unlink(temp.c_str());
  return true;
}

bool CopyContent(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (moved < 0) return false;
    if (moved == 0) return true;  // the file shrank meanwhile
    left -= moved;
  }
  if (left <= 0) return true;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!platform::WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

// A copy of the regular file `from` at `to`, with its permission bits.
bool PlaceCopy(const std::string& from, const std::string& to) {
  platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!in || ::fstat(in.get(), &info) != 0) return false;
  const std::string temp = to + kTempSuffix;
  ::unlink(temp.c_str());
  const mode_t mode = info.st_mode & 07777;
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return false;
  if (!CopyContent(in.get(), out.get(), info.st_size) || ::fchmod(out.get(), mode) != 0 || ::close(out.release()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return Commit(temp, to);
}

// `to` names the same entry as `from`: a hard link for a file, a new link with the
// same target for a link. Nothing is copied and nothing is followed.
bool PlaceClone(const std::string& from, const std::string& to) {
  const std::string temp = to + kTempSuffix;
  ::unlink(temp.c_str());
  const mode_t kind = KindAt(from);
  if (kind == S_IFLNK) {
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (length < 0) return false;
    target[static_cast<size_t>(length)] = '\0';
    if (::symlink(target.data(), temp.c_str()) != 0) return false;
  } else if (::link(from.c_str(), temp.c_str()) != 0) {
    return false;
  }
  return Commit(temp, to);
}

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EEXIST && KindAt(path) == S_IFDIR) return true;
  if (errno == EEXIST) errno = ENOTDIR;
  return false;
}

// Creates the missing folders on the way to `relative` below `root` (root exists).
bool MakeParents(const std::string& root, const std::string& relative) {
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    if (!MakeFolder(root + relative.substr(0, slash))) return false;
  }
  return true;
}

void SyncFileSystem(const std::string& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::syncfs(fd.get());
}

uint64_t FreeBytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// --- the backup ---

struct BackupItem {
  enum class Kind { kFolder, kClone, kCopy };
  Kind kind;
  std::string relative;
  uint64_t size = 0;
};

void ListBackup(const std::string& installDir, const std::string& relative, const std::set<std::string>& replaced,
                std::vector<BackupItem>& items) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir((installDir + relative).c_str()));
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string rel = Join(relative, name);
    struct stat info {};
    if (::lstat((installDir + rel).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (!ShouldBackup(name)) continue;
      items.push_back({BackupItem::Kind::kFolder, rel});
      ListBackup(installDir, rel, replaced, items);
    } else if (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && replaced.count(rel))) {
      items.push_back({BackupItem::Kind::kClone, rel});
    } else if (S_ISREG(info.st_mode)) {
      items.push_back({BackupItem::Kind::kCopy, rel, static_cast<uint64_t>(info.st_size)});
    }
  }
}

// A name for this installation's backup folder that is not taken: "kelvora<stamp>",
// or with "-2", "-3"... when an update ran earlier the same day (whose backup, the
// installation before that day's first update, is kept).
std::string FreeBackupName(const InstallLayout& layout, const std::string& dateStamp) {
  const std::string base = "kelvora" + dateStamp;
  std::string name = base;
  for (int n = 2; KindAt(layout.installDir + name) != 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

bool Backup(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan,
            uint64_t diskMargin, std::string& error) {
  const std::string backup = layout.installDir + backupName + "/";
  std::set<std::string> replaced;
  for (const PlanEntry& entry : plan) {
    if (entry.kind == PlanEntry::Kind::kReplace) replaced.insert(entry.target);
  }
  std::vector<BackupItem> items;
  ListBackup(layout.installDir, "", replaced, items);
  // Replaced files in folders the walk leaves out must come back on a rollback too.
  std::set<std::string> listed;
  for (const BackupItem& item : items) listed.insert(item.relative);
  for (const std::string& target : replaced) {
    if (!listed.count(target)) items.push_back({BackupItem::Kind::kClone, target});
  }
  uint64_t needed = 0;
  for (const BackupItem& item : items) needed += item.size;
  const uint64_t free = FreeBytes(layout.installDir);
  if (free < needed + diskMargin) {
    error = "not enough disk space for the backup: " + std::to_string(needed) + " bytes to copy, " +
            std::to_string(free) + " free";
    return false;
  }
  if (::mkdir(WithoutSlash(backup).c_str(), 0755) != 0) return Fail(error, "cannot create", backup);
  int step = 0;
  for (const BackupItem& item : items) {
    const std::string from = layout.installDir + item.relative;
    const std::string to = backup + item.relative;
    bool ok = false;
    switch (item.kind) {
      case BackupItem::Kind::kFolder: ok = MakeFolder(to); break;
      case BackupItem::Kind::kClone: ok = MakeParents(backup, item.relative) && PlaceClone(from, to); break;
      case BackupItem::Kind::kCopy: ok = PlaceCopy(from, to); break;
    }
    if (!ok) return Fail(error, "cannot back up", from);
    CrashPoint("backup", ++step);
  }
  return true;
}

// Removes a backup folder this run made, never following a link.
void RemoveBackup(const std::string& folder) {
  if (KindAt(folder) != S_IFDIR) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// --- the install and its undo ---

// Puts each entry in place. A repair skips entries already done (their staged file is
// gone) but insists that their target is there.
bool Apply(const InstallLayout& layout, const std::vector<PlanEntry>& plan, bool repair, std::string& error) {
  const std::string staging = layout.stagingDir();
  int step = 0;
  for (const PlanEntry& entry : plan) {
    const std::string target = layout.installDir + entry.target;
    if (entry.kind == PlanEntry::Kind::kFolder) {
      if (!MakeFolder(target)) return Fail(error, "cannot create folder", target);
    } else {
      const std::string source = staging + entry.source;
      if (KindAt(source) == 0) {
        if (!repair || KindAt(target) == 0) {
          errno = ENOENT;
          return Fail(error, "missing staged file for", target);
        }
      } else if (::rename(source.c_str(), target.c_str()) != 0) {
        return Fail(error, "cannot put in place", target);
      }
    }
    CrashPoint("install", ++step);
  }
  return true;
}

// Undoes the entries that were done, newest first: a replaced file comes back from the
// backup, an added file goes, a created folder goes once empty. Safe to run again.
bool Rollback(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan) {
  const std::string staging = layout.stagingDir();
  const std::string backup = layout.installDir + backupName + "/";
  bool ok = true;
  for (auto entry = plan.rbegin(); entry != plan.rend(); ++entry) {
    const std::string target = layout.installDir + entry->target;
    if (entry->kind == PlanEntry::Kind::kFolder) {
      ::rmdir(target.c_str());
      continue;
    }
    if (KindAt(staging + entry->source) != 0) continue;  // not done
    if (entry->kind == PlanEntry::Kind::kAdd) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) ok = false;
    } else if (!PlaceClone(backup + entry->target, target)) {
      KLOG_ERROR("cannot restore {} from the backup: {}", target, std::strerror(errno));
      ok = false;
    }
  }
  SyncFileSystem(layout.installDir);
  return ok;
}

JournalRecord EntryRecord(const PlanEntry& entry) {
  switch (entry.kind) {
    case PlanEntry::Kind::kFolder: return {"folder", {entry.target}};
    case PlanEntry::Kind::kAdd: return {"add", {entry.source, entry.target}};
    case PlanEntry::Kind::kReplace: return {"replace", {entry.source, entry.target}};
  }
  return {};
}

// What a journal says, once read back.
struct JournalState {
  bool begun = false;
  std::string backupName;
  std::vector<PlanEntry> plan;
  bool installing = false;
  bool installed = false;
  bool rollingBack = false;
};

JournalState ReadState(const std::string& path) {
  JournalState state;
  for (const JournalRecord& record : InstallJournal::Read(path)) {
    const auto& args = record.args;
    if (record.word == "begin" && args.size() == 1 && !state.begun) {
      state.begun = true;
      state.backupName = args[0];
    } else if (!state.begun) {
      break;
    } else if (record.word == "folder" && args.size() == 1) {
      state.plan.push_back({PlanEntry::Kind::kFolder, "", args[0]});
    } else if ((record.word == "add" || record.word == "replace") && args.size() == 2) {
      state.plan.push_back({record.word == "add" ? PlanEntry::Kind::kAdd : PlanEntry::Kind::kReplace, args[0], args[1]});
    } else if (record.word == "install") {
      state.installing = true;
    } else if (record.word == "installed") {
      state.installed = true;
    } else if (record.word == "rollback") {
      state.rollingBack = true;
    }
  }
  // A name from the journal is used as a folder of the installation: only a plain name.
  const std::string& name = state.backupName;
  if (name.rfind("kelvora", 0) != 0 || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    state.begun = false;
  }
  for (const PlanEntry& entry : state.plan) {
    for (const std::string* part : {&entry.source, &entry.target}) {
      if (!part->empty() && ((*part)[0] == '/' || ("/" + *part + "/").find("/../") != std::string::npos)) {
        state.begun = false;
      }
    }
  }
  return state;
}

}  // namespace

std::unique_ptr<platform::NamedMutex> AcquireInstallLock(const InstallLayout& layout, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (auto lock = platform::NamedMutex::TryAcquireIn(WithoutSlash(layout.installDir), kInstallLockName)) return lock;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void CrashPoint(const char* phase, int n) {
  const char* wanted = std::getenv("NOVASEL_TEST_CRASH_AT");
  if (!wanted) return;
  const std::string here = n == 0 ? std::string(phase) : std::string(phase) + ":" + std::to_string(n);
  if (here == wanted) ::raise(SIGKILL);
}

void ClearDownloads(const InstallLayout& layout) {
  if (KindAt(WithoutSlash(layout.downloadDir())) != S_IFDIR) return;
  std::error_code ignored;
  if (KindAt(WithoutSlash(layout.stagingDir())) == S_IFDIR) fs::remove_all(layout.stagingDir(), ignored);
  ::unlink(WithoutSlash(layout.stagingDir()).c_str());  // a link in its place
  ::unlink(layout.packageFile().c_str());
  ::unlink((layout.packageFile() + ".part").c_str());
  // The journal goes last: until then a repair can still finish the clearing.
  ::unlink(layout.journalFile().c_str());
  ::rmdir(WithoutSlash(layout.downloadDir()).c_str());
}

bool RunInstall(const InstallLayout& layout, const std::string& dateStamp, const std::vector<PlanEntry>& plan,
                std::string& error, uint64_t diskMargin) {
  const std::string backupName = FreeBackupName(layout, dateStamp);
  std::vector<JournalRecord> records{{"begin", {backupName}}};
  for (const PlanEntry& entry : plan) records.push_back(EntryRecord(entry));
  auto journal = InstallJournal::Create(layout.journalFile(), records);
  if (!journal) return Fail(error, "cannot write the journal", layout.journalFile());
  CrashPoint("begin");

  if (!Backup(layout, backupName, plan, diskMargin, error)) {
    RemoveBackup(layout.installDir + backupName);
    ClearDownloads(layout);
    return false;
  }
  // The staged files and the backup reach the disk before the first file is replaced.
  SyncFileSystem(layout.installDir);
  if (!journal->Append({"install", {}})) {
    Fail(error, "cannot write the journal", layout.journalFile());
    RemoveBackup(layout.installDir + backupName);
    ClearDownloads(layout);
    return false;
  }
  CrashPoint("install");

  if (!Apply(layout, plan, false, error)) {
    journal->Append({"rollback", {}});
    if (Rollback(layout, backupName, plan)) {
      ClearDownloads(layout);
    } else {
      error += "; restoring from the backup failed too (the next start tries again)";
    }
    return false;
  }
  SyncFileSystem(layout.installDir);
  journal->Append({"installed", {}});
  CrashPoint("installed");
  ClearDownloads(layout);
  return true;
}

RepairResult RepairInstallation(const InstallLayout& layout, bool clearDownloads, int lockWaitMs) {
  RepairResult result;
  const bool hasJournal = KindAt(layout.journalFile()) == S_IFREG;
  if (!hasJournal && !clearDownloads) return result;
  auto lock = AcquireInstallLock(layout, lockWaitMs);
  if (!lock) {
    result.outcome = RepairResult::Outcome::kBusy;
    return result;
  }
  const JournalState state = ReadState(layout.journalFile());
  if (!state.begun) {
    // Nothing was touched yet (or the journal never became whole).
    if (hasJournal) KLOG_WARN("an update was interrupted before its backup; nothing was changed");
    ClearDownloads(layout);
    result.outcome = hasJournal ? RepairResult::Outcome::kRolledBack : RepairResult::Outcome::kNothing;
    return result;
  }
  auto journal = InstallJournal::Open(layout.journalFile());
  if (state.installed) {
    ClearDownloads(layout);
    result.outcome = RepairResult::Outcome::kRolledForward;
    KLOG_INFO("an interrupted update had installed; its downloads are cleared");
    return result;
  }
  if (!state.installing) {
    // Interrupted during the backup: the installation is the old one, untouched.
    RemoveBackup(layout.installDir + state.backupName);
    ClearDownloads(layout);
    result.outcome = RepairResult::Outcome::kRolledBack;
    KLOG_WARN("an update was interrupted during its backup; the installation is unchanged");
    return result;
  }
  if (!state.rollingBack) {
    std::string error;
    bool clientPending = false;
    for (const PlanEntry& entry : state.plan) {
      if (entry.target == ClientProgramFile() && KindAt(layout.stagingDir() + entry.source) != 0) clientPending = true;
    }
    if (Apply(layout, state.plan, true, error)) {
      SyncFileSystem(layout.installDir);
      if (journal) journal->Append({"installed", {}});
      ClearDownloads(layout);
      result.outcome = RepairResult::Outcome::kRolledForward;
      result.clientReplaced = clientPending;
      KLOG_WARN("an interrupted update was completed");
      return result;
    }
    KLOG_ERROR("an interrupted update cannot be completed ({}); going back to the backup", error);
    if (journal) journal->Append({"rollback", {}});
  }
  if (Rollback(layout, state.backupName, state.plan)) {
    ClearDownloads(layout);
    result.outcome = RepairResult::Outcome::kRolledBack;
    KLOG_WARN("an interrupted update was undone; the installation is the one before it");
  } else {
    result.outcome = RepairResult::Outcome::kFailed;
    KLOG_ERROR("an interrupted update could not be undone; the next start tries again");
  }
  return result;
}

}  // namespace novasel
