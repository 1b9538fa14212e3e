// A child process of the test that holds an flock on a file naming it (as the client's claim
// does) and then ends the way a killed multi-threaded process does on a busy machine: its
// main thread first, the thread left holding the process's files until Release(). It runs no
// code of the test after the fork but system calls and the lock file's naming.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/holder_lock.h"
#include "platform/processes.h"
#include "support/wait.h"

namespace test_support {

class EndingLockHolder {
 public:
  explicit EndingLockHolder(const std::string& lock_path) {
    int release[2];
    if (::pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release[1]);
      const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || !platform::LockFile(fd, LOCK_EX) || !platform::NameLockHolder(fd)) ::_exit(1);
      pthread_t last;
      if (::pthread_create(&last, nullptr, &WaitForRelease, reinterpret_cast<void*>(std::intptr_t{release[0]})) != 0) {
        ::_exit(1);
      }
      ::syscall(SYS_exit, 0);  // the main thread alone
    }
    ::close(release[0]);
    release_ = release[1];
  }
  ~EndingLockHolder() {
    Release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  EndingLockHolder(const EndingLockHolder&) = delete;
  EndingLockHolder& operator=(const EndingLockHolder&) = delete;

  pid_t pid() const { return pid_; }
  // Until the main thread has ended, with the lock taken; false after the wait's deadline.
  bool WaitUntilEnding() const {
    return pid_ > 0 && WaitUntil([&] { return platform::ProcessLifeOf(pid_) == platform::ProcessLife::kEnding; });
  }
  // Lets the thread left end the process (which stays a zombie until this is destroyed).
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
  }

 private:
  static void* WaitForRelease(void* fd) {
    char byte = 0;
    while (::read(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)), &byte, 1) < 0) {
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace test_support
