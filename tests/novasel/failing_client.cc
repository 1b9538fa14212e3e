// In place of the client, one that fails; how is fixed when it is built:
//   FAILING_CHECK_EXIT   its check mode exits 1
//   FAILING_CHECK_CRASH  its check mode ends by SIGSEGV
//   FAILING_CHECK_HANG   its check mode never ends; with KELVORA_HANGING_CHECK_GRANDCHILD
//                        not empty it first starts a child that starts a grandchild, all three
//                        hanging: "group" leaves both in its process group, "session"
//                        puts them in a session of their own and ends the child (the
//                        grandchild an orphan); the grandchild then creates the file
//                        KELVORA_HANGING_CHECK_READY names
//   FAILING_START        its check mode passes; a normal start does what the client's
//                        start does with an update, then exits 1 before any window
//   FAILING_RUN          its check mode passes; a normal start exits 1 at once, before
//                        its start-up does anything (as a client that cannot load what
//                        it finds in the installation)
//   FAILING_AFTER_ANSWER its check mode passes; a normal start does what the client's
//                        start does with an update, records its page as answered and
//                        then aborts (as a client that dies in its first seconds)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_transaction.h"
#include "platform/paths.h"

#if defined(FAILING_CHECK_HANG)
void StartHangingGrandchild() {
  const char* how = std::getenv("KELVORA_HANGING_CHECK_GRANDCHILD");
  const char* ready = std::getenv("KELVORA_HANGING_CHECK_READY");
  if (!how || !*how || !ready || ::fork() != 0) return;
  const bool ownSession = std::strcmp(how, "session") == 0;
  if (ownSession) ::setsid();
  if (::fork() == 0) {
    ::close(::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  } else if (ownSession) {
    ::_exit(0);
  }
  for (;;) ::pause();
}
#endif

int main(int argc, char** argv) {
  const bool check = argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0;
#if defined(FAILING_CHECK_EXIT)
  if (check) return 1;
#elif defined(FAILING_CHECK_CRASH)
  if (check) ::raise(SIGSEGV);
#elif defined(FAILING_CHECK_HANG)
  if (check) StartHangingGrandchild();
  while (check) ::pause();
#else
  if (check) return 0;
#endif
#if !defined(FAILING_RUN)
  const novasel::InstallLayout layout(platform::ExecutableDirectory());
  const auto repaired = novasel::RepairInstallation(layout, novasel::Repairer::kClient, true, 0);
  if (repaired.installationChanged) {
    const std::string program = layout.clientProgram();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
  }
#endif
#if defined(FAILING_AFTER_ANSWER)
  if (novasel::RecordPageAnswered(layout, 2000)) std::abort();
#endif
  return 1;
}
