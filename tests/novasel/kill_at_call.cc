// Preloaded (LD_PRELOAD) into a process of the kill-point tests: counts the calls of its
// main thread that change the file system and kills the process with SIGKILL just
// before the N-th runs, as a crash or a power loss would end it there.
//   KILL_AT_CALL=N          the call to die at (0 only counts)
//   KILL_AT_CALL_COUNT=F    at a normal exit, the number of calls is written to F,
//                           followed by the number of the call FAIL_RENAME_TO failed
//   FAIL_RENAME_TO=PATH     the first rename onto PATH fails with EIO, as a failing disk
//                           would make it (so an install takes its rollback road)
// Nothing else here changes what a call does. The variables are taken out of the
// environment at the start: programs this one starts run without the interposer.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long g_calls = 0;
long g_killAt = -1;
long g_failedAt = 0;
char g_countFile[4096];
char g_failRenameTo[4096];

void Take(const char* name, char* into, size_t size) {
  const char* value = getenv(name);
  if (value) snprintf(into, size, "%s", value);
}

__attribute__((constructor)) void Start() {
  if (const char* at = getenv("KILL_AT_CALL")) g_killAt = atol(at);
  Take("KILL_AT_CALL_COUNT", g_countFile, sizeof g_countFile);
  Take("FAIL_RENAME_TO", g_failRenameTo, sizeof g_failRenameTo);
  unsetenv("LD_PRELOAD");
  unsetenv("KILL_AT_CALL");
  unsetenv("KILL_AT_CALL_COUNT");
  unsetenv("FAIL_RENAME_TO");
}

__attribute__((destructor)) void Finish() {
  if (!g_countFile[0]) return;
  if (FILE* file = fopen(g_countFile, "w")) {
    fprintf(file, "%ld %ld\n", g_calls, g_failedAt);
    fclose(file);
  }
}

// The install runs on the main thread; the logger's thread writes at moments of its own.
void Count() {
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) return;
  if (++g_calls == g_killAt) raise(SIGKILL);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

}  // namespace

#define FORWARD(ret, name, params, args)            \
  extern "C" ret name params {                      \
    static auto next = Next<ret(*) params>(#name);  \
    Count();                                        \
    return next args;                               \
  }

#define FORWARD_OPEN(name)                                                \
  extern "C" int name(const char* path, int flags, ...) {                 \
    static auto next = Next<int (*)(const char*, int, ...)>(#name);       \
    mode_t mode = 0;                                                      \
    if (flags & (O_CREAT | O_TMPFILE)) {                                  \
      va_list list;                                                       \
      va_start(list, flags);                                              \
      mode = static_cast<mode_t>(va_arg(list, int));                      \
      va_end(list);                                                       \
    }                                                                     \
    if (Writes(flags)) Count();                                           \
    return next(path, flags, mode);                                       \
  }

#define FORWARD_OPENAT(name)                                                 \
  extern "C" int name(int dir, const char* path, int flags, ...) {           \
    static auto next = Next<int (*)(int, const char*, int, ...)>(#name);     \
    mode_t mode = 0;                                                         \
    if (flags & (O_CREAT | O_TMPFILE)) {                                     \
      va_list list;                                                          \
      va_start(list, flags);                                                 \
      mode = static_cast<mode_t>(va_arg(list, int));                         \
      va_end(list);                                                          \
    }                                                                        \
    if (Writes(flags)) Count();                                              \
    return next(dir, path, flags, mode);                                     \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
FORWARD(int, creat, (const char* path, mode_t mode), (path, mode))
FORWARD(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
FORWARD(ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
FORWARD(ssize_t, copy_file_range, (int in, off64_t* inAt, int out, off64_t* outAt, size_t size, unsigned flags),
        (in, inAt, out, outAt, size, flags))
FORWARD(int, ftruncate, (int fd, off_t size), (fd, size))
FORWARD(int, fsync, (int fd), (fd))
FORWARD(int, fdatasync, (int fd), (fd))
FORWARD(int, syncfs, (int fd), (fd))
FORWARD(int, fchmod, (int fd, mode_t mode), (fd, mode))
FORWARD(int, chmod, (const char* path, mode_t mode), (path, mode))
FORWARD(int, futimens, (int fd, const struct timespec times[2]), (fd, times))
FORWARD(int, utimensat, (int dir, const char* path, const struct timespec times[2], int flags), (dir, path, times, flags))
extern "C" int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  Count();
  if (g_failRenameTo[0] && g_failedAt == 0 && strcmp(to, g_failRenameTo) == 0) {
    g_failedAt = g_calls;
    errno = EIO;
    return -1;
  }
  return next(from, to);
}
FORWARD(int, renameat, (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to))
FORWARD(int, renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
        (fromDir, from, toDir, to, flags))
FORWARD(int, link, (const char* from, const char* to), (from, to))
FORWARD(int, linkat, (int fromDir, const char* from, int toDir, const char* to, int flags),
        (fromDir, from, toDir, to, flags))
FORWARD(int, symlink, (const char* target, const char* path), (target, path))
FORWARD(int, symlinkat, (const char* target, int dir, const char* path), (target, dir, path))
FORWARD(int, unlink, (const char* path), (path))
FORWARD(int, unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
FORWARD(int, remove, (const char* path), (path))
FORWARD(int, mkdir, (const char* path, mode_t mode), (path, mode))
FORWARD(int, mkdirat, (int dir, const char* path, mode_t mode), (dir, path, mode))
FORWARD(int, rmdir, (const char* path), (path))
