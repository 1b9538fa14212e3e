#include "novasel/modules/install/install_transaction.h"

#include <dirent.h>
#include <fcntl.h>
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

#include <openssl/evp.h>

#include "novasel/modules/install/install_journal.h"
#include "novasel/modules/install/program_check.h"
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
  // Synced before its rename: the name never stands for a copy that is not on the disk.
  if (!CopyContent(in.get(), out.get(), info.st_size) || ::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0 ||
      ::close(out.release()) != 0) {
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

// The package's digest, binding a journal to the download it describes; empty when
// there is no package file.
std::string PackageDigest(const InstallLayout& layout) {
  platform::UniqueFd fd(::open(layout.packageFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return "";
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "";
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) return "";
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return "";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

bool IsPlainRelative(const std::string& path) {
  return !path.empty() && path[0] != '/' && ("/" + path + "/").find("/../") == std::string::npos &&
         ("/" + path + "/").find("/./") == std::string::npos;
}

// What a journal says, once read back.
struct JournalState {
  bool exists = false;
  // The begin record and the whole plan are intact and bound to this installation and
  // package: the plan and the backup folder can be acted on.
  bool planKnown = false;
  std::string why;  // why the plan is not known
  std::string backupName;
  std::vector<PlanEntry> plan;
  bool installing = false;
  bool installed = false;
  bool rollingBack = false;
};

JournalState ReadState(const InstallLayout& layout) {
  JournalState state;
  state.exists = KindAt(layout.journalFile()) == S_IFREG;
  bool whole = false;
  const std::vector<JournalRecord> records = InstallJournal::Read(layout.journalFile(), &whole);
  auto unknown = [&state](const std::string& why) {
    state.why = why;
    state.plan.clear();
    return state;
  };
  if (records.empty() || records[0].word != "begin" || records[0].args.size() != 4) {
    return unknown(whole ? "it does not begin with its binding record" : "it is damaged before its binding record");
  }
  const auto& begin = records[0].args;
  state.backupName = begin[0];
  // A name from the journal is used as a folder of the installation: only a plain name.
  if (state.backupName.rfind("kelvora", 0) != 0 || state.backupName.find('/') != std::string::npos ||
      state.backupName.find("..") != std::string::npos) {
    return unknown("its backup folder name is not one this updater makes");
  }
  if (begin[1] != layout.installDir) return unknown("it belongs to another installation folder (" + begin[1] + ")");
  if (KindAt(layout.packageFile()) != 0 && begin[2] != PackageDigest(layout)) {
    return unknown("it belongs to another package than the one downloaded");
  }
  char* end = nullptr;
  const unsigned long count = std::strtoul(begin[3].c_str(), &end, 10);
  if (begin[3].empty() || *end != '\0' || count > records.size() - 1) {
    return unknown(whole ? "its plan is incomplete" : "it is damaged inside its plan");
  }
  for (size_t i = 1; i <= count; ++i) {
    const auto& record = records[i];
    if (record.word == "folder" && record.args.size() == 1 && IsPlainRelative(record.args[0])) {
      state.plan.push_back({PlanEntry::Kind::kFolder, "", record.args[0]});
    } else if ((record.word == "add" || record.word == "replace") && record.args.size() == 2 &&
               IsPlainRelative(record.args[0]) && IsPlainRelative(record.args[1])) {
      state.plan.push_back({record.word == "add" ? PlanEntry::Kind::kAdd : PlanEntry::Kind::kReplace,
                            record.args[0], record.args[1]});
    } else {
      return unknown("its plan holds a record that is not a step");
    }
  }
  // Records after the plan only tell how far it got; a missing or damaged one is made
  // up for by looking at the disk.
  for (size_t i = count + 1; i < records.size(); ++i) {
    const std::string& word = records[i].word;
    state.installing = state.installing || word == "install";
    state.installed = state.installed || word == "installed";
    state.rollingBack = state.rollingBack || word == "rollback";
  }
  state.planKnown = true;
  return state;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A step is done once its staged file has gone (renamed over its target).
bool StepDone(const InstallLayout& layout, const PlanEntry& entry) {
  return entry.kind != PlanEntry::Kind::kFolder && KindAt(layout.stagingDir() + entry.source) == 0;
}

// A replaced file that is again the backup's own (a hard link of the old file) was put
// back by a rollback.
bool StepUndone(const InstallLayout& layout, const std::string& backupName, const PlanEntry& entry) {
  return entry.kind == PlanEntry::Kind::kReplace && StepDone(layout, entry) &&
         SameFile(layout.installDir + entry.target, layout.installDir + backupName + "/" + entry.target);
}

// Every step of the plan is in place: the new installation is whole.
bool NewIsComplete(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan,
                   std::string& why) {
  for (const PlanEntry& entry : plan) {
    const std::string target = layout.installDir + entry.target;
    if (entry.kind == PlanEntry::Kind::kFolder) {
      if (KindAt(target) != S_IFDIR) return (why = "the folder " + entry.target + " is missing", false);
      continue;
    }
    if (!StepDone(layout, entry)) return (why = entry.target + " is still waiting in the download", false);
    if (KindAt(target) != S_IFREG) return (why = entry.target + " is missing", false);
    if (!backupName.empty() && StepUndone(layout, backupName, entry)) {
      return (why = entry.target + " is the old file again", false);
    }
  }
  return true;
}

// Every replaced file is the backup's again and every added one is gone: the old
// installation is whole.
bool OldIsComplete(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& plan,
                   std::string& why) {
  for (const PlanEntry& entry : plan) {
    const std::string target = layout.installDir + entry.target;
    if (entry.kind == PlanEntry::Kind::kAdd && KindAt(target) != 0 && StepDone(layout, entry)) {
      return (why = "the added " + entry.target + " is still there", false);
    }
    if (entry.kind == PlanEntry::Kind::kReplace && StepDone(layout, entry) && !StepUndone(layout, backupName, entry)) {
      return (why = entry.target + " is not the old file", false);
    }
  }
  return true;
}

// What the client needs to start is there and runs: all a repair without a plan can check.
bool InstallationRuns(const InstallLayout& layout, std::string& why) {
  std::string programWhy;
  if (!CheckRunnableProgram(layout.clientProgram(), programWhy)) return (why = "the client program: " + programWhy, false);
  if (KindAt(layout.installDir + kMessagingLibrary) != S_IFREG) return (why = "the messaging library is missing", false);
  for (const char* folder : {"resources", "cef"}) {
    if (KindAt(layout.installDir + folder) != S_IFDIR) return (why = std::string(folder) + " is missing", false);
  }
  return true;
}

bool HoldsFiles(const std::string& folder) {
  if (KindAt(WithoutSlash(folder)) != S_IFDIR) return false;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error)) return true;
  }
  return error.operator bool();  // a folder that cannot be read may hold anything
}

RepairResult Kept(const std::string& why) {
  KLOG_ERROR("an interrupted update is left as it is: {}; the backup and the downloaded files are kept", why);
  RepairResult result;
  result.outcome = RepairResult::Outcome::kKept;
  return result;
}

RepairResult Outcome(RepairResult::Outcome outcome, bool clientReplaced = false) {
  RepairResult result;
  result.outcome = outcome;
  result.clientReplaced = clientReplaced;
  return result;
}

bool ClientPending(const InstallLayout& layout, const std::vector<PlanEntry>& plan) {
  for (const PlanEntry& entry : plan) {
    if (entry.target == ClientProgramFile() && !StepDone(layout, entry)) return true;
  }
  return false;
}

// Back to the old installation by the plan; the backup goes once that is whole.
RepairResult RollBackByPlan(const InstallLayout& layout, const JournalState& state, InstallJournal* journal) {
  if (journal && !state.rollingBack) journal->Append({"rollback", {}});
  std::string why;
  if (!Rollback(layout, state.backupName, state.plan) || !OldIsComplete(layout, state.backupName, state.plan, why)) {
    KLOG_ERROR("an interrupted update could not be undone ({}); the next start tries again", why);
    return Outcome(RepairResult::Outcome::kFailed);
  }
  RemoveBackup(layout.installDir + state.backupName);
  ClearDownloads(layout);
  KLOG_WARN("an interrupted update was undone; the installation is the one before it");
  return Outcome(RepairResult::Outcome::kRolledBack);
}

RepairResult RepairByPlan(const InstallLayout& layout, const JournalState& state) {
  auto journal = InstallJournal::Open(layout.journalFile());
  bool anyDone = false;
  bool anyUndone = false;
  bool allDone = true;
  for (const PlanEntry& entry : state.plan) {
    if (entry.kind == PlanEntry::Kind::kFolder) continue;
    const bool done = StepDone(layout, entry);
    anyDone = anyDone || done;
    allDone = allDone && done;
    anyUndone = anyUndone || StepUndone(layout, state.backupName, entry);
  }
  std::string why;
  if (state.rollingBack || anyUndone) return RollBackByPlan(layout, state, journal.get());
  if (!state.installing && !anyDone && !state.installed) {
    // Interrupted during the backup: nothing of the installation was touched.
    if (!OldIsComplete(layout, state.backupName, state.plan, why)) return Kept(why);
    RemoveBackup(layout.installDir + state.backupName);
    ClearDownloads(layout);
    KLOG_WARN("an update was interrupted during its backup; the installation is unchanged");
    return Outcome(RepairResult::Outcome::kRolledBack);
  }
  const bool clientPending = ClientPending(layout, state.plan);
  std::string error;
  if (!allDone && !Apply(layout, state.plan, true, error)) {
    KLOG_ERROR("an interrupted update cannot be completed ({}); going back to the backup", error);
    return RollBackByPlan(layout, state, journal.get());
  }
  if (!NewIsComplete(layout, state.backupName, state.plan, why)) return Kept(why);
  SyncFileSystem(layout.installDir);
  if (journal && !state.installed) journal->Append({"installed", {}});
  ClearDownloads(layout);
  KLOG_WARN("an interrupted update was completed");
  return Outcome(RepairResult::Outcome::kRolledForward, clientPending);
}

// The journal cannot be trusted: what is done is read from the disk alone. Staged files
// only ever move forward, so the package still waiting there is put in place by a plan
// made afresh (with every check of a new install); nothing of the installation is
// removed and no backup is touched.
RepairResult RepairFromDisk(const InstallLayout& layout, const std::string& journalWhy) {
  KLOG_WARN("the journal of an interrupted update cannot be used ({}); looking at the disk instead", journalWhy);
  std::string why;
  if (!HoldsFiles(layout.stagingDir())) {
    if (!InstallationRuns(layout, why)) return Kept(why);
    ClearDownloads(layout);
    KLOG_WARN("the installation is whole; the interrupted update's downloads are cleared");
    return Outcome(RepairResult::Outcome::kRolledForward);
  }
  std::vector<PlanEntry> plan;
  if (!MakeInstallPlan(layout, plan, why)) return Kept("the staged package cannot be put in place: " + why);
  const bool clientPending = ClientPending(layout, plan);
  std::string error;
  if (!Apply(layout, plan, false, error)) return Kept(error);
  if (!NewIsComplete(layout, "", plan, why) || !InstallationRuns(layout, why)) return Kept(why);
  SyncFileSystem(layout.installDir);
  ClearDownloads(layout);
  KLOG_WARN("an interrupted update was completed from the staged package");
  return Outcome(RepairResult::Outcome::kRolledForward, clientPending);
}

}  // namespace

