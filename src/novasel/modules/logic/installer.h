// The installation after a verified, extracted download: the package is checked (its
// programs started in their check mode), the installation backed up into a dated folder
// and the package put in place, all under the install lock and its journal
// (install_transaction.h); then the client is started again and watched until it has
// passed the health check itself (its engine started and a web process ran a page of its
// own: the journal goes), or ends first, which undoes the update. Runs on the install
// thread; it touches no window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_plan.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/package_start_check.h"

namespace novasel {

enum class UpdateOutcome {
  kInstalled,       // the new client came up (or is still starting at the limit)
  kPackageRefused,  // the package failed its checks; nothing was replaced
  kInstallFailed,   // the install failed or the new client did not come up; the old one is back
  kLaunchFailed,    // the client could not be started again
};

class Installer {
 public:
  explicit Installer(InstallLayout layout, std::string dateStamp = MakeDateStamp());

  // Check, backup and replacement. False (logged, with lastError) when the package is
  // refused or the install failed; the installation is then the one before. True leaves
  // the health check pending.
  bool Install();
  // The last Install refused the package (nothing of the installation was touched).
  bool refused() const { return refused_; }
  // Install, then the health check; the client is started again on every road.
  UpdateOutcome Update();
  // The health check of the installed update: starts the new client and waits until it
  // passes the check (its pages show); kept then, undone with the old client started when
  // it ends first.
  UpdateOutcome CheckNewClient();
  // Starts the client program without a shell; `pid` receives its process id.
  bool LaunchClient(pid_t* pid = nullptr);
  // Whether the client started as `pid` comes up: it passes the pending health check
  // (ConfirmInstall, once its engine runs and a web process ran a page) before it ends. A client
  // still starting when `clientStartWait` is over is left running with the check still
  // pending (a loaded machine is no reason to undo an update): it passes the check
  // later, or a later start undoes the update. False too when the client undid the
  // update itself (it failed the check while no updater held the updater's name).
  bool ClientComesUp(pid_t pid);
  // Puts the installation before the pending update back (RevertInstall).
  bool Revert();
  // The new client did not come up: back to the old installation, its client started
  // (nothing to do when the client undid the update itself and became the old one).
  UpdateOutcome Undo();

  const std::string& lastError() const { return lastError_; }
  uint64_t diskMargin = kDefaultDiskMargin;
  std::chrono::milliseconds clientStartWait{60000};
  std::chrono::milliseconds startCheckLimit = kDefaultStartCheckLimit;

 private:
  InstallLayout layout_;
  std::string dateStamp_;
  std::string lastError_;
  bool refused_ = false;
  bool undoneByClient_ = false;  // by the last ClientComesUp
};

// The whole installation step: Installer::Update. `clientStartWait` bounds the wait for
// the new client to pass its health check.
UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout,
                              std::chrono::milliseconds clientStartWait = std::chrono::milliseconds(60000));

// At the updater's start: finishes a health check that a kill of the updater cut short.
// A client of the installation that runs is watched as ClientComesUp says; otherwise
// the new client is started and watched, unless an earlier start of it never came up,
// which undoes the update at once. Nothing to do: kInstalled.
UpdateOutcome FinishInterruptedHealthCheck(const InstallLayout& layout,
                                           std::chrono::milliseconds clientStartWait = std::chrono::milliseconds(60000));

}  // namespace novasel
