/*
 * Maps the names that web processes give themselves to their pid and start tick, and records which
 * views show which name; processes are found by scanning the root's descendants through the
 * ProcessReader. Find resolves a name once and caches it, Shows and ShowsNone move a view between
 * names while keeping known_ and shown_by_ in step, and Forget drops a name together with its
 * views. The stored start tick lets Runs tell a live process from a later one that reused its id.
 */
#include "cef/internal/web_processes.h"

#include <algorithm>

namespace cef_internal {
namespace {

constexpr char kWebProcessProgram[] = "WebKitWebProcess";
constexpr char kNetworkProcessProgram[] = "WebKitNetworkProcess";

}  // namespace

WebProcesses::WebProcesses(const platform::ProcessReader& reader, pid_t root) : reader_(reader), root_(root) {}

bool WebProcesses::Runs(const Process& process) const {
  const std::optional<platform::ProcessStat> stat = reader_.Stat(process.pid);
  // A matching start tick rules out a reused pid; a zombie ('Z'), a dead process ('X') or an
  // unreadable stat all count as ended.
  return stat && stat->started_ticks == process.started_ticks && stat->state != 'Z' && stat->state != 'X';
}

void WebProcesses::ForgetEnded() {
  for (auto it = known_.begin(); it != known_.end();) {
    // Entries still shown by a view are kept even after their process ends; only Forget, or all
    // their views leaving, removes them.
    it = it->second.views.empty() && !Runs(it->second.process) ? known_.erase(it) : std::next(it);
  }
}

pid_t WebProcesses::Find(const std::string& name, uint64_t started_ticks) {
  CEF_CHECK_THREAD(thread_checker_);
  if (name.empty() || started_ticks == 0) return 0;
  auto it = known_.find(name);
  // A known name answers with its stored pid, without rescanning and without comparing the start
  // tick given now.
  if (it != known_.end()) return it->second.process.pid;
  ForgetEnded();
  pid_t found = 0;
  for (pid_t pid : reader_.Descendants(root_)) {
    const std::optional<platform::ProcessStat> stat = reader_.Stat(pid);
    if (!stat || stat->started_ticks != started_ticks || reader_.ProgramName(pid) != kWebProcessProgram) continue;
    // A second match makes the answer ambiguous: 0 is returned and nothing is recorded, so a later
    // call scans again.
    if (found) return 0;
    found = pid;
  }
  if (found) known_[name].process = Process{found, started_ticks};
  return found;
}

pid_t WebProcesses::Shows(int view, const std::string& name, uint64_t started_ticks, bool web_app) {
  CEF_CHECK_THREAD(thread_checker_);
  // Leaving the previous process first means a failed Find leaves the view showing nothing rather
  // than its old process.
  ShowsNone(view);
  const pid_t pid = Find(name, started_ticks);
  if (!pid) return 0;
  known_[name].views[view] = web_app;
  shown_by_[view] = name;
  return pid;
}

void WebProcesses::ShowsNone(int view) {
  CEF_CHECK_THREAD(thread_checker_);
  auto shown = shown_by_.find(view);
  if (shown == shown_by_.end()) return;
  auto it = known_.find(shown->second);
  if (it != known_.end()) it->second.views.erase(view);
  shown_by_.erase(shown);
}

void WebProcesses::Forget(const std::string& name) {
  CEF_CHECK_THREAD(thread_checker_);
  auto it = known_.find(name);
  if (it == known_.end()) return;
  // Clears the reverse index for each of the entry's views, so PidOfView no longer answers for
  // them.
  for (const auto& view : it->second.views) shown_by_.erase(view.first);
  known_.erase(it);
}

WebProcesses::Process WebProcesses::Get(const std::string& name) const {
  auto it = known_.find(name);
  return it == known_.end() ? Process{} : it->second.process;
}

std::vector<std::string> WebProcesses::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : known_) names.push_back(entry.first);
  return names;
}

std::vector<int> WebProcesses::ViewsOf(const std::string& name) const {
  std::vector<int> views;
  auto it = known_.find(name);
  if (it == known_.end()) return views;
  for (const auto& view : it->second.views) views.push_back(view.first);
  return views;
}

bool WebProcesses::ShowsWebApp(const std::string& name) const {
  auto it = known_.find(name);
  return it != known_.end() && std::any_of(it->second.views.begin(), it->second.views.end(),
                                           [](const auto& view) { return view.second; });
}

pid_t WebProcesses::PidOfView(int view) const {
  auto shown = shown_by_.find(view);
  return shown == shown_by_.end() ? 0 : Get(shown->second).pid;
}

bool WebProcesses::ShowsPagesOf(pid_t pid) const {
  return pid > 0 && std::any_of(known_.begin(), known_.end(), [pid](const auto& entry) {
           return entry.second.process.pid == pid && !entry.second.views.empty();
         });
}

std::vector<pid_t> WebProcesses::Running() const {
  std::vector<pid_t> running;
  for (pid_t pid : reader_.Descendants(root_)) {
    if (reader_.ProgramName(pid) == kWebProcessProgram) running.push_back(pid);
  }
  return running;
}

WebProcesses::Process WebProcesses::NetworkProcess() {
  CEF_CHECK_THREAD(thread_checker_);
  // The cached process is reused only while Runs confirms its start tick. Otherwise the first
  // descendant that runs WebKit's network process and has a readable stat replaces it; if there is
  // none, pid 0 remains and the next call searches again.
  if (network_.pid && Runs(network_)) return network_;
  network_ = Process{};
  for (pid_t pid : reader_.Descendants(root_)) {
    if (reader_.ProgramName(pid) != kNetworkProcessProgram) continue;
    if (const std::optional<platform::ProcessStat> stat = reader_.Stat(pid)) {
      network_ = Process{pid, stat->started_ticks};
      break;
    }
  }
  return network_;
}

}  // namespace cef_internal