const char kRepairKeptText[] = "上次升级被中断，且无法确定其进度。为保护您的数据，安装目录、备份和下载的文件均保持原样，请重新安装或联系管理员。";

std::unique_ptr<platform::NamedMutex> AcquireInstallLock(const InstallLayout& layout, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (auto lock = platform::NamedMutex::TryAcquireIn(WithoutSlash(layout.installDir), kInstallLockName)) return lock;
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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

void RemoveHandoffLeftovers(const InstallLayout& layout) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(layout.installDir.c_str()));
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

bool RunInstall(const InstallLayout& layout, const std::string& dateStamp, const std::vector<PlanEntry>& plan,
                std::string& error, uint64_t diskMargin, std::string* backupNameOut) {
  const std::string backupName = FreeBackupName(layout, dateStamp);
  if (backupNameOut) *backupNameOut = backupName;
  std::vector<JournalRecord> records{
      {"begin", {backupName, layout.installDir, PackageDigest(layout), std::to_string(plan.size())}}};
  for (const PlanEntry& entry : plan) records.push_back(EntryRecord(entry));
  auto journal = InstallJournal::Create(layout.journalFile(), records);
  if (!journal) return Fail(error, "cannot write the journal", layout.journalFile());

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

  if (!Apply(layout, plan, false, error)) {
    journal->Append({"rollback", {}});
    std::string why;
    if (Rollback(layout, backupName, plan) && OldIsComplete(layout, backupName, plan, why)) {
      RemoveBackup(layout.installDir + backupName);
      ClearDownloads(layout);
    } else {
      error += "; restoring from the backup failed too (the next start tries again)";
    }
    return false;
  }
  SyncFileSystem(layout.installDir);
  journal->Append({"installed", {}});
  ClearDownloads(layout);
  return true;
}

