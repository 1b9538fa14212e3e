#include "client/modules/update/novasel_impl.h"

#include <cstdio>

#include "client/client_constants.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "publib/common/utility/client_logger.h"

CNovaselImpl& CNovaselImpl::GetInstance() {
  static CNovaselImpl instance;
  return instance;
}

void CNovaselImpl::UpdateFileName() { UpdateFileName(platform::ExecutableDirectory()); }

bool CNovaselImpl::UpdateFileName(const std::string& directory) {
  const std::string program = directory + platform::ProgramFileName(kUpdaterProgram);
  const std::string updating = directory + platform::ProgramUpdatingFileName(kUpdaterProgram);
  if (!platform::FileExists(updating)) return true;
  // rename replaces "Novasel" in one step, so a failure never leaves the client
  // without an updater (deleting it first would).
  if (std::rename(updating.c_str(), program.c_str()) != 0) {
    KLOG_ERROR("rename updating file err");
    return false;
  }
  return true;
}
