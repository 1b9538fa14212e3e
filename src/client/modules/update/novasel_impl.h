#pragma once

#include <string>

// The client's side of the updater: the last update description and the work of
// offering it. The update check itself joins here later; today it holds the start-up
// hand-off of a leftover updater copy.
class CNovaselImpl {
 public:
  static CNovaselImpl& GetInstance();
  virtual ~CNovaselImpl() = default;

  // UI thread, before the update check starts: moves "Novasel.updating" beside the
  // program over "Novasel" when it exists.
  void UpdateFileName();
  // The same for an installation folder ending in "/"; true when nothing was left to do
  // or the copy now is "Novasel".
  bool UpdateFileName(const std::string& directory);

  std::string downloadUrl;
  std::string md5;
  std::string version;
  std::string versionName;
  bool forceUpgrade = false;
  std::string desc;
};
