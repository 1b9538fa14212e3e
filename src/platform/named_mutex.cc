#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {

std::unique_ptr<NamedMutex> NamedMutex::TryAcquire(const std::string& name) {
  std::optional<std::string> directory = RuntimeDirectory();
  if (!directory) return nullptr;
  return TryAcquireIn(*directory, name);
}

std::unique_ptr<NamedMutex> NamedMutex::TryAcquireIn(const std::string& directory, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::string path = directory + "/" + name + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return nullptr;
  int result = 0;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(fd)));
}

// The lock file stays: removing it would let a later holder lock a new file while
// an older one still holds the unlinked one.
NamedMutex::~NamedMutex() = default;

}  // namespace platform
