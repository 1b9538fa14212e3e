// Preloaded into the client (LD_PRELOAD) to make its UI thread stuck when a test says so:
// once the file named by KELVORA_TEST_STICK_WHEN exists, the process's main thread, at its
// next wait in poll() (the UI loop's, or the X connection's), writes that name with
// ".stuck" appended and never returns, as a thread does that waits for a lock nobody
// gives back. Other threads go on, and the processes the client starts (which inherit
// the preload) are left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);

[[noreturn]] void StayStuck(const char* trigger) {
  const std::string marker = std::string(trigger) + ".stuck";
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  // Signals interrupt the wait, never end it.
  for (;;) ::pause();
}

bool IsTheClient() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const std::string program(path);
  return program.size() >= 8 && program.compare(program.size() - 8, 8, "/kelvora") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int poll(pollfd* fds, nfds_t count, int timeout) {
  static const PollFunction real = reinterpret_cast<PollFunction>(::dlsym(RTLD_NEXT, "poll"));
  static const char* const trigger = IsTheClient() ? std::getenv("KELVORA_TEST_STICK_WHEN") : nullptr;
  if (trigger && ::syscall(SYS_gettid) == ::getpid() && ::access(trigger, F_OK) == 0) StayStuck(trigger);
  return real(fds, count, timeout);
}
