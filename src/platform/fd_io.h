#pragma once

#include <cstddef>

namespace platform {

// Writes every byte to `fd`, going on after short writes and interrupts; false on an
// error (errno tells which) or a write that makes no progress.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace platform
