#include "novasel/modules/logic/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace novasel {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

UniqueFd CreateFileNoFollow(const std::string& path, unsigned mode) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
}

}  // namespace novasel
