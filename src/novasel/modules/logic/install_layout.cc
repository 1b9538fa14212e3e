/*
 * Builds the installation's paths as plain strings from one folder that always ends with a slash,
 * and formats the date stamp used in backup folder names.
 */
#include "novasel/modules/logic/install_layout.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <utility>

namespace novasel {

const char kClientProgramName[] = "kelvora";
const char kUpdaterProgramName[] = "Novasel";
const char kUninstallerName[] = "uninst";

InstallLayout::InstallLayout(std::string dir) : installDir(std::move(dir)) {
  // An empty argument becomes "/", and "/opt/app" becomes "/opt/app/".
  if (installDir.empty() || installDir.back() != '/') installDir += '/';
}

InstallLayout InstallLayout::FromExeDir() {
  std::error_code error;
  // The running program's path is read from /proc/self/exe; if that fails, the current folder "./"
  // is used.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return InstallLayout(error ? std::string("./") : exe.parent_path().string() + "/");
}

std::string InstallLayout::downloadDir() const { return installDir + "download/"; }
std::string InstallLayout::packageFile() const { return downloadDir() + "kelvora.zip"; }
std::string InstallLayout::stagingDir() const { return downloadDir() + "unpacked/"; }
std::string InstallLayout::backupDir(const std::string& dateStamp) const {
  return installDir + "kelvora" + dateStamp + "/";
}
std::string InstallLayout::clientProgram() const { return installDir + kClientProgramName; }
std::string InstallLayout::handoffFile() const {
  return installDir + kUpdaterProgramName + ".new";
}

std::string MakeDateStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[64] = {0};
  // The format yields eight characters, well inside the 64-byte buffer.
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

}  // namespace novasel
