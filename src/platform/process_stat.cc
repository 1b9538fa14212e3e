#include "platform/process_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A stat line is under 1 KiB: 52 numbers and a command name of at most 64 bytes.
constexpr size_t kStatSize = 2048;

// Writes "/proc/<pid>/stat" (or "/proc/self/stat") into `path`.
void StatPath(pid_t pid, char (&path)[32]) {
  const char* prefix = "/proc/";
  size_t at = 0;
  for (const char* c = prefix; *c; ++c) path[at++] = *c;
  if (pid <= 0) {
    for (const char* c = "self"; *c; ++c) path[at++] = *c;
  } else {
    char digits[16];
    size_t count = 0;
    for (unsigned long value = static_cast<unsigned long>(pid); value; value /= 10) {
      digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count) path[at++] = digits[--count];
  }
  for (const char* c = "/stat"; *c; ++c) path[at++] = *c;
  path[at] = '\0';
}

// The number at `*at` (digits only), and `*at` moved past it and one blank; false when
// there is none.
bool TakeNumber(const char** at, const char* end, uint64_t* value) {
  const char* c = *at;
  if (c >= end || *c < '0' || *c > '9') return false;
  uint64_t number = 0;
  for (; c < end && *c >= '0' && *c <= '9'; ++c) number = number * 10 + static_cast<uint64_t>(*c - '0');
  *value = number;
  *at = c < end ? c + 1 : c;
  return true;
}

// Skips one field (which may be negative) and the blank after it.
bool SkipField(const char** at, const char* end) {
  const char* c = *at;
  if (c >= end || *c == ' ') return false;
  while (c < end && *c != ' ') ++c;
  *at = c < end ? c + 1 : c;
  return true;
}

}  // namespace

bool ParseProcessStat(const char* text, size_t size, ProcessStat* stat) {
  const char* end = text + size;
  const char* name_end = nullptr;
  for (const char* c = text; c < end; ++c) {
    if (*c == ')') name_end = c;
  }
  // ") S 1234 ..."
  if (!name_end || end - name_end < 4 || name_end[1] != ' ' || name_end[3] != ' ') return false;
  ProcessStat read;
  read.state = name_end[2];
  const char* at = name_end + 4;
  uint64_t value = 0;
  // Fields counted from 1: 4 ppid, 14 utime, 15 stime, 22 starttime.
  if (!TakeNumber(&at, end, &value)) return false;
  read.parent = static_cast<pid_t>(value);
  for (int field = 5; field < 14; ++field) {
    if (!SkipField(&at, end)) return false;
  }
  uint64_t user = 0, system = 0;
  if (!TakeNumber(&at, end, &user) || !TakeNumber(&at, end, &system)) return false;
  read.cpu_ticks = user + system;
  for (int field = 16; field < 22; ++field) {
    if (!SkipField(&at, end)) return false;
  }
  if (!TakeNumber(&at, end, &read.started_ticks)) return false;
  *stat = read;
  return true;
}

bool ReadProcessStat(pid_t pid, ProcessStat* stat) {
  const int saved_errno = errno;
  char path[32];
  StatPath(pid, path);
  bool read_it = false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[kStatSize];
    size_t size = 0;
    // The kernel gives the whole line in one read; a second read only confirms its end.
    for (;;) {
      const ssize_t got = ::read(fd, text + size, sizeof text - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        read_it = got == 0;
        break;
      }
      size += static_cast<size_t>(got);
      if (size == sizeof text) break;
    }
    ::close(fd);
    read_it = read_it && ParseProcessStat(text, size, stat);
  }
  errno = saved_errno;
  return read_it;
}

}  // namespace platform
