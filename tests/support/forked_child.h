// A child process of the test that sleeps, spins on a processor (one given processor when
// asked), or fills memory once told to, killed and reaped with its owner. It runs no code of
// the test after the fork but system calls and memset.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

class ForkedChild {
 public:
  // kFillsMemory: once Go() is called, takes kFillsMiB of new memory as fast as it can (4 MiB
  // at a time, each byte written), then sleeps.
  enum class Kind { kSleeps, kSpins, kFillsMemory };
  static constexpr int kFillsMiB = 512;
  // `cpu` >= 0 holds a spinning child to that processor.
  explicit ForkedChild(Kind kind, int cpu = -1) : pid_(Fork(go_)) {
    if (pid_ != 0) return;
    if (kind == Kind::kFillsMemory) {
      char go = 0;
      while (::read(go_[0], &go, 1) < 0) {
      }
      constexpr size_t kPiece = size_t{4} << 20;
      for (int taken = 0; taken < kFillsMiB; taken += 4) {
        void* piece = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (piece == MAP_FAILED) break;
        std::memset(piece, 7, kPiece);
      }
    }
    if (kind != Kind::kSpins) {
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
    ::close(go_[0]);
    ::close(go_[1]);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }
  // A kFillsMemory child starts to fill.
  void Go() const { (void)!::write(go_[1], "g", 1); }

 private:
  static pid_t Fork(int (&go)[2]) {
    if (::pipe2(go, O_CLOEXEC) != 0) go[0] = go[1] = -1;
    return ::fork();
  }

  int go_[2] = {-1, -1};
  pid_t pid_;
};

}  // namespace test_support
