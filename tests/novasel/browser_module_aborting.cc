// Linked into a copy of the browser module: the module loads with every symbol bound, so
// a package with it passes its check mode, but a client that loads it to start aborts
// ABORT_AFTER_SECONDS later, whatever it is doing then: a package whose client dies in
// its first seconds, after its pages have shown. Built with STOP_AFTER_SECONDS instead,
// the client stops itself (SIGSTOP) then: a package whose client freezes.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "novasel/modules/install/install_layout.h"

namespace {

bool StartedInCheckMode() {
  std::ifstream arguments("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(arguments, argument, '\0');) {
    if (argument == novasel::kSelfCheckArgument) return true;
  }
  return false;
}

__attribute__((constructor)) void AbortLater() {
  if (StartedInCheckMode()) return;
  std::thread([] {
#if defined(STOP_AFTER_SECONDS)
    std::this_thread::sleep_for(std::chrono::seconds(STOP_AFTER_SECONDS));
    ::raise(SIGSTOP);
#else
    std::this_thread::sleep_for(std::chrono::seconds(ABORT_AFTER_SECONDS));
    std::abort();
#endif
  }).detach();
}

}  // namespace
