/*
 * Keeps descriptors out of started programs by setting FD_CLOEXEC, on one descriptor by extending
 * its current flags, or on every descriptor above 2 by one close_range call or else by walking
 * /proc/self/fd.
 */
#include "platform/close_on_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

void SetCloseOnExecAboveStandardError() {
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one by one, as /proc lists them.
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return;
  // The listing's own descriptor is skipped, since closedir closes it below anyway.
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own) SetCloseOnExec(static_cast<int>(fd));
  }
  ::closedir(folder);
}

}  // namespace platform
