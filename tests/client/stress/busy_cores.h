// Processes that spin on every core for the lifetime of the object: a machine whose every
// core is busy with other work, as on a shared build machine.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace client_test {

class BusyCores {
 public:
  explicit BusyCores(int per_core = 1) {
    const long cores = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    for (long i = 0; i < cores * std::max(per_core, 1); ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace client_test
