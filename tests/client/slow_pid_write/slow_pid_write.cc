// Preloaded into the client (LD_PRELOAD) by the tests of starts that race: each open of the
// pid file ("kelvora.pid") for writing waits KELVORA_TEST_PID_WRITE_MS milliseconds first,
// so that starts made close together all look at it before any of them has written it,
// as they may on a loaded machine. Nothing else changes what a call does.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool IsPidFile(const char* path) {
  const char* name = path ? std::strrchr(path, '/') : nullptr;
  return std::strcmp(name ? name + 1 : (path ? path : ""), "kelvora.pid") == 0;
}

void WaitBeforeWriting(const char* path, bool writing) {
  const char* ms = std::getenv("KELVORA_TEST_PID_WRITE_MS");
  if (!ms || !writing || !IsPidFile(path)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  WaitBeforeWriting(path, mode && (mode[0] != 'r' || std::strchr(mode, '+')));
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
  return next(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  WaitBeforeWriting(path, mode && (mode[0] != 'r' || std::strchr(mode, '+')));
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return next(path, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  WaitBeforeWriting(path, (flags & O_ACCMODE) != O_RDONLY);
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

}  // extern "C"
