// The engine layer's thread check (platform/thread_check.h): objects of the engine's UI
// thread (the one that started the engine and runs its GLib main loop) keep a checker; a
// call off that thread is logged in the engine's log and ends the process.
#pragma once

#include "platform/thread_check.h"

namespace cef_internal {

using ThreadChecker = platform::ThreadChecker;

// Logs "<where> called off the engine's UI thread" (and writes it on stderr) and aborts.
[[noreturn]] void ReportWrongThread(const char* where);

}  // namespace cef_internal

#define CEF_CHECK_THREAD(checker) PLATFORM_CHECK_THREAD(checker, ::cef_internal::ReportWrongThread)
