// Novasel, the updater: one instance, the update description as its one argument, then
// the UI thread until the update is done or declined. The exit code is 0 on every path.
// With kSelfCheckArgument instead it is the check an updater makes of a package before
// it installs this program: reaching main means the program and its libraries loaded.
#include <cstdio>
#include <cstring>

#include "kit/base/message_loop.h"
#include "novasel/main/main_thread.h"
#include "novasel/main/single_instance.h"
#include "novasel/main/updater_startup.h"
#include "novasel/modules/install/install_layout.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0) {
    std::puts("the updater and its libraries are loaded");
    return 0;
  }
  if (novasel::PrepareUpdater(argc, argv)) {
    novasel::MainThread mainThread;
    mainThread.RunOnCurrentThreadWithLoop(nbase::MessageLoop::Kind::kUI);
  }
  novasel::MuxtexLeave();
  return 0;
}
