/*
 * Runs trayer as the desktop's tray for the object's life and finds its window by polling xdotool;
 * the destructor stops and reaps the child.
 */
#include "client/tray_host.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "client/client_process.h"
#include "support/wait.h"

namespace client_test {

TrayHost::TrayHost() {
  const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                        "28", "--SetDockType", "true", "--SetPartialStrut", "true", nullptr};
  // On a failed spawn pid_ stays -1, so the destructor signals nothing.
  if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
}

TrayHost::~TrayHost() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie outlives the object.
    waitpid(pid_, nullptr, 0);
  }
}

std::string TrayHost::Window() const {
  std::string found;
  test_support::Eventually([&] {
    std::istringstream ids(RunCommand("xdotool search --onlyvisible --class '^trayer$' 2>/dev/null"));
    // Only the first id printed is taken; an empty search leaves found empty and the poll goes on.
    ids >> found;
    return !found.empty();
  });
  return found;
}

}  // namespace client_test
