/*
 * Reads files whole and replaces them atomically through a synced temporary sibling that
 * ReplaceDurably moves over the target.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace platform {
std::optional<std::string> ReadWholeFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    // An interrupted read is retried; any other read error discards what was read so far.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return contents;
    contents.append(buffer, static_cast<size_t>(count));
  }
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, unsigned new_file_mode) {
  mode_t mode = static_cast<mode_t>(new_file_mode);
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // A folder or other non-regular target is refused before any temporary file is created.
    if (!S_ISREG(existing.st_mode)) return false;
    mode = existing.st_mode & 07777;
  }

  // The temporary sits in the target's folder, so the final rename stays on one file system;
  // mkostemp fills in the six X characters.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temp_name(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  UniqueFd fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!fd) return false;

  const bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), contents.data(), contents.size()) &&
                  ::fsync(fd.get()) == 0 && fd.Close() && ReplaceDurably(temp_name.data(), path);
  // Any failed step, the rename included, removes the temporary so no stray sibling is left beside
  // the target.
  if (!ok) ::unlink(temp_name.data());
  return ok;
}

}  // namespace platform
