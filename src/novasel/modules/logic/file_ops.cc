/*
 * Opens a file for writing, creating or truncating it, and fails instead of following a symbolic
 * link at the final path component.
 */
#include "novasel/modules/logic/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace novasel {

platform::UniqueFd CreateFileNoFollow(const std::string& path, unsigned mode) {
  return platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
}

}  // namespace novasel
