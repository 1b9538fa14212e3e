#include "quorlin/jov/core/session_timing.h"

#include <cmath>
#include <cstdlib>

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

SessionTiming SessionTiming::FromEnvironment() {
  SessionTiming timing;
  Override("QUORLIN_HEARTBEAT_SECONDS", &timing.heartbeat_seconds);
  Override("QUORLIN_SILENCE_SECONDS", &timing.silence_limit_seconds);
  Override("QUORLIN_RECONNECT_SECONDS", &timing.reconnect_seconds);
  Override("QUORLIN_CONNECT_TIMEOUT_SECONDS", &timing.connect_timeout_seconds);
  return timing;
}

}  // namespace core
}  // namespace jov
