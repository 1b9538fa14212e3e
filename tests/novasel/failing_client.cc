// In place of the client, one that fails; how is fixed when it is built:
//   FAILING_CHECK_EXIT   its check mode exits 1
//   FAILING_CHECK_CRASH  its check mode ends by SIGSEGV
//   FAILING_CHECK_HANG   its check mode never ends
//   FAILING_START        its check mode passes; a normal start does what the client's
//                        start does with an update, then exits 1 before any window
//   FAILING_RUN          its check mode passes; a normal start exits 1 at once, before
//                        its start-up does anything (as a client that cannot load what
//                        it finds in the installation)
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "novasel/modules/install/install_layout.h"
#include "novasel/modules/install/install_repair.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  const bool check = argc == 2 && std::strcmp(argv[1], novasel::kSelfCheckArgument) == 0;
#if defined(FAILING_CHECK_EXIT)
  if (check) return 1;
#elif defined(FAILING_CHECK_CRASH)
  if (check) ::raise(SIGSEGV);
#elif defined(FAILING_CHECK_HANG)
  while (check) ::pause();
#else
  if (check) return 0;
#endif
#if !defined(FAILING_RUN)
  const novasel::InstallLayout layout(platform::ExecutableDirectory());
  const auto repaired = novasel::RepairInstallation(layout, novasel::Repairer::kClient, true, 0);
  if (repaired.clientReplaced) {
    const std::string program = layout.clientProgram();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), arguments);
  }
#endif
  return 1;
}
