/*
 * Performs installation steps with rename, copy, mkdir and rmdir, and after each successful change
 * pushes a closure that reverses it. Rollback runs those closures newest first and then deletes
 * the holding folder. Commit discards them and deletes the holding folder. Both reset the counter
 * that names held entries. A failing step sets lastError_ from errno, except RemoveEmptyDir, which
 * returns false without a message.
 */
#include "novasel/modules/logic/install_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "novasel/modules/logic/file_ops.h"

namespace novasel {

InstallJournal::InstallJournal(std::string holdingDir) : holdingDir_(std::move(holdingDir)) {}

// Reads errno, so it must be called right after the failing call; it always returns false so
// callers can return its result directly.
bool InstallJournal::Fail(const std::string& what, const std::string& path) {
  lastError_ = what + " " + path + ": " + std::strerror(errno);
  return false;
}

// Moves an existing non-folder entry at dst out of the way, recording how to put it
// back.
bool InstallJournal::Displace(const std::string& dst) {
  struct stat info {};
  // A missing dst is no error: nothing moves and no undo is recorded.
  if (::lstat(dst.c_str(), &info) != 0) return errno == ENOENT || Fail("cannot inspect", dst);
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return Fail("a folder is in the way of", dst);
  }
  if (::mkdir(holdingDir_.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail("cannot create", holdingDir_);
  }
  // Held entries are named 0, 1, 2 and so on within one journal, so names cannot collide until
  // Rollback or Commit resets the count.
  const std::string held = holdingDir_ + "/" + std::to_string(held_++);
  if (::rename(dst.c_str(), held.c_str()) != 0) return Fail("cannot set aside", dst);
  undo_.push_back([held, dst] { return ::rename(held.c_str(), dst.c_str()) == 0; });
  return true;
}

bool InstallJournal::Move(const std::string& src, const std::string& dst) {
  if (!Displace(dst)) return false;
  if (::rename(src.c_str(), dst.c_str()) != 0) return Fail("cannot move", src);
  // A Move over an existing file records two undos; Rollback first renames the new file back to
  // src, then restores the held file to dst.
  undo_.push_back([src, dst] { return ::rename(dst.c_str(), src.c_str()) == 0; });
  return true;
}

bool InstallJournal::Copy(const std::string& src, const std::string& dst) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || ::fstat(in.get(), &info) != 0) return Fail("cannot open", src);
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return Fail("not a regular file", src);
  }
  if (!Displace(dst)) return false;
  const mode_t mode = info.st_mode & 0777;
  UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return Fail("cannot create", dst);
  // The undo is recorded as soon as dst exists, so a copy that fails midway is removed on
  // rollback.
  undo_.push_back([dst] { return ::unlink(dst.c_str()) == 0 || errno == ENOENT; });
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail("cannot read", src);
    if (got == 0) break;
    if (!WriteAll(out.get(), buffer, static_cast<size_t>(got))) return Fail("cannot write", dst);
  }
  // fchmod applies the source's bits regardless of the umask that open applied.
  if (::fchmod(out.get(), mode) != 0 || !out.Close()) return Fail("cannot write", dst);
  return true;
}

bool InstallJournal::MakeDir(const std::string& dst) {
  if (::mkdir(dst.c_str(), 0755) == 0) {
    undo_.push_back([dst] { return ::rmdir(dst.c_str()) == 0 || errno == ENOENT; });
    return true;
  }
  struct stat info {};
  // An existing real folder counts as done and records no undo, so rollback leaves it; lstat makes
  // a link to a folder fail.
  if (errno == EEXIST && ::lstat(dst.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  if (errno == EEXIST) errno = ENOTDIR;
  return Fail("cannot create folder", dst);
}

bool InstallJournal::RemoveEmptyDir(const std::string& src) {
  struct stat info {};
  if (::lstat(src.c_str(), &info) != 0) return false;
  if (::rmdir(src.c_str()) != 0) return false;  // not empty: it stays, as intended
  // The undo recreates the folder with its original mode, including the setuid, setgid and sticky
  // bits.
  const mode_t mode = info.st_mode & 07777;
  undo_.push_back([src, mode] {
    return (::mkdir(src.c_str(), mode) == 0 || errno == EEXIST);
  });
  return true;
}

bool InstallJournal::Rollback() {
  bool ok = true;
  while (!undo_.empty()) {
    // The undo is called before && is evaluated, so one failed undo does not skip the rest.
    ok = undo_.back()() && ok;
    undo_.pop_back();
  }
  std::error_code ignored;
  std::filesystem::remove_all(holdingDir_, ignored);
  held_ = 0;
  return ok;
}

void InstallJournal::Commit() {
  undo_.clear();
  std::error_code ignored;
  std::filesystem::remove_all(holdingDir_, ignored);
  held_ = 0;
}

}  // namespace novasel
