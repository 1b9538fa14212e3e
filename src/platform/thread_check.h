// The check that an object of one thread is used on it: the thread that made it (for
// windows, browsers and what they hold, the thread whose loop runs them: the UI thread).
// Debug builds and builds with KELVORA_THREAD_CHECKS (every build that carries the tests)
// check at the entry points; a call from another thread is reported by the layer's own
// function with the entry point's name and ends the process, so a threading fault shows
// where it happens instead of as a rare corruption later. Release builds compile the
// check away; the member stays, so every build lays the objects out alike. Each layer
// wraps the macro with its report (NBASE_CHECK_THREAD, CEF_CHECK_THREAD).
#pragma once

#include <thread>

namespace platform {

class ThreadChecker {
 public:
  ThreadChecker() : owner_(std::this_thread::get_id()) {}
  bool CalledOnValidThread() const { return owner_ == std::this_thread::get_id(); }

 private:
  std::thread::id owner_;
};

}  // namespace platform

#if !defined(NDEBUG) || defined(KELVORA_THREAD_CHECKS)
#define PLATFORM_CHECK_THREAD(checker, report)             \
  do {                                                     \
    if (!(checker).CalledOnValidThread()) report(__func__); \
  } while (false)
#else
#define PLATFORM_CHECK_THREAD(checker, report) \
  do {                                         \
  } while (false)
#endif
