// Runs the updater's install step in a process of its own, for the tests that kill or hold it:
//   install DIR STAMP          the install (Installer::Install)
//   update DIR STAMP WAIT_MS   the install and its health check (Installer::Update),
//                              waiting at most WAIT_MS for the new client to pass it
//   updater DIR STAMP WAIT_MS  the same holding the updater's single-instance name, as
//                              the updater program does while it works
//   repair DIR                 the repair a start of the client makes (no updater at work)
//   hold DIR                   holds the installation as the updater does from the user's
//                              consent on (update_hold.h), until it is killed
// The kill-point tests preload kill_at_call.cc into it to end it at any file-system call.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/update_hold.h"
#include "novasel/modules/logic/installer.h"
#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "install") == 0) {
    return novasel::Installer(novasel::InstallLayout(argv[2]), argv[3]).Install() ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "repair") == 0) {
    const auto repaired =
        novasel::RepairInstallation(novasel::InstallLayout(argv[2]), novasel::Repairer::kClient, true, 0);
    return repaired.outcome == novasel::RepairResult::Outcome::kRolledBack ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
    const auto hold = novasel::UpdateHold::Acquire(novasel::InstallLayout(argv[2]));
    if (!hold) return 1;
    for (;;) ::pause();
  }
  const bool asUpdater = argc == 5 && std::strcmp(argv[1], "updater") == 0;
  if (asUpdater || (argc == 5 && std::strcmp(argv[1], "update") == 0)) {
    const auto name = asUpdater ? platform::NamedMutex::TryAcquire(novasel::kUpdaterMutexName) : nullptr;
    if (asUpdater && !name) return 3;
    novasel::Installer installer(novasel::InstallLayout(argv[2]), argv[3]);
    installer.clientStartWait = std::chrono::milliseconds(std::atol(argv[4]));
    return installer.Update() == novasel::UpdateOutcome::kInstalled ? 0 : 1;
  }
  return 2;
}
