#include "cef/internal/web_process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "cef/internal/cef_log.h"

namespace cef_internal {
namespace {

struct ProcessStat {
  pid_t parent = 0;
  uint64_t started_ticks = 0;
};

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

bool IsDescendant(pid_t pid, pid_t root) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    ProcessStat stat;
    if (!ReadStat(pid, &stat)) return false;
    if (stat.parent == root) return true;
    pid = stat.parent;
  }
  return false;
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
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    ProcessStat stat;
    if (pid <= 0 || !ReadStat(pid, &stat) || stat.started_ticks != started_ticks) continue;
    if (!RunsWebProcess(pid) || !IsDescendant(pid, root)) continue;
    if (found) {
      found = 0;  // two started in the same tick: neither is told apart
      break;
    }
    found = pid;
  }
  closedir(proc);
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
      CEF_LOG_WARN("web process {} holds {} MiB, over its limit of {} MiB", it->first, bytes >> 20,
                   limit_bytes_ >> 20);
      over.push_back(it->first);
      it = watched_.erase(it);
      continue;
    }
    ++it;
  }
  // The callback may end processes and so change what is watched: it runs last.
  for (const std::string& process : over) over_limit_(process);
}

}  // namespace cef_internal
