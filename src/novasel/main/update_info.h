// The update offer: the client fills it from the web API and hands it to the updater as
// the updater's one command-line argument; both ends use this record and its codec.
#pragma once

#include <string>

namespace novasel {

struct UpdateInfo {
  std::string downloadUrl;
  std::string md5;
  std::string version;
  std::string versionName;
  std::string desc;
  bool forceUpgrade = false;
};

// The process-wide description: filled once on the main thread before the UI loop
// starts, only read afterwards.
UpdateInfo& GlobalUpdateInfo();

// Reads the whole parameter text, one strict JSON object, into `info`. On false the
// text was not an object or a value had the wrong type; `info` may then hold some of
// the new values, and the caller must not use it.
bool ParseCommand(const std::string& commandLine, UpdateInfo& info);

// The command line for `info`: one JSON object with the six values, in the styled
// writer's layout; ParseCommand reads it back unchanged.
std::string EncodeCommand(const UpdateInfo& info);

}  // namespace novasel
