#include "client/shell/client_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/holder_lock.h"
#include "platform/processes.h"
#include "publib/common/utility/client_logger.h"

namespace {

// How long a start waits for a holder whose threads are still ending; a process that takes
// longer (writing a core dump of its memory, say) is treated as a client that runs.
constexpr std::chrono::seconds kEndingHolderWait{10};

}  // namespace

std::unique_ptr<ClientClaim> ClientClaim::Take(const std::string& directory, Outcome& outcome) {
  const std::string path = directory + kClientClaimName;
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    KLOG_WARN("the client's claim {} cannot be opened: {}", path, std::strerror(errno));
    outcome = Outcome::kUnavailable;
    return nullptr;
  }
  // A holder on its way out lets go once all of its threads have ended: a start made
  // right after a client was ended (by the updater, say) waits for that, not for a
  // client that still runs.
  const auto deadline = std::chrono::steady_clock::now() + kEndingHolderWait;
  bool claimed = platform::LockFile(fd.get(), LOCK_EX | LOCK_NB);
  pid_t ending = 0;
  while (!claimed) {
    const pid_t holder = platform::ReadLockHolder(fd.get());
    if (holder != 0 && holder == ::getppid()) {
      // Only the holder's own start waits for a holder that still runs: the holder is on
      // its way out then, and no other start can become the client meanwhile.
      KLOG_INFO("the client that started this one (pid {}) is ending; this start waits for it", holder);
      claimed = platform::LockFile(fd.get(), LOCK_EX);
      break;
    }
    if (holder == 0 || platform::ProcessLifeOf(holder) == platform::ProcessLife::kRuns ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    if (holder != ending) KLOG_INFO("the client that held the claim (pid {}) is ending; this start waits for it", holder);
    ending = holder;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
