// The engine layer's check that an object of the engine's UI thread is used on it: the
// thread that made the object (the one that started the engine and runs its GLib main
// loop). It works as the kit's nbase::ThreadChecker (kit/base/thread_check.h), which this
// layer cannot use: it does not link the kit. Debug builds and builds with
// KELVORA_THREAD_CHECKS (every build that carries the tests) check at the entry points; a
// call from another thread is logged with the entry point's name and ends the process.
// Release builds compile the check away; the member stays.
#pragma once

#include <thread>

namespace cef_internal {

class ThreadChecker {
 public:
  ThreadChecker() : owner_(std::this_thread::get_id()) {}
  bool CalledOnValidThread() const { return owner_ == std::this_thread::get_id(); }

 private:
  std::thread::id owner_;
};

// Logs "<where> called off the engine's UI thread" (and writes it on stderr) and aborts.
[[noreturn]] void ReportWrongThread(const char* where);

}  // namespace cef_internal

#if !defined(NDEBUG) || defined(KELVORA_THREAD_CHECKS)
#define CEF_CHECK_THREAD(checker)                                                      \
  do {                                                                                 \
    if (!(checker).CalledOnValidThread()) ::cef_internal::ReportWrongThread(__func__); \
  } while (false)
#else
#define CEF_CHECK_THREAD(checker) \
  do {                            \
  } while (false)
#endif
