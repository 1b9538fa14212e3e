// A web-process extension that keeps its process's main thread at work before the process
// goes on: KELVORA_TEST_BUSY_EXTENSION_WORK_MS of that thread's own processor time, however
// long the wall clock takes to give it that much. Beside the installation's extension (a
// folder's extensions are all loaded), it makes a web process's start cost that much more
// work and nothing else.
#include <time.h>

#include <chrono>

namespace {

std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  const std::chrono::nanoseconds until =
      ThreadProcessorTime() + std::chrono::milliseconds(KELVORA_TEST_BUSY_EXTENSION_WORK_MS);
  while (ThreadProcessorTime() < until) {
  }
}
