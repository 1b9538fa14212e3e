#include "cef/internal/thread_check.h"

#include <cstdio>
#include <cstdlib>

#include "cef/internal/cef_log.h"

namespace cef_internal {

void ReportWrongThread(const char* where) {
  CEF_LOG_ERROR("engine: {} called off the engine's UI thread", where);
  Logger()->flush();
  // Also on stderr: the log may be a file nobody is looking at when the process ends.
  std::fprintf(stderr, "engine: %s called off the engine's UI thread\n", where);
  std::abort();
}

}  // namespace cef_internal
