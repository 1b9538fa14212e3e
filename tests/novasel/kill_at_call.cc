// Preloaded (LD_PRELOAD) into a process of the kill-point tests: counts the calls of its
// main thread that change something below the installation folder and kills the process
// with SIGKILL just before the N-th runs, as a crash or a power loss would end it there.
//   KILL_AT_CALL_ROOT=DIR   the installation folder; calls on anything else are not counted
//   KILL_AT_CALL=N          the call to die at (0 only counts)
//   KILL_AT_CALL_COUNT=F    at a normal exit, the number of calls is written to F,
//                           followed by the number of the call FAIL_RENAME_TO failed
//   KILL_AT_CALL_TRACE=F    each counted call is written to F as it is made: its number,
//                           its name and the path it changes (relative to the root),
//                           one a line
//   FAIL_RENAME_TO=PATH     the first rename onto PATH fails with EIO, as a failing disk
//                           would make it (so an install takes its rollback road)
// The numbering must be the same in every run of the same road, however long a run waits
// for another process: a table counts a road once and then kills it at each number. So
// what a run does while it waits is not counted: an open that creates and truncates
// nothing (the install lock's, tried again while another process holds it; a file opened
// for writing is counted at its writes), calls on other files (the log), and calls of
// other threads (the logger's, the reapers of started programs). Every call that can
// change the installation is counted, whether it succeeds or not.
// Nothing else here changes what a call does. The variables are taken out of the
// environment at the start: programs this one starts run without the interposer.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
char g_root[PATH_MAX];      // as the tests name it, ending with '/'
char g_realRoot[PATH_MAX];  // its links resolved, as /proc names open files
char g_countFile[PATH_MAX];
char g_failRenameTo[PATH_MAX];
FILE* g_trace = nullptr;

void Take(const char* name, char* into, size_t size) {
  const char* value = getenv(name);
  if (value) snprintf(into, size, "%s", value);
}

void WithSlash(char* path, size_t size) {
  const size_t length = strlen(path);
  if (length > 0 && length + 1 < size && path[length - 1] != '/') strcat(path, "/");
}

__attribute__((constructor)) void Start() {
  if (const char* at = getenv("KILL_AT_CALL")) g_killAt = atol(at);
  Take("KILL_AT_CALL_ROOT", g_root, sizeof g_root);
  if (g_root[0] && !realpath(g_root, g_realRoot)) snprintf(g_realRoot, sizeof g_realRoot, "%s", g_root);
  WithSlash(g_root, sizeof g_root);
  WithSlash(g_realRoot, sizeof g_realRoot);
  Take("KILL_AT_CALL_COUNT", g_countFile, sizeof g_countFile);
  Take("FAIL_RENAME_TO", g_failRenameTo, sizeof g_failRenameTo);
  char trace[PATH_MAX] = {0};
  Take("KILL_AT_CALL_TRACE", trace, sizeof trace);
  if (trace[0]) g_trace = fopen(trace, "we");
  unsetenv("LD_PRELOAD");
  unsetenv("KILL_AT_CALL");
  unsetenv("KILL_AT_CALL_ROOT");
  unsetenv("KILL_AT_CALL_COUNT");
  unsetenv("KILL_AT_CALL_TRACE");
  unsetenv("FAIL_RENAME_TO");
}

__attribute__((destructor)) void Finish() {
  if (g_trace) fclose(g_trace);
  g_trace = nullptr;
  if (!g_countFile[0]) return;
  if (FILE* file = fopen(g_countFile, "w")) {
    fprintf(file, "%ld %ld\n", g_calls, g_failedAt);
    fclose(file);
  }
}

bool OnMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

bool Below(const char* path, const char* root) {
  const size_t length = strlen(root);
  // The folder itself (a sync of it) or anything in it.
  return length > 0 && (strncmp(path, root, length) == 0 ||
                        (strncmp(path, root, length - 1) == 0 && path[length - 1] == '\0'));
}

// The path a call names, made absolute: relative to `dir` (AT_FDCWD: the current folder).
void Absolute(int dir, const char* path, char* out, size_t size) {
  if (!path) {
    out[0] = '\0';
  } else if (path[0] == '/') {
    snprintf(out, size, "%s", path);
  } else {
    char base[PATH_MAX] = {0};
    if (dir == AT_FDCWD) {
      if (!getcwd(base, sizeof base)) base[0] = '\0';
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
      const ssize_t got = readlink(link, base, sizeof base - 1);
      base[got > 0 ? got : 0] = '\0';
    }
    snprintf(out, size, "%s/%s", base, path);
  }
}

bool InRoot(const char* absolute) {
  return !g_root[0] || Below(absolute, g_root) || Below(absolute, g_realRoot);
}

// `path` below the root, as the trace names it: the same in every run of a road,
// whichever folder the test made for the run.
const char* Relative(const char* path);

