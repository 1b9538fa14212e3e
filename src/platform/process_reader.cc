#include "platform/process_reader.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "platform/atomic_file.h"

namespace platform {
namespace {

// Far more than a program of ours starts; a bound against a list that never ends.
constexpr size_t kMostDescendants = 4096;

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::string ProcPath(pid_t pid, const std::string& entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// A file of /proc, empty when it cannot be read (a process that ends while it is read).
std::string ReadProcFile(const std::string& path) { return ReadWholeFile(path).value_or(std::string()); }

class SystemProcessReader : public ProcessReader {
 public:
  std::optional<ProcessStat> Stat(pid_t pid) const override {
    ProcessStat stat;
    if (pid <= 0 || !ReadProcessStat(pid, &stat)) return std::nullopt;
    return stat;
  }

  int64_t AnonymousResidentBytes(pid_t pid) const override {
    if (pid <= 0) return -1;
    // "size resident shared ..." in pages.
    std::istringstream fields(ReadProcFile(ProcPath(pid, "statm")));
    long long size = 0, resident = 0, shared = 0;
    if (!(fields >> size >> resident >> shared)) return -1;
    return static_cast<int64_t>(resident - shared) * ::sysconf(_SC_PAGESIZE);
  }

  std::vector<pid_t> Children(pid_t pid) const override {
    std::vector<pid_t> children;
    if (pid <= 0) return children;
    const std::string tasks = ProcPath(pid, "task");
    std::unique_ptr<DIR, DirectoryClose> dir(::opendir(tasks.c_str()));
    if (!dir) return children;
    while (const dirent* task = ::readdir(dir.get())) {
      if (task->d_name[0] == '.') continue;
      std::istringstream list(ReadProcFile(tasks + "/" + task->d_name + "/children"));
      for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
  }

  std::string ProgramName(pid_t pid) const override {
    if (pid <= 0) return std::string();
    const std::string command = ReadProcFile(ProcPath(pid, "cmdline"));
    const std::string program = command.substr(0, command.find('\0'));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
  }

  std::optional<std::chrono::nanoseconds> WaitedToRun(pid_t pid) const override {
    if (pid <= 0) return std::nullopt;
    // "time on a processor, time waiting for one, time slices", in nanoseconds, of the
    // process's main thread.
    std::istringstream fields(ReadProcFile(ProcPath(pid, "schedstat")));
    unsigned long long ran = 0, waited = 0;
    if (!(fields >> ran >> waited)) return std::nullopt;
    return std::chrono::nanoseconds(waited);
  }
};

}  // namespace

const ProcessReader& ProcessReader::System() {
  static const SystemProcessReader reader;
  return reader;
}

std::vector<pid_t> ProcessReader::Descendants(pid_t root) const {
  std::vector<pid_t> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty() && found.size() < kMostDescendants) {
    const pid_t parent = parents.front();
    parents.erase(parents.begin());
    for (pid_t child : Children(parent)) {
      found.push_back(child);
      parents.push_back(child);
    }
  }
  return found;
}

}  // namespace platform
