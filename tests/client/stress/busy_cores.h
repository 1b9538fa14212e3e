// Processes that spin for the lifetime of the object: a machine whose every core is busy
// with other work, as on a shared build machine.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace client_test {

class BusyCores {
 public:
  // At least `per_core` runnable tasks on every core, counting the machine's other work:
  // loops make up only what it lacks, since on a machine that others keep busy already
  // (a loaded test run, other builds) more loops would only slow the test down, not make
  // the machine any busier in the sense that matters. Adjust() looks again.
  struct AtLeast {
    int per_core;
  };

  explicit BusyCores(AtLeast wanted) : wanted_(Cores() * std::max(wanted.per_core, 1)) { Adjust(); }

  ~BusyCores() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

  // Starts or ends loops as the machine's other work has grown or shrunk.
  void Adjust() {
    const int others = std::max(0, RunnableTasks() - static_cast<int>(pids_.size()));
    const size_t loops = static_cast<size_t>(std::max(0, wanted_ - others));
    if (loops == pids_.size() && reported_) return;
    while (pids_.size() < loops) Spawn();
    while (pids_.size() > loops) {
      ::kill(pids_.back(), SIGKILL);
      ::waitpid(pids_.back(), nullptr, 0);
      pids_.pop_back();
    }
    reported_ = true;
    std::printf("busy loops: %zu (%d other runnable tasks, %d wanted)\n", loops, others, wanted_);
  }

 private:
  void Spawn() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }

  static int Cores() { return static_cast<int>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L)); }

  // The kernel's count of tasks running or ready to run (/proc/loadavg), less the one
  // that reads it: the median of a few looks a little apart, since one look may catch a
  // passing burst.
  static int RunnableTasks() {
    std::vector<int> looks;
    for (int i = 0; i < 9; ++i) {
      std::ifstream in("/proc/loadavg");
      std::string one, five, fifteen, tasks;
      if (in >> one >> five >> fifteen >> tasks) looks.push_back(std::atoi(tasks.c_str()) - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (looks.empty()) return 0;
    std::nth_element(looks.begin(), looks.begin() + static_cast<long>(looks.size() / 2), looks.end());
    return std::max(0, looks[looks.size() / 2]);
  }

  int wanted_;  // runnable tasks wanted in all
  bool reported_ = false;
  std::vector<pid_t> pids_;
};

}  // namespace client_test
