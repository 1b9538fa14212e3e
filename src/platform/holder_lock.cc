/*
 * Wraps flock, and reads and writes the holder's process id as decimal text at the start of the
 * lock file.
 */
#include "platform/holder_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

bool LockFile(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

pid_t ReadLockHolder(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  const long id = std::strtol(text, nullptr, 10);
  return id > 0 ? static_cast<pid_t>(id) : 0;
}

bool NameLockHolder(int fd) {
  const std::string id = std::to_string(::getpid()) + "\n";
  // Truncated first, so no tail of a longer earlier id stays after the new one.
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
}

}  // namespace platform
