#include "client/shell/updater_handoff.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/core/client_constants.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/install/program_check.h"
#include "novasel/modules/install/update_hold.h"
#include "platform/durable_file.h"
#include "platform/message_box.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "publib/common/utility/client_logger.h"

UpdaterHandoff HandOffNewUpdater(const std::string& directory) {
  const std::string waiting = directory + platform::ProgramNewCopyFileName(kUpdaterProgram);
  const std::string program = directory + platform::ProgramFileName(kUpdaterProgram);
  novasel::RemoveHandoffLeftovers(novasel::InstallLayout(directory));
  if (!platform::FileExists(waiting)) return UpdaterHandoff::kNothingWaiting;
  // A copy cut short (a crash while it was written, a full disk) would take the place of
  // an updater that works, and nothing could update the installation any more.
  std::string why;
  if (!novasel::CheckRunnableProgram(waiting, why)) {
    KLOG_ERROR("the new updater copy {} is refused ({}); the current updater stays", waiting, why);
    ::unlink(waiting.c_str());
    return UpdaterHandoff::kRefused;
  }

  if (!platform::CopyFileDurably(waiting, program, directory + novasel::HandoffTemporaryPrefix() + "XXXXXX")) {
    return UpdaterHandoff::kFailed;
  }
  ::unlink(waiting.c_str());
  return UpdaterHandoff::kReplaced;
}

void StartInstalledClientInstead(const novasel::InstallLayout& layout, const std::string& why) {
  const std::string program = layout.clientProgram();
  // A warning: flushed at once, before the exec.
  KLOG_WARN("{}", why);
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  KLOG_ERROR("cannot start the installed client program: {}", std::strerror(errno));
}

void WaitForUpdateInProgress(const std::string& directory) {
  const novasel::InstallLayout layout(directory);
  if (!novasel::WaitWhileUpdateHeld(layout)) return;
  // Whatever the update did, files of the installation may have changed meanwhile. What
  // it did is the updater's to say; this start only knows whether its program changed.
  StartInstalledClientInstead(
      layout, platform::RunsProgramFile(layout.clientProgram())
                  ? "the updater let go of the installation while this start waited, and the client program is the "
                    "one it started from; it begins again from the installed files"
                  : "the updater let go of the installation while this start waited, and the client program was "
                    "replaced meanwhile; it begins again from the installed one");
}

bool FinishInterruptedUpdate(const std::string& directory) {
  const novasel::InstallLayout layout(directory);
  // While an updater runs, its download folder is its work in progress; otherwise
  // anything left there is an earlier run's and goes. Holding the updater's name keeps
  // one from starting while this clears.
  auto noUpdater = platform::NamedMutex::TryAcquire(novasel::kUpdaterMutexName);
  const novasel::RepairResult repaired =
      novasel::RepairInstallation(layout, novasel::Repairer::kClient, noUpdater != nullptr, 0);
  noUpdater.reset();
  if (repaired.outcome == novasel::RepairResult::Outcome::kBusy) {
    KLOG_WARN("another process works on the installation; the client starts without waiting for it");
    return false;
  }
  if (repaired.outcome == novasel::RepairResult::Outcome::kKept) {
    platform::ShowMessageBox("提示", novasel::kRepairKeptText);
    return false;
  }
  if (repaired.installationChanged) {
    StartInstalledClientInstead(layout, "the repair changed files of the installation; this start begins again from "
                                        "the installed files");
  }
  return repaired.judgedStart;
}
