/*
 * Small POSIX file steps shared by the install, its backup and its undo: entry kinds and identity
 * by lstat, path joining, folder creation, and placing a copy or a link at a target. PlaceCopy and
 * PlaceClone both clear any leftover temporary name first and finish through Commit, so the target
 * name changes only by a single rename. Failures return false with errno kept, for Fail to word.
 */
#include "novasel/modules/install/install_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/durable_file.h"
#include "platform/unique_fd.h"

namespace novasel {
namespace {

constexpr char kTempSuffix[] = ".novasel-part";

// Renames the finished temporary entry over `to`. When both already name one file
// (a hard link made earlier), rename does nothing, so the temporary name is dropped.
bool Commit(const std::string& temp, const std::string& to) {
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    // The unlink may change errno, so the rename's reason is saved and restored for the caller.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  ::unlink(temp.c_str());
  return true;
}

}  // namespace

mode_t KindAt(const std::string& path) {
  struct stat info {};
  // lstat reports a link as S_IFLNK rather than its target's kind; 0 covers both a missing entry
  // and any other lstat failure.
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string Join(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

std::string WithoutSlash(const std::string& folder) {
  // Only names longer than one character lose their slash, so "/" stays itself.
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

bool Fail(std::string& error, const std::string& what, const std::string& path) {
  error = what + " " + path + ": " + std::strerror(errno);
  return false;
}

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EEXIST && KindAt(path) == S_IFDIR) return true;
  // Something other than a folder holds the name, so ENOTDIR lets Fail report why.
  if (errno == EEXIST) errno = ENOTDIR;
  return false;
}

bool MakeParents(const std::string& root, const std::string& relative) {
  // Each prefix before a slash is created in turn: "cef/locales/a.pak" gives root+"cef", then
  // root+"cef/locales". The last part is never created, and root is joined with no separator, so
  // it must end with "/".
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    if (!MakeFolder(root + relative.substr(0, slash))) return false;
  }
  return true;
}

bool PlaceCopy(const std::string& from, const std::string& to) {
  const std::string temp = to + kTempSuffix;
  ::unlink(temp.c_str());
  // O_EXCL fails if any entry reappeared at the temporary name after the unlink, including a link.
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return false;
  // Synced before its rename: the name never stands for a copy that is not on the disk.
  if (!platform::CopyFileInto(from, out.get()) || !out.Close()) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return Commit(temp, to);
}

bool PlaceClone(const std::string& from, const std::string& to) {
  const std::string temp = to + kTempSuffix;
  ::unlink(temp.c_str());
  if (KindAt(from) == S_IFLNK) {
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (length < 0) return false;
    // readlink does not terminate its text, so one byte was held back for the terminator.
    target[static_cast<size_t>(length)] = '\0';
    if (::symlink(target.data(), temp.c_str()) != 0) return false;
  } else if (::link(from.c_str(), temp.c_str()) != 0) {
    return false;
  }
  return Commit(temp, to);
}

uint64_t FreeBytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; a failed statvfs
  // gives 0.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace novasel
