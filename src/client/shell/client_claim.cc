#include "client/shell/client_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "publib/common/utility/client_logger.h"

namespace {

bool Flock(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

pid_t ReadHolderId(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  const long id = std::strtol(text, nullptr, 10);
  return id > 0 ? static_cast<pid_t>(id) : 0;
}

}  // namespace

std::unique_ptr<ClientClaim> ClientClaim::Take(const std::string& directory, Outcome& outcome) {
  const std::string path = directory + kClientClaimName;
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    KLOG_WARN("the client's claim {} cannot be opened: {}", path, std::strerror(errno));
    outcome = Outcome::kUnavailable;
    return nullptr;
  }
  // A holder that ended just now has let go by the time it is looked at again.
  bool claimed = Flock(fd.get(), LOCK_EX | LOCK_NB);
  for (int look = 0; !claimed && look < 2; ++look) {
    const pid_t holder = ReadHolderId(fd.get());
    if (holder != 0 && holder == ::getppid()) {
      // Only the holder's own start waits: the holder is on its way out then, and no
      // other start can become the client meanwhile.
      KLOG_INFO("the client that started this one (pid {}) is ending; this start waits for it", holder);
      claimed = Flock(fd.get(), LOCK_EX);
      break;
    }
    if (holder == 0 || ::kill(holder, 0) == 0 || errno != ESRCH) break;
    claimed = Flock(fd.get(), LOCK_EX | LOCK_NB);
  }
  if (!claimed) {
    outcome = Outcome::kTaken;
    return nullptr;
  }
  const std::string id = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
    KLOG_WARN("cannot write the client's id into {}", path);
  }
  outcome = Outcome::kClaimed;
  return std::unique_ptr<ClientClaim>(new ClientClaim(std::move(fd)));
}
