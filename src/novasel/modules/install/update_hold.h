// The updater's hold of an installation, from the user's consent to an update until the
// verdict on its new client. A start of the client meanwhile waits until it is let go:
// no client runs from the installation while its files are replaced, and the client the
// updater starts is the one judged. An flock on a dot file in the installation folder
// (kUpdateHoldName) that holds the holder's process id; it goes however the holder ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "novasel/modules/install/install_layout.h"
#include "platform/unique_fd.h"

namespace novasel {

inline constexpr char kUpdateHoldName[] = ".novasel-update.lock";

class UpdateHold {
 public:
  // Waits at most `waitMs` while another process holds the installation (or a start
  // looks at it); nullptr then, or when the file cannot be made.
  static std::unique_ptr<UpdateHold> Acquire(const InstallLayout& layout, int waitMs = 2000);

  UpdateHold(const UpdateHold&) = delete;
  UpdateHold& operator=(const UpdateHold&) = delete;

 private:
  explicit UpdateHold(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// The process that holds the installation (0 when its id cannot be read); nullopt when
// none does.
std::optional<pid_t> UpdateHolder(const InstallLayout& layout);

// Whether a start of the client waits for the hold now (blocked on its lock): the client
// it becomes once the hold goes.
bool StartWaitsForHold(const InstallLayout& layout);

// At a start of the client: while a process other than the one that started this one
// holds the installation, waits until it lets go. The holder's own starts (its new
// client, or the old one after an undo) go on at once. True when it waited: what it
// started from may have been replaced meanwhile. Touches no file of the installation.
bool WaitWhileUpdateHeld(const InstallLayout& layout);

}  // namespace novasel
