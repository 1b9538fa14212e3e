/*
 * Builds every path the updater uses from one installation folder. The download, staging, check,
 * journal and marker paths lie under download/, while backups and programs lie beside it. Platform
 * program names are computed once and kept in function-local statics.
 */
#include "novasel/modules/install/install_layout.h"

#include <unistd.h>

#include <ctime>
#include <utility>

#include "platform/paths.h"
#include "platform/program_files.h"

namespace novasel {

const std::string& ClientProgramFile() {
  static const std::string name = platform::ProgramFileName("kelvora");
  return name;
}
const std::string& UpdaterProgramFile() {
  static const std::string name = platform::ProgramFileName("Novasel");
  return name;
}
const std::string& UninstallerFile() {
  static const std::string name = platform::ProgramFileName("uninst");
  return name;
}

InstallLayout::InstallLayout(std::string dir) : installDir(std::move(dir)) {
  // Every other path is built by plain concatenation, so the trailing slash is added here; an
  // empty folder becomes "/".
  if (installDir.empty() || installDir.back() != '/') installDir += '/';
}

InstallLayout InstallLayout::FromExeDir() {
  return InstallLayout(platform::ExecutableDirectory());
}

std::string InstallLayout::downloadDir() const { return installDir + "download/"; }
std::string InstallLayout::packageFile() const { return downloadDir() + "kelvora.zip"; }
std::string InstallLayout::stagingDir() const { return downloadDir() + "unpacked/"; }
std::string InstallLayout::checkDir() const { return downloadDir() + "check/"; }
std::string InstallLayout::backupDir(const std::string& dateStamp) const {
  return installDir + "kelvora" + dateStamp + "/";
}
std::string InstallLayout::clientProgram() const { return installDir + ClientProgramFile(); }
const std::string& HandoffFile() {
  static const std::string name = platform::ProgramNewCopyFileName("Novasel");
  return name;
}
std::string HandoffTemporaryPrefix() { return UpdaterProgramFile() + ".handoff-"; }
std::string InstallLayout::handoffFile() const { return installDir + HandoffFile(); }
std::string InstallLayout::journalFile() const { return downloadDir() + "install.journal"; }
std::string InstallLayout::replacingMarker() const { return downloadDir() + "replacing"; }
std::string InstallLayout::bindingCopy() const { return downloadDir() + "install.binding"; }

std::string MakeDateStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  // localtime_r fills the caller's struct, so concurrent calls share no static buffer.
  localtime_r(&now, &local);
  char text[64] = {0};
  // Year, month, then day as zero-padded digits, so stamps sort as text in date order.
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

}  // namespace novasel
