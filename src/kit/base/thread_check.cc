#include "kit/base/thread_check.h"

#include <cstdio>
#include <cstdlib>

#include "kit/base/kit_log.h"

namespace nbase {

void ReportWrongThread(const char* where) {
  KIT_LOG_ERROR("kit: {} called off its thread", where);
  KitLogger()->flush();
  // Also on stderr: the log may be a file nobody is looking at when the process ends.
  std::fprintf(stderr, "kit: %s called off its thread\n", where);
  std::abort();
}

}  // namespace nbase
