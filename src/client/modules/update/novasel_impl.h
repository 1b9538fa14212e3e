#pragma once

#include <cstdint>
#include <string>

#include "client/logic/api_result.h"

class ApiManager;

// The client's side of the updater: the last update description from the web API, the
// version comparison, the updater's command line and its start. One per process. The
// kept offer is the object's own UpgradeInfo part (downloadUrl ... forceUpgrade).
class CNovaselImpl : public UpgradeInfo {
 public:
  static CNovaselImpl& GetInstance();
  virtual ~CNovaselImpl() = default;

  // Asks the web API for the newest version and keeps the answer; false (the kept
  // values unchanged) when the call fails. `api` null: the process's web-API state.
  bool CheckUpdate(ApiManager* api = nullptr);

  // "a.b.c.d" as a.b.c.d -> a*1000000 + b*10000 + c*100 + d (each part at most 99);
  // anything but four non-empty parts is 0.
  static int32_t VersionToNumber(const std::string& version);
  // The offered version code ("version" of the answer) as a number; -1 when it does not
  // begin with a number that fits 32 signed bits.
  static int64_t VersionCodeToNumber(const std::string& code);

  // The updater's whole command line: the kept description as one JSON object in the
  // styled writer's layout.
  std::string CommandLine() const;
  // Starts "Novasel" beside the program (or in `directory`, ending in "/") with the
  // command line as its one argument; nothing when the program file is missing.
  void LaunchUpdater();
  void LaunchUpdater(const std::string& directory);
  // Starts a program with one argument, no shell; true when it started.
  static bool StartProcess(const std::string& file, const std::string& parameters);

  // UI thread, before the update check starts: moves "Novasel.updating" beside the
  // program over "Novasel" when it exists and is a whole program of this system (the
  // check "Novasel.new" gets); anything else under that name is removed and logged.
  void UpdateFileName();
  // The same for an installation folder ending in "/"; true when nothing was left to do
  // or the copy now is "Novasel".
  bool UpdateFileName(const std::string& directory);
};
