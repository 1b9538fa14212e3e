#include "support/display_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace test_support {
namespace {

constexpr int kFirstNumber = 1000;
constexpr int kNumbers = 20000;
constexpr int kTries = 200;

std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// The process named in a lock file still runs (X servers write their pid as ten digits).
bool HolderRuns(const std::string& path) {
  char text[16] = {};
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno != ENOENT;
  const ssize_t got = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  // A lock being written has no pid yet: taken.
  if (got <= 0) return true;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Creates the lock file whole in one step, as X servers do: a file of our own, linked
// under the lock's name, which fails when the name exists.
bool TryLock(int number) {
  // A server listens there without a lock (one that chose its own number).
  if (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) return false;
  const std::string lock = LockPath(number);
  const std::string own = lock + "." + std::to_string(::getpid());
  const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
  if (fd < 0) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof(text), "%10d\n", static_cast<int>(::getpid()));
  const bool written = ::write(fd, text, length) == length;
  ::close(fd);
  bool taken = false;
  if (written) {
    taken = ::link(own.c_str(), lock.c_str()) == 0;
    // Left behind by a server or test that was killed: cleared, once.
    if (!taken && errno == EEXIST && !HolderRuns(lock) && ::unlink(lock.c_str()) == 0) {
      taken = ::link(own.c_str(), lock.c_str()) == 0;
    }
  }
  ::unlink(own.c_str());
  return taken;
}

}  // namespace

DisplayLock DisplayLock::Take() {
  DisplayLock lock;
  std::random_device seed;
  const int start = static_cast<int>(seed() % kNumbers);
  for (int i = 0; i < kTries && !lock.ok(); ++i) {
    const int number = kFirstNumber + (start + i) % kNumbers;
    if (TryLock(number)) lock.number_ = number;
  }
  return lock;
}

DisplayLock::~DisplayLock() { Release(); }

DisplayLock::DisplayLock(DisplayLock&& other) noexcept : number_(other.number_) { other.number_ = kNone; }

DisplayLock& DisplayLock::operator=(DisplayLock&& other) noexcept {
  if (this != &other) {
    Release();
    number_ = other.number_;
    other.number_ = kNone;
  }
  return *this;
}

void DisplayLock::Release() {
  if (number_ >= 0) ::unlink(LockPath(number_).c_str());
  number_ = kNone;
}

}  // namespace test_support
