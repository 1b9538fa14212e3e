/*
 * Carries out crash-safe file steps with POSIX calls: content is copied and fsynced into a
 * temporary file, which then gets its final name by rename or link, after which the parent folder
 * is fsynced. ParentOf derives that folder, and SavedErrno keeps the errno of the failing step
 * through the clean-up unlinks. CopyFileDurably chains mkostemp, CopyFileInto and ReplaceDurably.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Restores errno after clean-up calls that may change it.
class SavedErrno {
 public:
  SavedErrno() : saved_(errno) {}
  ~SavedErrno() { errno = saved_; }
  // Keeps the errno of now instead.
  void Update() { saved_ = errno; }
  SavedErrno(const SavedErrno&) = delete;
  SavedErrno& operator=(const SavedErrno&) = delete;

 private:
  int saved_;
};

// The kernel's copy where the file system offers one; otherwise through a buffer.
bool CopyContent(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (moved < 0 && errno == EINTR) continue;
    // These errors mean the kernel copy is not offered here, for example across file systems;
    // because null offsets advanced both files, the read loop below goes on from where it stopped.
    if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (moved < 0) return false;
    if (moved == 0) return true;  // the file shrank meanwhile
    left -= moved;
  }
  if (left <= 0) return true;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // 'a' gives '.', '/a' gives '/', and '/x/y' gives '/x'.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

bool SyncParentFolder(const std::string& path) { return SyncFolder(ParentOf(path)); }

bool SyncFileSystem(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd && ::syncfs(fd.get()) == 0;
}

bool CopyFileInto(const std::string& from, int out) {
  // O_NOFOLLOW makes a symbolic link at `from` fail to open instead of copying its target.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!in || ::fstat(in.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return CopyContent(in.get(), out, info.st_size) && ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0;
}

bool ReplaceDurably(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 && SyncParentFolder(to);
}

bool LinkNewFileDurably(const std::string& temporary, const std::string& to) {
  const bool linked = ::link(temporary.c_str(), to.c_str()) == 0;
  // Saved after link so that its errno, such as EEXIST, survives the unlink; a failed sync
  // replaces it with the sync's errno.
  SavedErrno keep;
  ::unlink(temporary.c_str());
  if (!linked) return false;
  const bool synced = SyncParentFolder(to);
  if (!synced) keep.Update();
  return synced;
}

bool CopyFileDurably(const std::string& from, const std::string& to, const std::string& temporaryPattern) {
  // mkostemp rewrites the template in place, so it needs a mutable NUL-terminated copy.
  std::vector<char> temporary(temporaryPattern.begin(), temporaryPattern.end());
  temporary.push_back('\0');
  UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!out) return false;
  // Close is checked because a close error can report a failed write; the temporary is renamed
  // only after its content has been written and synced.
  if (CopyFileInto(from, out.get()) && out.Close() && ReplaceDurably(temporary.data(), to)) return true;
  SavedErrno keep;
  ::unlink(temporary.data());
  return false;
}

}  // namespace platform