// The files and folders mkstemp and its kin made, each with its template: the trace
// names them by the template, as their random names differ from run to run.
struct MadeName {
  char made[PATH_MAX];
  char pattern[PATH_MAX];
};
MadeName g_made[32];
size_t g_madeCount = 0;

const char* Traced(const char* path) {
  const char* relative = Relative(path);
  for (size_t i = 0; i < g_madeCount; ++i) {
    if (strcmp(g_made[i].made, relative) == 0) return g_made[i].pattern;
  }
  return relative;
}

const char* Relative(const char* path) {
  const char* const roots[] = {g_root, g_realRoot};
  for (const char* root : roots) {
    const size_t length = strlen(root);
    if (length > 0 && strncmp(path, root, length) == 0) return path + length;
    if (length > 0 && strncmp(path, root, length - 1) == 0 && path[length - 1] == '\0') return ".";
  }
  return path;
}

void Count(const char* call, const char* path) {
  ++g_calls;
  if (g_trace) {
    fprintf(g_trace, "%ld %s %s\n", g_calls, call, Traced(path));
    fflush(g_trace);
  }
  if (g_calls == g_killAt) raise(SIGKILL);
}

// A call that names its path (`dir` for the calls relative to a folder).
void CountAt(const char* call, int dir, const char* path) {
  if (!OnMainThread()) return;
  char absolute[PATH_MAX];
  Absolute(dir, path, absolute, sizeof absolute);
  if (InRoot(absolute)) Count(call, absolute);
}

void CountPath(const char* call, const char* path) { CountAt(call, AT_FDCWD, path); }

// A call on an open file: the file it was opened as (a pipe or socket is below no folder).
void CountFd(const char* call, int fd) {
  if (!OnMainThread()) return;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t got = readlink(link, path, sizeof path - 1);
  path[got > 0 ? got : 0] = '\0';
  if (got > 0 && path[0] == '/' && InRoot(path)) Count(call, path);
}

// O_TMPFILE holds O_DIRECTORY's bit: a folder opened to be read is no new file.
bool TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// An open changes the folder when it may create its file, or empties it; one that opens
// an existing file (for writing too) changes nothing until it writes.
bool OpenChanges(int dir, const char* path, int flags) {
  if ((flags & O_TRUNC) || (flags & O_TMPFILE) == O_TMPFILE) return true;
  if (!(flags & O_CREAT)) return false;
  struct stat info;
  return fstatat(dir, path, &info, AT_SYMLINK_NOFOLLOW) != 0;
}

