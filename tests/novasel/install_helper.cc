// Runs one side of an installation in a process of its own, for the kill-point tests:
//   install DIR STAMP   the updater's install step (Installer::Install)
//   client-start DIR    what the client does at its start before anything else: finish
//                       or undo an interrupted install (and start the new client
//                       program in its place when that brought one)
// The kill-point tests preload kill_at_call.cc into it to end it at any file-system call.
#include <cstring>
#include <string>

#include "client/shell/updater_handoff.h"
#include "novasel/modules/logic/installer.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "install") == 0) {
    return novasel::Installer(novasel::InstallLayout(argv[2]), argv[3]).Install() ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "client-start") == 0) {
    FinishInterruptedUpdate(novasel::InstallLayout(argv[2]).installDir);
    return 0;
  }
  return 2;
}
