// The session's intervals. Internal to the library.
#pragma once

namespace jov {
namespace core {

struct SessionTiming {
  double heartbeat_seconds = 30.0;
  double silence_limit_seconds = 120.0;
  double reconnect_seconds = 3.0;
  double connect_timeout_seconds = 3.0;

  // The intervals the session runs with. The installed library runs with the defaults
  // above and nothing outside the program changes them. This function is the library's
  // one seam for time: the tests link a copy of the library of their own (never
  // installed) whose version of it shortens the intervals.
  static SessionTiming Current();
};

}  // namespace core
}  // namespace jov