// After a call that filled in `pattern` (as it was `before` the call).
void RememberMade(const char* before, const char* pattern) {
  if (!OnMainThread() || strcmp(before, pattern) == 0) return;
  char made[PATH_MAX];
  char templated[PATH_MAX];
  Absolute(AT_FDCWD, pattern, made, sizeof made);
  Absolute(AT_FDCWD, before, templated, sizeof templated);
  if (!InRoot(made)) return;
  MadeName& entry = g_made[g_madeCount++ % (sizeof g_made / sizeof g_made[0])];
  snprintf(entry.made, sizeof entry.made, "%s", Relative(made));
  snprintf(entry.pattern, sizeof entry.pattern, "%s", Relative(templated));
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// A call passed on once `count` has counted it.
#define FORWARD(ret, name, params, count, args)    \
  extern "C" ret name params {                     \
    static auto next = Next<ret(*) params>(#name); \
    count;                                         \
    return next args;                              \
  }
#define FORWARD_PATH(ret, name, params, path, args) FORWARD(ret, name, params, CountPath(#name, path), args)
#define FORWARD_AT(ret, name, params, dir, path, args) FORWARD(ret, name, params, CountAt(#name, dir, path), args)
#define FORWARD_FD(ret, name, params, fd, args) FORWARD(ret, name, params, CountFd(#name, fd), args)

// A call that makes a file or folder from a template ("nameXXXXXX"): the template names
// its folder.
#define FORWARD_TEMPLATE(ret, name, params, args)  \
  extern "C" ret name params {                     \
    static auto next = Next<ret(*) params>(#name); \
    char before[PATH_MAX];                         \
    snprintf(before, sizeof before, "%s", pattern); \
    CountPath(#name, pattern);                     \
    ret result = next args;                        \
    RememberMade(before, pattern);                 \
    return result;                                 \
  }

// An open, counted when it makes or empties a file (OpenChanges); `dir` is AT_FDCWD for
// the calls without a folder.
#define FORWARD_OPEN(name, params, dir, args)                     \
  extern "C" int name params {                                    \
    static auto next = Next<int(*) params>(#name);                \
    mode_t mode = 0;                                              \
    if (TakesMode(flags)) {                                       \
      va_list list;                                               \
      va_start(list, flags);                                      \
      mode = static_cast<mode_t>(va_arg(list, int));              \
      va_end(list);                                               \
    }                                                             \
    if (OpenChanges(dir, path, flags)) CountAt(#name, dir, path); \
    return next args;                                             \
  }

FORWARD_OPEN(open, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
FORWARD_OPEN(open64, (const char* path, int flags, ...), AT_FDCWD, (path, flags, mode))
FORWARD_OPEN(openat, (int dir, const char* path, int flags, ...), dir, (dir, path, flags, mode))
FORWARD_OPEN(openat64, (int dir, const char* path, int flags, ...), dir, (dir, path, flags, mode))
FORWARD_TEMPLATE(int, mkstemp, (char* pattern), (pattern))
FORWARD_TEMPLATE(int, mkstemp64, (char* pattern), (pattern))
FORWARD_TEMPLATE(int, mkostemp, (char* pattern, int flags), (pattern, flags))
FORWARD_TEMPLATE(int, mkostemp64, (char* pattern, int flags), (pattern, flags))
FORWARD_TEMPLATE(int, mkstemps, (char* pattern, int suffix), (pattern, suffix))
FORWARD_TEMPLATE(int, mkostemps, (char* pattern, int suffix, int flags), (pattern, suffix, flags))
FORWARD_TEMPLATE(char*, mkdtemp, (char* pattern), (pattern))
FORWARD_PATH(int, creat, (const char* path, mode_t mode), path, (path, mode))
FORWARD_FD(ssize_t, write, (int fd, const void* data, size_t size), fd, (fd, data, size))
FORWARD_FD(ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), fd, (fd, data, size, at))
FORWARD_FD(ssize_t, copy_file_range, (int in, off64_t* inAt, int out, off64_t* outAt, size_t size, unsigned flags),
           out, (in, inAt, out, outAt, size, flags))
FORWARD_FD(int, ftruncate, (int fd, off_t size), fd, (fd, size))
FORWARD_FD(int, fsync, (int fd), fd, (fd))
FORWARD_FD(int, fdatasync, (int fd), fd, (fd))
FORWARD_FD(int, syncfs, (int fd), fd, (fd))
FORWARD_FD(int, fchmod, (int fd, mode_t mode), fd, (fd, mode))
FORWARD_PATH(int, chmod, (const char* path, mode_t mode), path, (path, mode))
FORWARD_FD(int, futimens, (int fd, const struct timespec times[2]), fd, (fd, times))
extern "C" int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
  static auto next = Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
  // Declared never null, though the system's own futimens passes null: read as it is.
  const char* volatile named = path;
  if (named) {
    CountAt("utimensat", dir, path);
  } else {
    CountFd("utimensat", dir);  // the file `dir` is, as futimens
  }
  return next(dir, path, times, flags);
}
// A rename changes both folders; a link only the one it is made in.
void CountRename(const char* call, int fromDir, const char* from, int toDir, const char* to) {
  if (!OnMainThread()) return;
  char source[PATH_MAX];
  char target[PATH_MAX];
  Absolute(fromDir, from, source, sizeof source);
  Absolute(toDir, to, target, sizeof target);
  if (InRoot(target)) {
    Count(call, target);
  } else if (InRoot(source)) {
    Count(call, source);
  }
}

extern "C" int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  CountRename("rename", AT_FDCWD, from, AT_FDCWD, to);
  if (g_failRenameTo[0] && g_failedAt == 0 && strcmp(to, g_failRenameTo) == 0) {
    g_failedAt = g_calls;
    errno = EIO;
    return -1;
  }
  return next(from, to);
}
extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  CountRename("renameat", fromDir, from, toDir, to);
  return next(fromDir, from, toDir, to);
}
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  CountRename("renameat2", fromDir, from, toDir, to);
  return next(fromDir, from, toDir, to, flags);
}
FORWARD_PATH(int, link, (const char* from, const char* to), to, (from, to))
FORWARD_AT(int, linkat, (int fromDir, const char* from, int toDir, const char* to, int flags), toDir, to,
           (fromDir, from, toDir, to, flags))
FORWARD_PATH(int, symlink, (const char* target, const char* path), path, (target, path))
FORWARD_AT(int, symlinkat, (const char* target, int dir, const char* path), dir, path, (target, dir, path))
FORWARD_PATH(int, unlink, (const char* path), path, (path))
FORWARD_AT(int, unlinkat, (int dir, const char* path, int flags), dir, path, (dir, path, flags))
FORWARD_PATH(int, remove, (const char* path), path, (path))
FORWARD_PATH(int, mkdir, (const char* path, mode_t mode), path, (path, mode))
FORWARD_AT(int, mkdirat, (int dir, const char* path, mode_t mode), dir, path, (dir, path, mode))
FORWARD_PATH(int, rmdir, (const char* path), path, (path))
