// Runs the updater's install step in a process of its own, for the kill-point tests:
//   install DIR STAMP          the install (Installer::Install)
//   update DIR STAMP WAIT_MS   the install and its health check (Installer::Update),
//                              waiting at most WAIT_MS for the new client's window
// The kill-point tests preload kill_at_call.cc into it to end it at any file-system call.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "novasel/modules/logic/installer.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "install") == 0) {
    return novasel::Installer(novasel::InstallLayout(argv[2]), argv[3]).Install() ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "update") == 0) {
    novasel::Installer installer(novasel::InstallLayout(argv[2]), argv[3]);
    installer.clientStartWait = std::chrono::milliseconds(std::atol(argv[4]));
    return installer.Update() == novasel::UpdateOutcome::kInstalled ? 0 : 1;
  }
  return 2;
}
