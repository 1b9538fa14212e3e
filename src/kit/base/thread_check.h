// The check that a UI-only object is used on its own thread: the thread that made it (for
// windows and what they hold, the thread whose loop runs them: the UI thread). Debug
// builds and builds with KELVORA_THREAD_CHECKS (every build that carries the tests) check
// at the entry points; a call from another thread is logged with the entry point's name
// and ends the process, so a threading fault shows where it happens instead of as a rare
// corruption later. Release builds compile the check away; the member stays, so every
// build lays the objects out alike.
#pragma once

#include <thread>

namespace nbase {

class ThreadChecker {
 public:
  ThreadChecker() : owner_(std::this_thread::get_id()) {}
  bool CalledOnValidThread() const { return owner_ == std::this_thread::get_id(); }

 private:
  std::thread::id owner_;
};

// Logs "<where> called off its thread" (and writes it on stderr) and aborts.
[[noreturn]] void ReportWrongThread(const char* where);

}  // namespace nbase

#if !defined(NDEBUG) || defined(KELVORA_THREAD_CHECKS)
#define NBASE_CHECK_THREAD(checker)                                                \
  do {                                                                             \
    if (!(checker).CalledOnValidThread()) ::nbase::ReportWrongThread(__func__);   \
  } while (false)
#else
#define NBASE_CHECK_THREAD(checker) \
  do {                              \
  } while (false)
#endif
