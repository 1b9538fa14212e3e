#include "cef/internal/web_process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "cef/internal/cef_log.h"

namespace cef_internal {
namespace {

struct ProcessStat {
  pid_t parent = 0;
  uint64_t started_ticks = 0;
};

// Empty when it cannot be read. A process may end between the open and the read of one
// of its files, which then fails; a stream would throw from that read, out through GLib.
std::string ReadSmallFile(const std::string& path) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return std::string();
  GCharPtr text(raw);
  return std::string(text.get(), length);
}

// /proc/PID/stat: the fields after the command name (which may hold blanks and parentheses).
bool ReadStat(pid_t pid, ProcessStat* stat) {
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = text.rfind(')');
  if (end == std::string::npos || end + 2 > text.size()) return false;
  std::istringstream fields(text.substr(end + 2));
  std::vector<std::string> all;
  for (std::string field; fields >> field && all.size() < 20;) all.push_back(field);
  // ppid is field 4, starttime field 22, counted from 1 with pid and comm first.
  if (all.size() < 20) return false;
  stat->parent = static_cast<pid_t>(std::atol(all[1].c_str()));
  stat->started_ticks = std::strtoull(all[19].c_str(), nullptr, 10);
  return true;
}

// WebKit's web process, inside a sandbox or not (not the sandbox's own bwrap around it).
bool RunsWebProcess(pid_t pid) {
  const std::string command = ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string program = command.substr(0, command.find('\0'));
  const size_t slash = program.rfind('/');
  return program.substr(slash == std::string::npos ? 0 : slash + 1) == "WebKitWebProcess";
}

// The processes below `root`, children first, from each thread's list of the children it
// started; none where the kernel keeps no such lists.
std::vector<pid_t> Descendants(pid_t root) {
  std::vector<pid_t> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty() && found.size() < 4096) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) continue;
    while (dirent* task = readdir(dir)) {
      if (task->d_name[0] == '.') continue;
      std::istringstream children(ReadSmallFile(tasks + "/" + task->d_name + "/children"));
      for (pid_t child = 0; children >> child;) {
        found.push_back(child);
        parents.push_back(child);
      }
    }
    closedir(dir);
  }
  return found;
}

}  // namespace

WebProcessMemoryWatch::WebProcessMemoryWatch(uint64_t limit_bytes, std::chrono::milliseconds interval,
                                             OverLimit over_limit)
    : limit_bytes_(limit_bytes), interval_(interval), over_limit_(std::move(over_limit)) {}

WebProcessMemoryWatch::~WebProcessMemoryWatch() { CEF_CHECK_THREAD(thread_checker_); }

int64_t WebProcessMemoryWatch::AnonymousResidentBytes(pid_t pid) {
  // statm: size resident shared ... in pages; resident less shared is the anonymous part.
  std::istringstream fields(ReadSmallFile("/proc/" + std::to_string(pid) + "/statm"));
  long long size = 0, resident = 0, shared = 0;
  if (!(fields >> size >> resident >> shared)) return -1;
  return static_cast<int64_t>(resident - shared) * sysconf(_SC_PAGESIZE);
}

pid_t WebProcessMemoryWatch::FindWebProcess(pid_t root, uint64_t started_ticks) {
  if (started_ticks == 0) return 0;
  pid_t found = 0;
  for (pid_t pid : Descendants(root)) {
    ProcessStat stat;
    if (!ReadStat(pid, &stat) || stat.started_ticks != started_ticks || !RunsWebProcess(pid)) continue;
    // Two started in the same tick: neither is told apart.
    if (found) return 0;
    found = pid;
  }
  return found;
}

std::vector<pid_t> WebProcessMemoryWatch::WebProcessesBelow(pid_t root) {
  std::vector<pid_t> found;
  for (pid_t pid : Descendants(root)) {
    if (RunsWebProcess(pid)) found.push_back(pid);
  }
  return found;
}

void WebProcessMemoryWatch::Watch(const std::string& process, uint64_t started_ticks) {
  CEF_CHECK_THREAD(thread_checker_);
  if (process.empty() || watched_.count(process)) return;
  const pid_t pid = FindWebProcess(getpid(), started_ticks);
  if (!pid) {
    CEF_LOG_WARN("web process {} not found among this program's: its memory is left to WebKit's check", process);
    return;
  }
  watched_[process] = Watched{pid, started_ticks};
  if (!tick_.active()) tick_.Reset(g_timeout_add(static_cast<guint>(interval_.count()), OnTick, this));
}

gboolean WebProcessMemoryWatch::OnTick(gpointer data) {
  auto* self = static_cast<WebProcessMemoryWatch*>(data);
  if (self->watched_.empty()) {
    self->tick_.Expired();
    return G_SOURCE_REMOVE;
  }
  self->Check();
  return G_SOURCE_CONTINUE;
}

void WebProcessMemoryWatch::Check() {
  CEF_CHECK_THREAD(thread_checker_);
  std::vector<std::string> over;
  for (auto it = watched_.begin(); it != watched_.end();) {
    ProcessStat stat;
    const int64_t bytes = AnonymousResidentBytes(it->second.pid);
    // Gone, or its number now belongs to another process.
    if (bytes < 0 || !ReadStat(it->second.pid, &stat) || stat.started_ticks != it->second.started_ticks) {
      it = watched_.erase(it);
      continue;
    }
    if (static_cast<uint64_t>(bytes) > limit_bytes_) {
      if (!it->second.over_limit_logged) {
        CEF_LOG_WARN("web process {} holds {} MiB, over its limit of {} MiB", it->first, bytes >> 20,
                     limit_bytes_ >> 20);
      }
      it->second.over_limit_logged = true;
      over.push_back(it->first);
    }
    ++it;
  }
  // The callback may end processes and so change what is watched: it runs last.
  for (const std::string& process : over) {
    if (over_limit_(process)) watched_.erase(process);
  }
}

}  // namespace cef_internal
