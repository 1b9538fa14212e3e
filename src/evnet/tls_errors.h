// Internal: text of OpenSSL's thread-local error queue.
#pragma once

#include <string>

namespace evnet {
namespace internal {
// Every queued error, oldest first, joined by "; "; the queue is left empty.
std::string DrainTlsErrors();
}  // namespace internal
}  // namespace evnet
