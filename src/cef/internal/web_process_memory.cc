#include "cef/internal/web_process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "cef/internal/cef_log.h"
#include "platform/atomic_file.h"

namespace cef_internal {
namespace {

// A process with no look planned sooner is looked at within this.
constexpr std::chrono::milliseconds kLatestLook{5000};
// Looks come no closer than this, however near its limit a process is.
constexpr std::chrono::milliseconds kSoonestLook{10};
// A process is to be ended before it holds the limit and a half: a look is planned for when
// it could hold this much, which leaves a margin for the time its end takes.
constexpr double kPlannedMost = 1.4;
// An ended web process that is still there after this, or a network process that has given
// back nothing of what it kept by then, is not waited for any more.
constexpr std::chrono::milliseconds kEndTakesAtMost{30000};
// A web process over the limit that no view shows yet (a page WebKit shows again from its
// history before it names its process) is looked at again this often.
constexpr std::chrono::milliseconds kOverLimitLook{100};
// A network process over the limit with nobody to end has suspects named this often.
constexpr std::chrono::milliseconds kNetworkOverLimitLook{1000};
constexpr char kWebProcessProgram[] = "WebKitWebProcess";
constexpr char kNetworkProcessProgram[] = "WebKitNetworkProcess";

struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  uint64_t started_ticks = 0;
  uint64_t cpu_ticks = 0;  // user and system time
};

// A file of /proc, empty when it cannot be read. A process that ends while it is read makes
// the read fail, which the standard streams report by throwing.
std::string ReadSmallFile(const std::string& path) { return platform::ReadWholeFile(path).value_or(std::string()); }

// /proc/PID/stat: the fields after the command name (which may hold blanks and parentheses).
bool ReadStat(pid_t pid, ProcessStat* stat) {
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = text.rfind(')');
  if (end == std::string::npos || end + 2 > text.size()) return false;
  std::istringstream fields(text.substr(end + 2));
  std::vector<std::string> all;
  for (std::string field; fields >> field && all.size() < 20;) all.push_back(field);
  // state is field 3, ppid 4, utime 14, stime 15, starttime 22, counted from 1 with pid and
  // comm first.
  if (all.size() < 20) return false;
  stat->state = all[0].empty() ? '?' : all[0][0];
  stat->parent = static_cast<pid_t>(std::atol(all[1].c_str()));
  stat->cpu_ticks = std::strtoull(all[11].c_str(), nullptr, 10) + std::strtoull(all[12].c_str(), nullptr, 10);
  stat->started_ticks = std::strtoull(all[19].c_str(), nullptr, 10);
  return true;
}

// WebKit's program `name`, inside a sandbox or not (not the sandbox's own bwrap around it).
bool RunsProgram(pid_t pid, const char* name) {
  const std::string command = ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string program = command.substr(0, command.find('\0'));
  const size_t slash = program.rfind('/');
  return program.substr(slash == std::string::npos ? 0 : slash + 1) == name;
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

WebProcessMemoryWatch::WebProcessMemoryWatch(uint64_t limit_bytes, uint64_t fastest_growth, OverLimit over_limit,
                                             NetworkOverLimit network_over_limit)
    : limit_bytes_(limit_bytes),
      fastest_growth_(std::max<uint64_t>(fastest_growth, 1)),
      over_limit_(std::move(over_limit)),
      network_over_limit_(std::move(network_over_limit)) {}

WebProcessMemoryWatch::~WebProcessMemoryWatch() { CEF_CHECK_THREAD(thread_checker_); }

std::chrono::milliseconds WebProcessMemoryWatch::TimeToNextLook(uint64_t held, uint64_t limit,
                                                                uint64_t fastest_growth) {
  const double room = kPlannedMost * static_cast<double>(limit) - static_cast<double>(held);
  if (room <= 0 || fastest_growth == 0) return kSoonestLook;
  const double seconds = room / static_cast<double>(fastest_growth);
  if (seconds * 1000 >= static_cast<double>(kLatestLook.count())) return kLatestLook;
  return std::max(kSoonestLook, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
}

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
    if (!ReadStat(pid, &stat) || stat.started_ticks != started_ticks || !RunsProgram(pid, kWebProcessProgram)) {
      continue;
    }
    // Two started in the same tick: neither is told apart.
    if (found) return 0;
    found = pid;
  }
  return found;
}

std::vector<pid_t> WebProcessMemoryWatch::WebProcessesBelow(pid_t root) {
  std::vector<pid_t> found;
  for (pid_t pid : Descendants(root)) {
    if (RunsProgram(pid, kWebProcessProgram)) found.push_back(pid);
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
  ProcessStat stat;
  ReadStat(pid, &stat);
  watched_[process] = Watched{pid, started_ticks, stat.cpu_ticks, stat.cpu_ticks};
  // A new process is read at once: what it holds sets the pace.
  LookIn(std::chrono::milliseconds(0));
}

void WebProcessMemoryWatch::LookIn(std::chrono::milliseconds wait) {
  look_.Reset(g_timeout_add(static_cast<guint>(wait.count()), OnLook, this));
}

gboolean WebProcessMemoryWatch::OnLook(gpointer data) {
  auto* self = static_cast<WebProcessMemoryWatch*>(data);
  self->look_.Expired();
  self->Look();
  return G_SOURCE_REMOVE;
}

void WebProcessMemoryWatch::Look() {
  CEF_CHECK_THREAD(thread_checker_);
  std::vector<std::string> over;
  std::vector<std::string> suspects;  // for the network process over the limit
  std::chrono::milliseconds next = kLatestLook;
  for (auto it = watched_.begin(); it != watched_.end();) {
    ProcessStat stat;
    const int64_t bytes = AnonymousResidentBytes(it->second.pid);
    // Gone, or its number now belongs to another process.
    if (bytes < 0 || !ReadStat(it->second.pid, &stat) || stat.started_ticks != it->second.started_ticks) {
      it = watched_.erase(it);
      continue;
    }
    it->second.cpu_ticks = stat.cpu_ticks;
    if (static_cast<uint64_t>(bytes) > limit_bytes_) {
      if (!it->second.over_limit_logged) {
        CEF_LOG_WARN("web process {} holds {} MiB, over its limit of {} MiB", it->first, bytes >> 20,
                     limit_bytes_ >> 20);
      }
      it->second.over_limit_logged = true;
      over.push_back(it->first);
      // One that cannot be ended yet is named again at this pace until a view shows it.
      next = std::min(next, kOverLimitLook);
      ++it;
      continue;
    }
    next = std::min(next, TimeToNextLook(static_cast<uint64_t>(bytes), limit_bytes_, fastest_growth_));
    ++it;
  }
  // Nothing is watched without a page: the network process then takes nothing from one.
  if (watched_.empty()) {
    network_ = Watched{};
    network_held_ = -1;
    held_at_end_ = -1;
    ending_.clear();
  } else {
    int64_t held = 0;
    if (ReadNetworkProcess(&held)) {
      network_held_ = held;
      suspects = JudgeNetworkProcess(held, !over.empty());
      // A web process ended at this look may be the one that filled it: nobody else is
      // ended for it before that one is gone.
      if (!over.empty()) suspects.clear();
      // Over the limit it is looked at as often as a process at the limit: another page may
      // go on filling it.
      next = std::min(next, TimeToNextLook(std::min(static_cast<uint64_t>(held), limit_bytes_), limit_bytes_,
                                           fastest_growth_));
    }
  }
  if (!watched_.empty()) LookIn(next);
  // The callbacks may end processes and so change what is watched: they run last.
  for (const std::string& process : over) {
    // Not ended (no view shows it yet): it stays watched and is named again at the next look.
    if (!over_limit_(process)) continue;
    auto it = watched_.find(process);
    if (it == watched_.end()) continue;
    ending_.push_back(Ending{it->second.pid, it->second.started_ticks, std::chrono::steady_clock::now()});
    watched_.erase(it);
  }
  if (!suspects.empty()) {
    const std::string ended = network_over_limit_(suspects);
    auto it = watched_.find(ended);
    if (it != watched_.end()) {
      ending_.push_back(Ending{it->second.pid, it->second.started_ticks, std::chrono::steady_clock::now()});
      NoteEnd(network_held_);
      watched_.erase(it);
      // Whoever is ended next for the network process must have been busy since.
      for (auto& entry : watched_) entry.second.cpu_ticks_at_calm = entry.second.cpu_ticks;
    }
  }
}

void WebProcessMemoryWatch::NoteEnd(int64_t network_held) {
  held_at_end_ = std::max(held_at_end_, network_held);
  ended_at_ = std::chrono::steady_clock::now();
}

bool WebProcessMemoryWatch::ReadNetworkProcess(int64_t* held) {
  ProcessStat stat;
  if (network_.pid &&
      ((*held = AnonymousResidentBytes(network_.pid)) < 0 || !ReadStat(network_.pid, &stat) ||
       stat.started_ticks != network_.started_ticks)) {
    network_ = Watched{};
    network_held_ = -1;
    held_at_end_ = -1;
  }
  if (!network_.pid) {
    for (pid_t pid : Descendants(getpid())) {
      if (RunsProgram(pid, kNetworkProcessProgram) && ReadStat(pid, &stat) &&
          (*held = AnonymousResidentBytes(pid)) >= 0) {
        network_ = Watched{pid, stat.started_ticks, 0, 0};
        break;
      }
    }
    if (!network_.pid) return false;
  }
  return true;
}

std::vector<std::string> WebProcessMemoryWatch::JudgeNetworkProcess(int64_t held, bool ended_one) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = ending_.begin(); it != ending_.end();) {
    ProcessStat stat;
    const bool alive = ReadStat(it->pid, &stat) && stat.started_ticks == it->started_ticks && stat.state != 'Z';
    it = alive && now - it->since < kEndTakesAtMost ? it + 1 : ending_.erase(it);
  }
  if (ended_one) NoteEnd(held);
  const int64_t limit = static_cast<int64_t>(limit_bytes_);
  // What an ended web process kept in the network process is given back at once, after the
  // messages it sent before its end (which still add to it).
  if (held_at_end_ >= 0 && held < held_at_end_ - limit / 10) held_at_end_ = -1;
  if (held <= limit) {
    if (held < limit / 2) {
      for (auto& entry : watched_) entry.second.cpu_ticks_at_calm = entry.second.cpu_ticks;
      held_at_end_ = -1;
    }
    network_over_told_ = false;
    return {};
  }
  // Nobody else is ended while a web process that was ended is still there, or before the
  // network process gave back what it kept, unless it keeps growing towards the limit and a
  // half (somebody else fills it) or gives nothing back for long.
  const bool giving_back = held_at_end_ >= 0 && static_cast<double>(held) < kPlannedMost * static_cast<double>(limit) &&
                           now - ended_at_ < kEndTakesAtMost;
  if (!ending_.empty() || giving_back || now - network_named_at_ < kNetworkOverLimitLook) return {};
  std::vector<std::pair<uint64_t, std::string>> busy;
  for (const auto& entry : watched_) {
    const uint64_t used = entry.second.cpu_ticks - entry.second.cpu_ticks_at_calm;
    if (used > 0) busy.emplace_back(used, entry.first);
  }
  std::stable_sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> suspects;
  for (const auto& entry : busy) suspects.push_back(entry.second);
  if (!network_over_told_) {
    CEF_LOG_WARN("network process holds {} MiB, over the limit of {} MiB; web processes busy since it held half: {}",
                 held >> 20, limit_bytes_ >> 20, suspects.size());
    network_over_told_ = true;
  }
  if (!suspects.empty()) network_named_at_ = now;
  return suspects;
}

}  // namespace cef_internal
