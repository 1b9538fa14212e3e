#include "client/modules/update/novasel_impl.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "client/core/client_constants.h"
#include "client/core/client_version.h"
#include "client/logic/api_manager.h"
#include "client/logic/user_api.h"
#include "novasel/modules/install/program_check.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

CNovaselImpl& CNovaselImpl::GetInstance() {
  static CNovaselImpl instance;
  return instance;
}

bool CNovaselImpl::CheckUpdate(ApiManager* api) {
  UpgradeInfo info;
  if (!UserApi(api ? *api : ApiManager::GetInstance()).getOnlineUpgrade(info, ClientVersion())) return false;
  static_cast<UpgradeInfo&>(*this) = info;
  KLOG_INFO("url:{},versionCode:{},force:{}", downloadUrl, version, forceUpgrade ? "true" : "false");
  return true;
}

int32_t CNovaselImpl::VersionToNumber(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '.')) {
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.size() != 4) return 0;
  static constexpr int32_t kWeights[] = {1000000, 10000, 100, 1};
  int32_t number = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Leading spaces allowed, trailing characters ignored, 100 and more count as 99.
    const long value = std::strtol(parts[i].c_str(), nullptr, 10);
    const int32_t clamped = value >= 100 ? 99 : (value < 0 ? 0 : static_cast<int32_t>(value));
    number += clamped * kWeights[i];
  }
  return number;
}

int64_t CNovaselImpl::VersionCodeToNumber(const std::string& code) {
  const char* begin = code.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
  return value;
}

std::string CNovaselImpl::CommandLine() const { return novasel::EncodeCommand(*this); }

void CNovaselImpl::LaunchUpdater() { LaunchUpdater(platform::ExecutableDirectory()); }

void CNovaselImpl::LaunchUpdater(const std::string& directory) {
  const std::string file = directory + platform::ProgramFileName(kUpdaterProgram);
  if (!platform::FileExists(file)) return;
  StartProcess(file, CommandLine());
}

bool CNovaselImpl::StartProcess(const std::string& file, const std::string& parameters) {
  // The offer's texts travel as one argument of a directly started program: nothing in
  // them reaches a shell.
  // There is no elevation to decline here; a program that cannot start is either
  // missing or broken.
  if (platform::StartProgram(file, parameters)) return true;
  if (!platform::FileExists(file)) {
    KLOG_ERROR("所要执行的文件没有找到\n");
  } else {
    KLOG_ERROR("执行脚本出错");
  }
  return false;
}

void CNovaselImpl::UpdateFileName() { UpdateFileName(platform::ExecutableDirectory()); }

bool CNovaselImpl::UpdateFileName(const std::string& directory) {
  const std::string program = directory + platform::ProgramFileName(kUpdaterProgram);
  const std::string updating = directory + platform::ProgramUpdatingFileName(kUpdaterProgram);
  if (!platform::FileExists(updating)) return true;
  // A copy cut short, or anything else left under that name, would take the place of an
  // updater that works, and nothing could update the installation any more.
  std::string why;
  if (!novasel::CheckRunnableProgram(updating, why)) {
    KLOG_ERROR("the updater copy {} is refused ({}) and removed; the current updater stays", updating, why);
    std::remove(updating.c_str());
    return false;
  }
  // rename replaces "Novasel" in one step, so a failure never leaves the client
  // without an updater (deleting it first would).
  if (!platform::ReplaceDurably(updating, program) && platform::FileExists(updating)) {
    KLOG_ERROR("rename updating file err");
    return false;
  }
  return true;
}
