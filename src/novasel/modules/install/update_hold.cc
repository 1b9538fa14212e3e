#include "novasel/modules/install/update_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/holder_lock.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

std::string HoldFile(const InstallLayout& layout) { return layout.installDir + kUpdateHoldName; }

}  // namespace

std::unique_ptr<UpdateHold> UpdateHold::Acquire(const InstallLayout& layout, int waitMs) {
  platform::UniqueFd fd(::open(HoldFile(layout).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return nullptr;
  // A start that looks at the hold takes a shared lock for a moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!platform::LockFile(fd.get(), LOCK_EX | LOCK_NB)) {
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whoever waits tells by this id whether it is the holder's own start.
  if (!platform::NameLockHolder(fd.get())) {
    KLOG_WARN("cannot write the holder's id into {}", HoldFile(layout));
  }
  return std::unique_ptr<UpdateHold>(new UpdateHold(std::move(fd)));
}

std::optional<pid_t> UpdateHolder(const InstallLayout& layout) {
  platform::UniqueFd fd(::open(HoldFile(layout).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || platform::LockFile(fd.get(), LOCK_SH | LOCK_NB)) return std::nullopt;
  return platform::ReadLockHolder(fd.get());
}

bool StartWaitsForHold(const InstallLayout& layout) {
  struct stat file {};
  if (::stat(HoldFile(layout).c_str(), &file) != 0) return false;
  // The kernel lists each process that waits for a file lock behind an arrow, with the
  // file as "major:minor:inode" (the device numbers in hex).
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, pid, where;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> pid >> where && arrow == "->" && where == id) {
      return true;
    }
  }
  return false;
}

bool WaitWhileUpdateHeld(const InstallLayout& layout) {
  bool waited = false;
  for (;;) {
    platform::UniqueFd fd(::open(HoldFile(layout).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || platform::LockFile(fd.get(), LOCK_SH | LOCK_NB)) return waited;
    const pid_t holder = platform::ReadLockHolder(fd.get());
    if (holder != 0 && holder == ::getppid()) return waited;
    if (!waited) {
      KLOG_WARN("an update of this installation is being installed (updater pid {}); this start waits until it is done",
                holder);
    }
    waited = true;
    // Blocks until the holder lets go (or ends); then looked at again, as another
    // updater may hold it by then.
    if (!platform::LockFile(fd.get(), LOCK_SH)) return waited;
  }
}

}  // namespace novasel
