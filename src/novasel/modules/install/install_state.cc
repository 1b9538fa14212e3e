/*
 * Reads the install journal and the disk to tell a repair how far an install got and whether the
 * old or the new installation is whole. ReadState parses the begin record and the plan, rejects a
 * journal not bound to this installation folder and downloaded package, and folds the later
 * progress records into flags. The other checks take that JournalState: a step is done once its
 * staged file is gone or the install is recorded, and undone when its target is the backup's own
 * file again. PackageDigest hashes the package with SHA-256 to bind a journal to its download.
 */
#include "novasel/modules/install/install_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "novasel/modules/install/install_files.h"
#include "novasel/modules/install/program_check.h"
#include "platform/unique_fd.h"

namespace novasel {
namespace {

// Wrapping the path in slashes lets one search find a ".." or "." component anywhere: "a/.."
// becomes "/a/../" and is refused, as are empty and absolute paths.
bool IsPlainRelative(const std::string& path) {
  return !path.empty() && path[0] != '/' && ("/" + path + "/").find("/../") == std::string::npos &&
         ("/" + path + "/").find("/./") == std::string::npos;
}

// One folder name with the fixed prefix, no slash and no "..", so a journal cannot steer the
// backup outside the installation folder.
bool IsOwnBackupName(const std::string& name) {
  return name.rfind("kelvora", 0) == 0 && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

// The backup folder that the binding record first in `file` names, when the record is
// intact and bound to this installation and to the package downloaded; empty otherwise.
std::string BackupBoundIn(const InstallLayout& layout, const std::string& file) {
  const std::vector<JournalRecord> records = InstallJournal::Read(file);
  // Four arguments: backup name, installation folder, package digest, step count.
  if (records.empty() || records[0].word != "begin" || records[0].args.size() != 4) return "";
  const auto& begin = records[0].args;
  // The package must be a regular file, since with none PackageDigest is empty and would match an
  // empty recorded digest.
  if (!IsOwnBackupName(begin[0]) || begin[1] != layout.installDir || KindAt(layout.packageFile()) != S_IFREG ||
      begin[2] != PackageDigest(layout)) {
    return "";
  }
  return begin[0];
}

}  // namespace

std::string BoundBackupName(const InstallLayout& layout) {
  // The journal's record wins; the binding copy counts only when the journal names no bound
  // folder, as when it is missing or its first record is damaged.
  const std::string named = BackupBoundIn(layout, layout.journalFile());
  return named.empty() ? BackupBoundIn(layout, layout.bindingCopy()) : named;
}

std::string PackageDigest(const InstallLayout& layout) {
  // O_NOFOLLOW makes a link in the package's place fail to open, giving an empty digest.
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
  // Two lowercase hex digits per byte, so a SHA-256 digest gives 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

JournalRecord EntryRecord(const PlanEntry& entry) {
  // These words are the ones ReadState maps back to steps; a kind outside the switch gives an
  // empty record.
  switch (entry.kind) {
    case PlanEntry::Kind::kFolder: return {"folder", {entry.target}};
    case PlanEntry::Kind::kAdd: return {"add", {entry.source, entry.target}};
    case PlanEntry::Kind::kReplace: return {"replace", {entry.source, entry.target}};
  }
  return {};
}

JournalState ReadState(const InstallLayout& layout) {
  JournalState state;
  state.exists = KindAt(layout.journalFile()) == S_IFREG;
  bool whole = false;
  const std::vector<JournalRecord> records = InstallJournal::Read(layout.journalFile(), &whole);
  // Each rejection returns a fresh state keeping only `exists` and the reason, so planKnown stays
  // false and no partial plan or backup name reaches the caller.
  auto unknown = [&state](const std::string& why) {
    JournalState known;
    known.exists = state.exists;
    known.why = why;
    return known;
  };
  if (records.empty() || records[0].word != "begin" || records[0].args.size() != 4) {
    return unknown(whole ? "it does not begin with its binding record" : "it is damaged before its binding record");
  }
  const auto& begin = records[0].args;
  state.backupName = begin[0];
  // A name from the journal is used as a folder of the installation: only a plain name.
  if (!IsOwnBackupName(state.backupName)) {
    return unknown("its backup folder name is not one this updater makes");
  }
  if (begin[1] != layout.installDir) return unknown("it belongs to another installation folder (" + begin[1] + ")");
  char* end = nullptr;
  // The count must be all digits and fit the records after begin: with five records "3" passes,
  // "9" or "3x" fails; the empty check is needed because strtoul of "" leaves `end` at its
  // terminator.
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
    const JournalRecord& record = records[i];
    // Flags are ORed, so the order and repeats of progress records do not matter; unknown words
    // are skipped.
    state.installing = state.installing || record.word == "install";
    state.installed = state.installed || record.word == "installed";
    state.started = state.started || record.word == "started";
    state.answered = state.answered || record.word == "answered";
    state.restored = state.restored || record.word == "restored";
    // Only the first rollback record's files are taken; a later one adds nothing.
    if (record.word == "rollback" && !state.rollingBack) {
      state.rollingBack = true;
      for (const std::string& file : record.args) {
        if (!IsPlainRelative(file)) return unknown("its rollback names a file outside the installation");
        state.restoredBeyondPlan.push_back(file);
      }
    }
  }
  // A complete install has removed its package: a package there now is a later download
  // and says nothing about this journal.
  if (!state.installed && KindAt(layout.packageFile()) != 0 && begin[2] != PackageDigest(layout)) {
    return unknown("it belongs to another package than the one downloaded");
  }
  // The only path that sets planKnown, after every binding and plan check passed.
  state.planKnown = true;
  return state;
}

std::vector<PlanEntry> UndoSteps(const JournalState& state) {
  std::vector<PlanEntry> steps = state.plan;
  // A file restored beyond the plan is undone like a replace whose staged and target names are
  // both the file's own, so it comes back from the backup's copy.
  for (const std::string& file : state.restoredBeyondPlan) steps.push_back({PlanEntry::Kind::kReplace, file, file});
  return steps;
}

bool StepDone(const InstallLayout& layout, const JournalState& state, const PlanEntry& entry) {
  // Folder steps never count as done, so callers check the folder itself.
  if (entry.kind == PlanEntry::Kind::kFolder) return false;
  return state.installed || KindAt(layout.stagingDir() + entry.source) == 0;
}

bool StepUndone(const InstallLayout& layout, const JournalState& state, const PlanEntry& entry) {
  return entry.kind == PlanEntry::Kind::kReplace && StepDone(layout, state, entry) &&
         SameFile(layout.installDir + entry.target, layout.installDir + state.backupName + "/" + entry.target);
}

bool NewIsComplete(const InstallLayout& layout, const JournalState& state, std::string& why) {
  for (const PlanEntry& entry : state.plan) {
    const std::string target = layout.installDir + entry.target;
    if (entry.kind == PlanEntry::Kind::kFolder) {
      // The comma expression records the reason and returns false in one statement.
      if (KindAt(target) != S_IFDIR) return (why = "the folder " + entry.target + " is missing", false);
      continue;
    }
    if (!StepDone(layout, state, entry)) return (why = entry.target + " is still waiting in the download", false);
    if (KindAt(target) != S_IFREG) return (why = entry.target + " is missing", false);
    if (!state.backupName.empty() && StepUndone(layout, state, entry)) {
      return (why = entry.target + " is the old file again", false);
    }
  }
  return true;
}

bool OldIsComplete(const InstallLayout& layout, const JournalState& state, std::string& why) {
  for (const PlanEntry& entry : UndoSteps(state)) {
    const std::string target = layout.installDir + entry.target;
    // An add whose staged file is still there was never placed, so a file at its target is not the
    // install's and does not make the old installation incomplete.
    if (entry.kind == PlanEntry::Kind::kAdd && KindAt(target) != 0 && StepDone(layout, state, entry)) {
      return (why = "the added " + entry.target + " is still there", false);
    }
    if (entry.kind == PlanEntry::Kind::kReplace && StepDone(layout, state, entry) && !StepUndone(layout, state, entry)) {
      return (why = entry.target + " is not the old file", false);
    }
  }
  return true;
}

bool InstallationRuns(const InstallLayout& layout, std::string& why) {
  std::string programWhy;
  if (!CheckRunnableProgram(layout.clientProgram(), programWhy)) return (why = "the client program: " + programWhy, false);
  if (KindAt(layout.installDir + kMessagingLibrary) != S_IFREG) return (why = "the messaging library is missing", false);
  for (const char* folder : {"resources", "cef"}) {
    if (KindAt(layout.installDir + folder) != S_IFDIR) return (why = std::string(folder) + " is missing", false);
  }
  return true;
}

bool ClientPending(const InstallLayout& layout, const JournalState& state) {
  for (const PlanEntry& entry : state.plan) {
    // With no plan entry for the client program, both this and ClientInPlace return false.
    if (entry.target == ClientProgramFile() && !StepDone(layout, state, entry)) return true;
  }
  return false;
}

bool ClientInPlace(const InstallLayout& layout, const JournalState& state) {
  for (const PlanEntry& entry : state.plan) {
    if (entry.target == ClientProgramFile() && StepDone(layout, state, entry)) return true;
  }
  return false;
}

bool HoldsFiles(const std::string& folder) {
  if (KindAt(WithoutSlash(folder)) != S_IFDIR) return false;
  std::error_code error;
  // Any entry that is not a folder ends the walk with true; an error stops the loop and the result
  // below reports it.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error)) return true;
  }
  return error.operator bool();  // a folder that cannot be read may hold anything
}

}  // namespace novasel
