#include "novasel/modules/logic/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace novasel {

UniqueFd CreateFileNoFollow(const std::string& path, unsigned mode) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
}

}  // namespace novasel
