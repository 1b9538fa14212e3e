#include "novasel/main/updater_startup.h"

#include <string>

#include "novasel/main/single_instance.h"
#include "novasel/main/update_info.h"
#include "novasel/modules/install/install_repair.h"
#include "novasel/modules/install/install_transaction.h"
#include "novasel/modules/logic/installer.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

bool PrepareUpdater(int argc, char** argv) {
  if (!MuxtexEnter()) return false;
  // An install or a health check that a crash cut short is finished or undone before
  // anything of the installation (the skins first) is used, and nothing an earlier run
  // downloaded is ever adopted.
  const InstallLayout layout = InstallLayout::FromExeDir();
  const RepairResult repaired = RepairInstallation(layout, Repairer::kUpdater, true, 10000);
  if (repaired.outcome == RepairResult::Outcome::kKept) {
    // Anything this run downloaded would take the place of what is kept for the user.
    platform::ShowMessageBox("提示", kRepairKeptText);
    return false;
  }
  FinishInterruptedHealthCheck(layout);
  // A download beside a journal still at work could be taken for that install's package.
  if (platform::FileExists(layout.journalFile())) {
    KLOG_ERROR("an earlier update of this installation is not finished; no new one is started");
    return false;
  }
  RemoveHandoffLeftovers(layout);
  std::string command;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command += ' ';
    command += argv[i];
  }
  // More than one argument is not the client's command line, whatever the words hold.
  if (argc > 2 || !ParseCommand(command, GlobalUpdateInfo())) {
    KLOG_ERROR("ParseCommand ERR,cmd:{}", command);
    return false;
  }
  return true;
}

}  // namespace novasel
