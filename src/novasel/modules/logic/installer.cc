#include "novasel/modules/logic/installer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/program_launcher.h"
#include "publib/common/utility/client_logger.h"

namespace novasel {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The names in a folder other than those beginning with a dot, sorted so the walk is
// repeatable. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return true;
}

std::string Join(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

bool ShouldBackup(const std::string& folderName) {
  for (const char* kept : {"download", "log", "kelvora", "cef_temp"}) {
    if (folderName.find(kept) != std::string::npos) return false;
  }
  return true;
}

Installer::Installer(InstallLayout layout, std::string dateStamp)
    : layout_(std::move(layout)),
      dateStamp_(std::move(dateStamp)),
      backupDir_(layout_.backupDir(dateStamp_)),
      journal_(backupDir_ + ".pending") {}

bool Installer::Install() {
  std::string backupFolder = backupDir_;
  backupFolder.pop_back();
  if (!BackupInstallDir()) {
    const bool restored = journal_.Rollback();
    ::rmdir(backupFolder.c_str());  // only when this run made it and left it empty
    KLOG_ERROR("backup into {} failed ({}), nothing installed{}", backupDir_,
               journal_.lastError(), restored ? "" : ", restoring failed too");
    return false;
  }
  if (!ReplaceInstalledFiles()) {
    const std::string reason = journal_.lastError();
    const bool restored = journal_.Rollback();
    ::rmdir(backupFolder.c_str());
    KLOG_ERROR("install failed ({}), {} from backup {}", reason,
               restored ? "installation restored" : "restoring the installation failed",
               backupDir_);
    return false;
  }
  journal_.Commit();
  ::unlink(layout_.packageFile().c_str());
  KLOG_INFO("install done, backup in {}", backupDir_);
  return true;
}

bool Installer::BackupInstallDir() {
  // The backup folder itself must be a real folder, never a link to elsewhere.
  std::error_code error;
  std::string folder = backupDir_;
  folder.pop_back();
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return MoveDirToBackup("");
}

bool Installer::MoveDirToBackup(const std::string& relative) {
  const std::string source = layout_.installDir + relative;
  std::vector<std::string> names;
  if (!ListFolder(source, names)) return relative.empty() ? false : true;
  for (const std::string& name : names) {
    const std::string rel = Join(relative, name);
    const std::string from = layout_.installDir + rel;
    const std::string to = backupDir_ + rel;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (!ShouldBackup(name)) continue;
      if (!journal_.MakeDir(to) || !MoveDirToBackup(rel)) return false;
      journal_.RemoveEmptyDir(from);
    } else if (name == UpdaterProgramFile()) {
      // The running updater's file stays; the backup gets a copy.
      if (!journal_.Copy(from, to)) return false;
    } else if (!journal_.Move(from, to)) {
      return false;
    }
  }
  return true;
}

bool Installer::ReplaceInstalledFiles() {
  const std::string staging = layout_.stagingDir();
  struct stat info {};
  const std::string newUpdater = staging + UpdaterProgramFile();
  if (::lstat(newUpdater.c_str(), &info) == 0 &&
      !journal_.Copy(newUpdater, layout_.handoffFile())) {
    return false;
  }
  const std::string oldUninstaller = backupDir_ + UninstallerFile();
  if (::lstat(oldUninstaller.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      !journal_.Copy(oldUninstaller, layout_.installDir + UninstallerFile())) {
    return false;
  }
  return MoveDirRecursive("");
}

bool Installer::MoveDirRecursive(const std::string& relative) {
  const std::string staging = layout_.stagingDir();
  std::vector<std::string> names;
  if (!ListFolder(staging + relative, names)) return false;
  for (const std::string& name : names) {
    const std::string rel = Join(relative, name);
    const std::string from = staging + rel;
    const std::string to = layout_.installDir + rel;
    // The package's updater stays in the staging folder; its copy is the hand-off file.
    if (relative.empty() && name == UpdaterProgramFile()) continue;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      if (!journal_.MakeDir(to) || !MoveDirRecursive(rel)) return false;
      journal_.RemoveEmptyDir(from);
    } else if (S_ISREG(info.st_mode)) {
      if (!journal_.Move(from, to)) return false;
    } else {
      // The extraction creates no links; anything else in the staging folder is not ours.
      errno = EINVAL;
      return false;
    }
  }
  return true;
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

void ExcuteUpdateCmd(const InstallLayout& layout) {
  Installer installer(layout);
  installer.Install();
  installer.LaunchClient();
}

}  // namespace novasel