bool RevertInstall(const InstallLayout& layout, const std::string& backupName, const std::vector<PlanEntry>& planIn) {
  std::vector<PlanEntry> plan = planIn;
  // The staged files are gone: every step counts as done. The updater's own program
  // comes back from the backup as well, in case the new client handed the new one over.
  const std::string backup = layout.installDir + backupName + "/";
  if (KindAt(backup + UpdaterProgramFile()) == S_IFREG) {
    plan.push_back({PlanEntry::Kind::kReplace, UpdaterProgramFile(), UpdaterProgramFile()});
  }
  std::vector<JournalRecord> records{
      {"begin", {backupName, layout.installDir, PackageDigest(layout), std::to_string(plan.size())}}};
  for (const PlanEntry& entry : plan) records.push_back(EntryRecord(entry));
  records.push_back({"install", {}});
  records.push_back({"rollback", {}});
  ::mkdir(WithoutSlash(layout.downloadDir()).c_str(), 0755);
  if (!InstallJournal::Create(layout.journalFile(), records)) {
    KLOG_ERROR("cannot write the journal {}: {}", layout.journalFile(), std::strerror(errno));
    return false;
  }
  JournalState state;
  state.backupName = backupName;
  state.plan = plan;
  state.rollingBack = true;
  return RollBackByPlan(layout, state, nullptr).outcome == RepairResult::Outcome::kRolledBack;
}

RepairResult RepairInstallation(const InstallLayout& layout, bool clearDownloads, int lockWaitMs) {
  const bool hasJournal = KindAt(layout.journalFile()) != 0;
  const bool hasDownloads = KindAt(WithoutSlash(layout.downloadDir())) != 0;
  if (!hasJournal && !(clearDownloads && hasDownloads)) return {};
  auto lock = AcquireInstallLock(layout, lockWaitMs);
  if (!lock) return Outcome(RepairResult::Outcome::kBusy);
  if (KindAt(layout.journalFile()) == 0) {
    // No install began: nothing downloaded or extracted is ever adopted.
    ClearDownloads(layout);
    return {};
  }
  const JournalState state = ReadState(layout);
  if (state.planKnown) return RepairByPlan(layout, state);
  return RepairFromDisk(layout, state.why);
}

}  // namespace novasel
