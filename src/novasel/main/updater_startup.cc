#include "novasel/main/updater_startup.h"

#include <string>

#include "novasel/main/single_instance.h"
#include "novasel/main/update_info.h"
#include "novasel/modules/install/install_transaction.h"
#include "platform/message_box.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

bool PrepareUpdater(int argc, char** argv) {
  if (!MuxtexEnter()) return false;
  // An install that a crash cut short is finished or undone before anything of the
  // installation (the skins first) is used, and nothing an earlier run downloaded is
  // ever adopted.
  const InstallLayout layout = InstallLayout::FromExeDir();
  if (RepairInstallation(layout, true, 10000).outcome == RepairResult::Outcome::kKept) {
    // Anything this run downloaded would take the place of what is kept for the user.
    platform::ShowMessageBox("提示", kRepairKeptText);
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
