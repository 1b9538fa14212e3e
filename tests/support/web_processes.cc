#include "support/web_processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace test_support {
namespace {

struct Stat {
  pid_t parent = 0;
  char state = '?';
  long long ticks = 0;
};

// A file of /proc, empty when it cannot be read (the standard streams throw when the process
// ends while it is read).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      text.clear();
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Fields of /proc/PID/stat after the command name (which may hold blanks and parentheses).
bool ReadStat(pid_t pid, Stat* stat) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  std::vector<std::string> all;
  while (fields >> field) all.push_back(field);
  // state(3) ppid(4) ... utime(14) stime(15), counted from 1 with pid and comm first.
  if (all.size() < 13) return false;
  stat->state = all[0].empty() ? '?' : all[0][0];
  stat->parent = static_cast<pid_t>(std::atol(all[1].c_str()));
  stat->ticks = std::atoll(all[11].c_str()) + std::atoll(all[12].c_str());
  return true;
}

std::string CommandLine(pid_t pid) { return ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline"); }

// Descendants of `root` whose command line names `program`.
std::vector<pid_t> ProgramsUnder(pid_t root, const std::string& program) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
      Stat stat;
      if (pid > 0 && ReadStat(pid, &stat) && stat.state != 'Z') parents[pid] = stat.parent;
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : parents) {
    bool under = false;
    for (pid_t up = parent; up > 1 && !under; up = parents.count(up) ? parents[up] : 0) under = up == root;
    if (under && CommandLine(pid).find(program) != std::string::npos) found.push_back(pid);
  }
  return found;
}

}  // namespace

std::vector<pid_t> ProcessesUnder(pid_t root) { return ProgramsUnder(root, std::string()); }

std::vector<pid_t> WebProcessesUnder(pid_t root) { return ProgramsUnder(root, "WebKitWebProcess"); }

std::vector<pid_t> NetworkProcessesUnder(pid_t root) { return ProgramsUnder(root, "WebKitNetworkProcess"); }

long long AnonymousResidentMiB(pid_t pid) {
  std::istringstream in(ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::atoll(line.c_str() + 8) / 1024;
  }
  return -1;
}

long long CpuTicks(pid_t pid) {
  Stat stat;
  if (!ReadStat(pid, &stat) || stat.state == 'Z' || stat.state == 'X') return -1;
  return stat.ticks;
}

pid_t BusyWebProcessUnder(pid_t root, std::chrono::milliseconds window) {
  std::map<pid_t, long long> before;
  for (pid_t pid : WebProcessesUnder(root)) before[pid] = CpuTicks(pid);
  std::this_thread::sleep_for(window);
  const double ticks_per_ms = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
  pid_t busiest = 0;
  // A quarter: on a machine whose every core is busy the page gets less than a whole core.
  long long most = static_cast<long long>(window.count() * ticks_per_ms / 4);
  for (const auto& [pid, start] : before) {
    const long long now = CpuTicks(pid);
    if (start >= 0 && now >= 0 && now - start >= most) {
      most = now - start;
      busiest = pid;
    }
  }
  return busiest;
}

}  // namespace test_support
