// The session's intervals. Internal to the library.
#pragma once

namespace jov {
namespace core {

struct SessionTiming {
  double heartbeat_seconds = 30.0;
  double silence_limit_seconds = 120.0;
  double reconnect_seconds = 3.0;
  double connect_timeout_seconds = 3.0;

  // The defaults, each replaced by its environment variable when that holds a positive
  // number of seconds: QUORLIN_HEARTBEAT_SECONDS, QUORLIN_SILENCE_SECONDS,
  // QUORLIN_RECONNECT_SECONDS, QUORLIN_CONNECT_TIMEOUT_SECONDS. Tests shorten the
  // intervals this way without another entry point into the library.
  static SessionTiming FromEnvironment();
};

}  // namespace core
}  // namespace jov
