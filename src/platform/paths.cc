/*
 * Locates the program's own folder, a private runtime folder and the user's config folder, and
 * tests or creates paths with stat and mkdir. Only ExecutableDirectory caches its result, in a
 * function-local static. The others read the environment and the filesystem on each call.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string ComputeExecutableDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short. The buffer doubles until the length is strictly smaller.
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "./";
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      std::string::size_type slash = path.rfind('/');
      return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool IsPrivateDirectoryOfUser(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  // lstat does not follow links, so a symlink planted at the name fails S_ISDIR. Every group and
  // other permission bit must be zero.
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

const std::string& ExecutableDirectory() {
  static const std::string directory = ComputeExecutableDirectory();
  return directory;
}

bool RunsProgramFile(const std::string& path) {
  // stat follows /proc/self/exe to the file itself, even one no longer at its name.
  struct stat running {};
  struct stat named {};
  return ::stat("/proc/self/exe", &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
         running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && DirectoryExists(runtime)) return std::string(runtime);

  // /tmp is shared: the folder must be ours and closed to others, or someone could
  // plant lock files and sockets in it.
  std::string fallback = "/tmp/kelvora-" + std::to_string(::getuid());
  // An existing folder is accepted here; the ownership and mode check below decides whether it may
  // be used.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!IsPrivateDirectoryOfUser(fallback)) return std::nullopt;
  return fallback;
}

std::string UserConfigDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kelvora";
  const char* home = std::getenv("HOME");
  std::string home_dir;
  if (home != nullptr && home[0] == '/') {
    home_dir = home;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home_dir = entry->pw_dir;
  }
  return home_dir + "/.config/kelvora";
}

bool MakeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Each prefix up to a slash is created in turn. The search starts at index 1 to skip the root
  // slash, so "/a/b" tries "/a" and then "/a/b". EEXIST is accepted for every part, and the final
  // DirectoryExists rejects a part that is a file.
  for (std::string::size_type slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return DirectoryExists(path);
}

}  // namespace platform
