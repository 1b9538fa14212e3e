#include "novasel/modules/install/client_process.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

// The client's path as /proc reports a running program file: links resolved.
std::string CanonicalClientPath(const InstallLayout& layout) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(layout.clientProgram(), error);
  return error ? layout.clientProgram() : path.string();
}

bool RunsProgram(pid_t pid, const std::string& program) {
  const auto path = platform::ProcessExecutablePath(pid);
  return path && *path == program;
}

}  // namespace

std::vector<pid_t> FindClientProcesses(const InstallLayout& layout) {
  const std::string program = CanonicalClientPath(layout);
  const uid_t self = ::getuid();
  std::vector<pid_t> clients;
  for (const pid_t pid : platform::FindProcessesByProgram(ClientProgramFile())) {
    if (!RunsProgram(pid, program)) continue;
    const auto owner = platform::ProcessOwner(pid);
    if (owner && *owner == self) clients.push_back(pid);
  }
  return clients;
}

std::optional<pid_t> FindProcessByName(const InstallLayout& layout) {
  const std::vector<pid_t> clients = FindClientProcesses(layout);
  if (clients.empty()) return std::nullopt;
  return clients.front();
}

bool StopRunningClient(const InstallLayout& layout, std::chrono::milliseconds wait) {
  const auto pid = FindProcessByName(layout);
  if (!pid) return false;
  const std::string program = CanonicalClientPath(layout);
  if (!platform::TerminateProcess(*pid)) {
    KLOG_WARN("cannot terminate the client, pid {}", *pid);
    return false;
  }
  // Its files are replaced next: give it the time to go, but never hang the updater.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (RunsProgram(*pid, program) || platform::ProcessLifeOf(*pid) == platform::ProcessLife::kEnding) {
    if (std::chrono::steady_clock::now() >= deadline) {
      KLOG_WARN("the client, pid {}, is still running", *pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool StopAllClients(const InstallLayout& layout, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<pid_t> ended;
  for (;;) {
    std::vector<pid_t> left = FindClientProcesses(layout);
    // A client whose main thread has ended is no longer found, but until its other
    // threads have, it still holds the claim the next client takes.
    for (const pid_t pid : ended) {
      if (platform::ProcessLifeOf(pid) == platform::ProcessLife::kEnding) left.push_back(pid);
    }
    if (left.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      KLOG_ERROR("the client, pid {}, still runs from the installation", left.front());
      return false;
    }
    // One that started meanwhile is ended too; one ended already may not have gone yet.
    for (const pid_t pid : left) {
      if (std::find(ended.begin(), ended.end(), pid) != ended.end()) continue;
      if (platform::TerminateProcess(pid)) KLOG_WARN("the client, pid {}, runs from the installation: ended", pid);
      ended.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace novasel
