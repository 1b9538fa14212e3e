// The kit's thread check (platform/thread_check.h): windows and their controls, browser
// handlers and browser controls keep a checker; a call off their thread is logged in the
// kit's log and ends the process.
#pragma once

#include "platform/thread_check.h"

namespace nbase {

using ThreadChecker = platform::ThreadChecker;

// Logs "<where> called off its thread" (and writes it on stderr) and aborts.
[[noreturn]] void ReportWrongThread(const char* where);

}  // namespace nbase

#define NBASE_CHECK_THREAD(checker) PLATFORM_CHECK_THREAD(checker, ::nbase::ReportWrongThread)
