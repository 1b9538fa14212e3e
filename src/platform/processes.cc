/*
 * Inspects other processes through /proc. It resolves a pid's executable, matches processes to a
 * program by file name and liveness, and tells running, ending and ended processes apart. It also
 * scans all pids, reads owners and kills. Each call reads /proc afresh, so a pid may end or be
 * reused between calls.
 */
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/process_stat.h"
#include "platform/program_files.h"

namespace platform {
namespace {

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::string ProcPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

std::optional<pid_t> ParsePid(const char* name) {
  pid_t pid = 0;
  // Names such as "self", "." or an empty name are rejected, so only numeric /proc entries count
  // as pids.
  if (*name == '\0') return std::nullopt;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    pid = pid * 10 + (*c - '0');
  }
  return pid;
}

}  // namespace

std::optional<std::string> ProcessExecutablePath(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::vector<char> buffer(4096);
  ssize_t length = ::readlink(ProcPath(pid, "exe").c_str(), buffer.data(), buffer.size());
  // A link that fills the buffer may be truncated, so it is refused rather than returned cut
  // short.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  std::string path(buffer.data(), static_cast<size_t>(length));
  static const std::string kDeleted = " (deleted)";
  // The kernel appends " (deleted)" when the executed file was removed or replaced, and stripping
  // it leaves the name the process started from.
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

bool IsProcessOfProgram(pid_t pid, const std::string& program) {
  std::optional<std::string> path = ProcessExecutablePath(pid);
  if (!path) return false;
  std::string base = path->substr(path->rfind('/') + 1);
  if (base != ProgramFileName(program)) return false;
  ProcessStat stat;
  // Zombie ('Z') and dead ('X') processes keep their /proc entry but no longer run, so they do not
  // count.
  return ReadProcessStat(pid, &stat) && stat.state != 'Z' && stat.state != 'X';
}

ProcessLife ProcessLifeOf(pid_t pid) {
  ProcessStat stat;
  if (pid <= 0 || !ReadProcessStat(pid, &stat)) return ProcessLife::kEnded;
  if (stat.state != 'Z' && stat.state != 'X') return ProcessLife::kRuns;
  // A thread leaves the task list only after its exit closed what it held: the main
  // thread alone there is all that is left of the process.
  std::unique_ptr<DIR, DirectoryClose> tasks(::opendir(ProcPath(pid, "task").c_str()));
  if (!tasks) return ProcessLife::kEnded;
  int threads = 0;
  while (const dirent* entry = ::readdir(tasks.get())) {
    // A second thread listed under a zombie main thread means the other threads are still exiting,
    // so the process is ending.
    if (ParsePid(entry->d_name) && ++threads > 1) return ProcessLife::kEnding;
  }
  return ProcessLife::kEnded;
}

std::vector<pid_t> FindProcessesByProgram(const std::string& program) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, DirectoryClose> proc(::opendir("/proc"));
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc.get())) {
    std::optional<pid_t> pid = ParsePid(entry->d_name);
    if (pid && IsProcessOfProgram(*pid, program)) found.push_back(*pid);
  }
  // readdir order is unspecified, so sorting gives callers ascending pids.
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<uid_t> ProcessOwner(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> status = ReadWholeFile(ProcPath(pid, "status"));
  if (!status) return std::nullopt;
  std::string::size_type line = status->find("\nUid:");
  if (line == std::string::npos) return std::nullopt;
  try {
    // stoul skips the blanks after "Uid:" and reads the first number, the real uid.
    return static_cast<uid_t>(std::stoul(status->substr(line + 5)));
  } catch (...) {
    return std::nullopt;
  }
}

bool TerminateProcess(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

}  // namespace platform
