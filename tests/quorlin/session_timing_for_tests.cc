// The timing unit of the tests' own copy of libquorlin.so (never installed): the
// session's intervals, each shortened by its environment variable when that holds a
// positive number of seconds. The installed library has no such switch.
#include <cmath>
#include <cstdlib>

#include "quorlin/jov/core/session_timing.h"

namespace jov {
namespace core {

namespace {

void Override(const char* name, double* seconds) {
  const char* text = std::getenv(name);
  if (!text || !*text) return;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end && *end == '\0' && std::isfinite(value) && value > 0.0) *seconds = value;
}

}  // namespace

SessionTiming SessionTiming::Current() {
  SessionTiming timing;
  Override("QUORLIN_TEST_HEARTBEAT_SECONDS", &timing.heartbeat_seconds);
  Override("QUORLIN_TEST_SILENCE_SECONDS", &timing.silence_limit_seconds);
  Override("QUORLIN_TEST_RECONNECT_SECONDS", &timing.reconnect_seconds);
  Override("QUORLIN_TEST_CONNECT_TIMEOUT_SECONDS", &timing.connect_timeout_seconds);
  return timing;
}

}  // namespace core
}  // namespace jov
