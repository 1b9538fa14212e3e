#pragma once
// How much memory the machine has.

#include <cstdint>

namespace platform {

// The machine's physical memory in MiB; 0 when it cannot be told.
int64_t PhysicalMemoryMiB();

}  // namespace platform
