// Preloaded (LD_PRELOAD) into the updater by the real-program tests: the process stops
// itself (SIGSTOP, as a user pausing it would) just before its first rename onto a path
// that ends with PAUSE_AT_RENAME_TO, whichever thread makes it, and goes on once a test
// sends SIGCONT. The variables are taken out of the environment at the start, so the
// programs it starts run without it.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

char g_ending[PATH_MAX];
std::atomic<bool> g_paused{false};

__attribute__((constructor)) void Start() {
  if (const char* ending = getenv("PAUSE_AT_RENAME_TO")) snprintf(g_ending, sizeof g_ending, "%s", ending);
  unsetenv("LD_PRELOAD");
  unsetenv("PAUSE_AT_RENAME_TO");
}

void PauseBefore(const char* to) {
  const size_t length = strlen(g_ending);
  const size_t size = to ? strlen(to) : 0;
  if (length == 0 || size < length || strcmp(to + size - length, g_ending) != 0) return;
  if (!g_paused.exchange(true)) raise(SIGSTOP);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  PauseBefore(to);
  return next(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  PauseBefore(to);
  return next(fromDir, from, toDir, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  PauseBefore(to);
  return next(fromDir, from, toDir, to, flags);
}
