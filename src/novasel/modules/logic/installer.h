// The installation after a verified, extracted download: the installation is moved
// into a dated backup folder, the package is moved into place with the updater's new
// copy left beside it, and the client is started again. Runs on the install thread;
// it touches no window.
#pragma once

#include <sys/types.h>

#include <string>

#include "novasel/modules/logic/install_journal.h"
#include "novasel/modules/logic/install_layout.h"

namespace novasel {

class Installer {
 public:
  explicit Installer(InstallLayout layout, std::string dateStamp = MakeDateStamp());

  // Backup and replacement. When the backup cannot be made nothing is replaced; when
  // the replacement fails half-way the installation is put back from the backup.
  // Either failure is logged and returns false.
  bool Install();
  // Starts the client program without a shell; `pid` receives its process id.
  bool LaunchClient(pid_t* pid = nullptr);

  const std::string& backupDir() const { return backupDir_; }

 private:
  bool BackupInstallDir();
  bool MoveDirToBackup(const std::string& relative);
  bool ReplaceInstalledFiles();
  bool MoveDirRecursive(const std::string& relative);

  InstallLayout layout_;
  std::string dateStamp_;
  std::string backupDir_;
  InstallJournal journal_;
};

// Whether a sub-folder of the installation takes part in the backup: not the
// download, log, backup or browser-cache folders.
bool ShouldBackup(const std::string& folderName);

// The whole installation step: install, then start the client again whatever the
// outcome (a failed installation leaves the old one, which the user gets back).
void ExcuteUpdateCmd(const InstallLayout& layout);

}  // namespace novasel
