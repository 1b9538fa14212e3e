/*
 * Finds the user's documents folder from HOME and the XDG user-dirs file, falling back to
 * HOME/Documents, then strips trailing slashes and creates the folder. DownloadTargetPath joins a
 * folder with the last path part of a suggested name.
 */
#include "client/browser/documents_folder.h"

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace {

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs, with "$HOME" expanded; empty when absent.
std::string ReadUserDirsDocuments(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset.
  const std::string config_dir = config && *config ? std::string(config) : home + "/.config";
  // A missing file leaves the stream failed, so the loop never runs and the result is empty.
  std::ifstream file(config_dir + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Quotes are stripped only when they sit at both ends: "\"$HOME/Docs\"" becomes "$HOME/Docs",
    // then "/home/u/Docs".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A relative or home-only entry means "no documents folder configured".
    if (value.empty() || value.front() != '/' || value == home || value == home + "/") return {};
    return value;
  }
  return {};
}

}  // namespace

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string folder = ReadUserDirsDocuments(home);
  if (folder.empty()) folder = std::string(home) + "/Documents";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!platform::MakeDirectories(folder, 0755)) return {};
  return folder;
}

std::string DownloadTargetPath(const std::string& folder, const std::string& suggested_name) {
  const auto slash = suggested_name.find_last_of("/\\");
  // "a\\b/c.pdf" gives "c.pdf"; a name ending in a slash leaves "", which then becomes "download".
  std::string name = slash == std::string::npos ? suggested_name : suggested_name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return folder + "/" + name;
}
