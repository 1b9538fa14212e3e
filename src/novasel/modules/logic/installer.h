// The installation after a verified, extracted download: the package is checked, the
// installation backed up into a dated folder and the package put in place, all under
// the install lock and its journal (install_transaction.h); then the client is started
// again. Runs on the install thread; it touches no window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/install_transaction.h"

namespace novasel {

class Installer {
 public:
  explicit Installer(InstallLayout layout, std::string dateStamp = MakeDateStamp());

  // Check, backup and replacement. False (logged, with lastError) when the package is
  // refused or the install failed; the installation is then the one before.
  bool Install();
  // Starts the client program without a shell; `pid` receives its process id.
  bool LaunchClient(pid_t* pid = nullptr);
  // Whether the client started as `pid` comes up: one of its windows answers before it
  // ends. A client still starting when `clientStartWait` is over is given the benefit
  // of the doubt (a loaded machine is no reason to undo an update).
  bool ClientComesUp(pid_t pid);
  // After a successful Install: puts the installation before it back (RevertInstall).
  bool Revert();

  const std::string& lastError() const { return lastError_; }
  uint64_t diskMargin = kDefaultDiskMargin;
  std::chrono::milliseconds clientStartWait{60000};

 private:
  InstallLayout layout_;
  std::string dateStamp_;
  std::string lastError_;
  std::string backupName_;
  std::vector<PlanEntry> plan_;
};

enum class UpdateOutcome { kInstalled, kInstallFailed, kLaunchFailed };

// The whole installation step: install, then start the client again whatever the
// outcome (a failed installation leaves the old one, which the user gets back). A new
// client that cannot be started or ends before its first window is undone: the old
// installation comes back from the backup and the old client is started (the outcome
// is then kInstallFailed). `clientStartWait` bounds the wait for its first window.
UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout,
                              std::chrono::milliseconds clientStartWait = std::chrono::milliseconds(60000));

}  // namespace novasel
