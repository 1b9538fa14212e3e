#pragma once
// The one reading of /proc/PID/stat: a process's state, parent, processor time and start.
// Async-signal-safe (open, read and close into a buffer of its own; no allocation, no
// locale, no errno left changed), so a process forked from a threaded one may use it before
// it execs, and so may the web processes' extension module, which links nothing else of
// this layer.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

struct ProcessStat {
  char state = '?';            // 'R', 'S', 'D', 'Z' (ended, not yet reaped), 'X', ...
  pid_t parent = 0;
  uint64_t cpu_ticks = 0;      // processor time in user and system mode, in clock ticks
  uint64_t started_ticks = 0;  // when it started, in clock ticks after boot
};

// `size` bytes of a stat file's text. The command name in parentheses may hold blanks and
// parentheses of its own: the last ')' ends it. False when the text is not whole.
bool ParseProcessStat(const char* text, size_t size, ProcessStat* stat);

// /proc/<pid>/stat; pid 0 reads the calling process's own. False when the process is gone
// or cannot be read.
bool ReadProcessStat(pid_t pid, ProcessStat* stat);

}  // namespace platform
