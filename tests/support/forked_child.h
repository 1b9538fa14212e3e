// A child process of the test that sleeps, or spins on a processor (one given processor when
// asked), killed and reaped with its owner. It runs no code of the test after the fork.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class ForkedChild {
 public:
  enum class Kind { kSleeps, kSpins };
  // `cpu` >= 0 holds a spinning child to that processor.
  explicit ForkedChild(Kind kind, int cpu = -1) : pid_(::fork()) {
    if (pid_ != 0) return;
    if (kind == Kind::kSleeps) {
      for (;;) ::pause();
    }
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      ::sched_setaffinity(0, sizeof set, &set);
    }
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
  }
  ~ForkedChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace test_support
