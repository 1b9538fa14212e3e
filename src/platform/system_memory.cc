/*
 * Reports physical memory in MiB from sysconf's page count and page size, or 0 when either is
 * unknown.
 */
#include "platform/system_memory.h"

#include <unistd.h>

namespace platform {

int64_t PhysicalMemoryMiB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  // Widened to 64 bits before multiplying, so large totals fit: 4194304 pages of 4096 bytes give
  // 16384 MiB.
  return static_cast<int64_t>(pages) * page_size / (1024 * 1024);
}

}  // namespace platform
