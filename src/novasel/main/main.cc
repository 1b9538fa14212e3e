// Novasel, the updater: one instance, the update description as its one argument, then
// the UI thread until the update is done or declined. The exit code is 0 on every path.
#include "kit/base/message_loop.h"
#include "novasel/main/main_thread.h"
#include "novasel/main/single_instance.h"
#include "novasel/main/updater_startup.h"

int main(int argc, char** argv) {
  if (novasel::PrepareUpdater(argc, argv)) {
    novasel::MainThread mainThread;
    mainThread.RunOnCurrentThreadWithLoop(nbase::MessageLoop::Kind::kUI);
  }
  novasel::MuxtexLeave();
  return 0;
}
