// The installation after a verified, extracted download: the package is checked, the
// installation backed up into a dated folder and the package put in place, all under
// the install lock and its journal (install_transaction.h); then the client is started
// again. Runs on the install thread; it touches no window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "novasel/modules/install/install_layout.h"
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

  const std::string& lastError() const { return lastError_; }
  uint64_t diskMargin = kDefaultDiskMargin;

 private:
  InstallLayout layout_;
  std::string dateStamp_;
  std::string lastError_;
};

enum class UpdateOutcome { kInstalled, kInstallFailed, kLaunchFailed };

// The whole installation step: install, then start the client again whatever the
// outcome (a failed installation leaves the old one, which the user gets back).
UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout);

}  // namespace novasel
