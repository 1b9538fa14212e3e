#include "client/shell/client_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/holder_lock.h"
#include "publib/common/utility/client_logger.h"

std::unique_ptr<ClientClaim> ClientClaim::Take(const std::string& directory, Outcome& outcome) {
  const std::string path = directory + kClientClaimName;
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    KLOG_WARN("the client's claim {} cannot be opened: {}", path, std::strerror(errno));
    outcome = Outcome::kUnavailable;
    return nullptr;
  }
  // A holder that ended just now has let go by the time it is looked at again.
  bool claimed = platform::LockFile(fd.get(), LOCK_EX | LOCK_NB);
  for (int look = 0; !claimed && look < 2; ++look) {
    const pid_t holder = platform::ReadLockHolder(fd.get());
    if (holder != 0 && holder == ::getppid()) {
      // Only the holder's own start waits: the holder is on its way out then, and no
      // other start can become the client meanwhile.
      KLOG_INFO("the client that started this one (pid {}) is ending; this start waits for it", holder);
      claimed = platform::LockFile(fd.get(), LOCK_EX);
      break;
    }
    if (holder == 0 || ::kill(holder, 0) == 0 || errno != ESRCH) break;
    claimed = platform::LockFile(fd.get(), LOCK_EX | LOCK_NB);
  }
  if (!claimed) {
    outcome = Outcome::kTaken;
    return nullptr;
  }
  if (!platform::NameLockHolder(fd.get())) {
    KLOG_WARN("cannot write the client's id into {}", path);
  }
  outcome = Outcome::kClaimed;
  return std::unique_ptr<ClientClaim>(new ClientClaim(std::move(fd)));
}
