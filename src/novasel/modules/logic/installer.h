// The installation after a verified, extracted download: the package is checked (its
// programs started in their check mode), the installation backed up into a dated folder
// and the package put in place, all under the install lock and its journal
// (install_transaction.h); then the client is started again and watched until its page
// answered (its engine started and a web process ran a page of its own) and it said
// itself, from its UI thread, that it stayed up a while after that, or ended normally;
// one that ends otherwise first, or does not answer, undoes the update. Runs on the
// install thread; it touches no window.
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

// How long the updater waits for the new client's page to answer: the client's start-up
// and the longest its page check may take (120 s of the wall clock), so that the updater
// hears the verdict of every check that began in time.
inline constexpr std::chrono::milliseconds kNewClientAnswerWait{150000};

// How long after its stay-up the updater waits for the new client's own confirmation,
// in the running time of its main thread (waits for a processor do not count), and at
// most by the wall clock: its UI thread gives it at the end of the stay-up, so one that
// has not by then does not answer.
inline constexpr std::chrono::milliseconds kNewClientWordWait{10000};
inline constexpr std::chrono::milliseconds kNewClientWordWaitLimit{60000};

enum class UpdateOutcome {
  kInstalled,       // the new client came up (or is still starting at the limit)
  kPackageRefused,  // the package failed its checks; nothing was replaced
  kInstallFailed,   // the install failed or the new client did not come up; the old one is back
  kLaunchFailed,    // the client could not be started again
};

class Installer {
 public:
  explicit Installer(InstallLayout layout, std::string dateStamp = MakeDateStamp());

  // Check, then every client of the installation stopped, backup and replacement. False (logged, with lastError) when the package is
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
  // The roads that end without a new client: the client comes back. Started here unless a
  // start of the user's waits for the updater to let go of the installation: that start
  // becomes the client then (a second start at the same moment would meet the
  // single-instance rule's box).
  bool BringBackClient();
  // Whether the client started as `pid` comes up: its page answers (it records that in
  // the journal once its engine runs and a web process ran a page), it stays up for
  // `stayUp` after that and then passes the check itself from its UI thread (or ends
  // normally meanwhile, passing it on its way out): the journal goes with the backup
  // kept. A client that has not passed it once its main thread had `wordWait` of running
  // time after the stay-up (`wordWaitLimit` of the wall clock at most), or that stands
  // stopped for `wordWait`, does not answer: it is ended and has not come up. A client
  // whose page has not answered when `clientStartWait` is over is left running with the
  // check still pending (a loaded machine is no reason to undo an update): it passes the
  // check itself later, or undoes the update, or a later start undoes it. False when it
  // ended otherwise first, did not answer, or undid the update itself (it failed the
  // check while no updater held the updater's name).
  bool ClientComesUp(pid_t pid);
  // Puts the installation before the pending update back (RevertInstall).
  bool Revert();
  // The new client did not come up: back to the old installation, its client started
  // (nothing to do when the client undid the update itself and became the old one).
  UpdateOutcome Undo();

  const std::string& lastError() const { return lastError_; }
  uint64_t diskMargin = kDefaultDiskMargin;
  std::chrono::milliseconds clientStartWait = kNewClientAnswerWait;
  std::chrono::milliseconds stayUp = kNewClientStayUp;
  std::chrono::milliseconds wordWait = kNewClientWordWait;
  std::chrono::milliseconds wordWaitLimit = kNewClientWordWaitLimit;
  // How long the install waits for the clients it ends to go.
  std::chrono::milliseconds clientStopWait{10000};
  std::chrono::milliseconds startCheckLimit = kDefaultStartCheckLimit;

 private:
  InstallLayout layout_;
  std::string dateStamp_;
  std::string lastError_;
  bool refused_ = false;
  bool undoneByClient_ = false;  // by the last ClientComesUp

  // Ends a client that does not answer (stopped or stuck) and waits for it to go; false,
  // leaving it alone, when its confirmation came meanwhile.
  bool EndUnansweringClient(pid_t pid);
};

// The whole installation step: Installer::Update. `clientStartWait` bounds the wait for
// the new client's page to answer.
UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout, std::chrono::milliseconds clientStartWait = kNewClientAnswerWait);

// At the updater's start: finishes a health check that a kill of the updater cut short,
// holding the installation meanwhile (update_hold.h). A client of the installation that
// runs is watched as ClientComesUp says; otherwise the new client is started and
// watched, unless an earlier start of it never came up, which undoes the update at once.
// Nothing to do: kInstalled.
UpdateOutcome FinishInterruptedHealthCheck(const InstallLayout& layout,
                                           std::chrono::milliseconds clientStartWait = kNewClientAnswerWait);

}  // namespace novasel
