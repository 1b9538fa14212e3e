// Where the updater finds the installation, its download and its backups.
#pragma once

#include <string>

namespace novasel {

struct InstallLayout {
  // `installDir` ends with "/" (the updater's own folder).
  explicit InstallLayout(std::string installDir);
  // The layout around the running program's folder.
  static InstallLayout FromExeDir();

  std::string installDir;
  std::string downloadDir() const;   // "download/"
  std::string packageFile() const;   // the downloaded "kelvora.zip"
  // The package is extracted here, a fresh folder that holds nothing else.
  std::string stagingDir() const;
  std::string backupDir(const std::string& dateStamp) const;  // "kelvora<stamp>/"
  std::string clientProgram() const;
  std::string handoffFile() const;   // the updater's new copy, "Novasel.new"
};

// File names of the installation's programs.
const std::string& ClientProgramFile();   // the client, "kelvora"
const std::string& UpdaterProgramFile();  // this updater, "Novasel"
const std::string& UninstallerFile();     // "uninst"

// Today's local date as eight digits, "%Y%m%d".
std::string MakeDateStamp();

}  // namespace novasel
