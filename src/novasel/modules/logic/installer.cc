#include "novasel/modules/logic/installer.h"

#include <utility>
#include <vector>

#include "novasel/modules/install/install_plan.h"
#include "platform/paths.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {

Installer::Installer(InstallLayout layout, std::string dateStamp)
    : layout_(std::move(layout)), dateStamp_(std::move(dateStamp)) {}

bool Installer::Install() {
  lastError_.clear();
  auto lock = AcquireInstallLock(layout_, 10000);
  if (!lock) {
    lastError_ = "another process is working on the installation";
  } else {
    std::vector<PlanEntry> plan;
    if (!MakeInstallPlan(layout_, plan, lastError_)) {
      lastError_ = "package refused: " + lastError_;
      ClearDownloads(layout_);
    } else if (RunInstall(layout_, dateStamp_, plan, lastError_, diskMargin)) {
      KLOG_INFO("install done, {} files and folders put in place", plan.size());
      return true;
    }
  }
  KLOG_ERROR("install failed ({}); the installation is the one before the update", lastError_);
  return false;
}

bool Installer::LaunchClient(pid_t* pid) {
  KLOG_INFO("runas 执行脚本");
  const std::string program = layout_.clientProgram();
  if (const auto child = platform::StartProgram(program, std::nullopt)) {
    if (pid) *pid = *child;
    return true;
  }
  if (!platform::FileExists(program)) {
    KLOG_ERROR("所要执行的文件没有找到\n");
  } else {
    KLOG_ERROR("执行脚本出错,{}", program);
  }
  return false;
}

UpdateOutcome ExcuteUpdateCmd(const InstallLayout& layout) {
  Installer installer(layout);
  const bool installed = installer.Install();
  if (!installer.LaunchClient()) return UpdateOutcome::kLaunchFailed;
  return installed ? UpdateOutcome::kInstalled : UpdateOutcome::kInstallFailed;
}

}  // namespace novasel
