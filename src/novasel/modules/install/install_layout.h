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
  // The package's programs are started here in their check mode, beside the libraries
  // they will load once installed.
  std::string checkDir() const;
  std::string backupDir(const std::string& dateStamp) const;  // "kelvora<stamp>/"
  std::string clientProgram() const;
  std::string handoffFile() const;   // the updater's new copy, "Novasel.new"
  // The install's journal, in the download folder beside what it describes.
  std::string journalFile() const;
  // An empty file created, with its folder synced, just before the install replaces the
  // first file of the installation: should the journal be found damaged or missing, it
  // still tells whether anything may have been replaced.
  std::string replacingMarker() const;
  // A copy of the journal's binding record, made whole (as the journal is) before the
  // backup folder: should the journal be found damaged, it still names this install's
  // backup, so an update undone before it replaced anything leaves none behind.
  std::string bindingCopy() const;
};

// The lock every installer and repair of one installation holds while it works: an
// flock on a dot file in the installation folder, released however the process ends.
inline constexpr char kInstallLockName[] = ".novasel-install";

// File names of the installation's programs.
const std::string& ClientProgramFile();   // the client, "kelvora"
const std::string& UpdaterProgramFile();  // this updater, "Novasel"
const std::string& UninstallerFile();     // "uninst"
// Names relative to the installation folder.
const std::string& HandoffFile();         // "Novasel.new"
// The start of the name of the temporary copy a hand-off writes, "Novasel.handoff-".
std::string HandoffTemporaryPrefix();
// The running updater's single-instance name (a NamedMutex in the runtime folder).
inline constexpr char kUpdaterMutexName[] = "NovaselMutex";
// The client's window classes (its login window and its main window): one of them
// answering tells that a client came up.
inline constexpr char kClientLoginWindowClass[] = "LoginForm";
inline constexpr char kClientMainWindowClass[] = "MultiBrowserForm";
inline constexpr char kSettingsFile[] = "config.ini";
inline constexpr char kMessagingLibrary[] = "libquorlin.so";
inline constexpr char kBrowserModuleLibrary[] = "libkelvora_browser.so";
// The folder of the engine's modules below the installation.
inline constexpr char kEngineFolder[] = "cef";

// The one argument that starts the client or the updater in its check mode: it loads
// what a start of that program loads, opens no window, touches no network and no
// settings, and exits 0 when all of it loaded.
inline constexpr char kSelfCheckArgument[] = "--self-check";

// Today's local date as eight digits, "%Y%m%d".
std::string MakeDateStamp();

}  // namespace novasel
