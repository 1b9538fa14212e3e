#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// SIGTERM and SIGINT (a session's logout, `kill`, Ctrl+C in the terminal) reach
// `on_signal` with the signal's number on the thread that runs the process's default
// GLib main context (the UI thread of the GTK view), never inside the signal handler.
//
// That road needs the loop. A process whose loop is stuck, or whose road to its end
// hangs, is not waited for: `end_after` after the first signal the process ends as that
// signal ends a program that does not handle it, whatever its threads are doing. Once a
// signal has come, that limit holds until the process ends, also after the watch is gone
// (static destructors included).
//
// One watch at a time. It holds until the returned object is destroyed; a signal after
// that takes the disposition the process had before. Null when it could not be set.
class TerminationSignalWatch {
 public:
  virtual ~TerminationSignalWatch() = default;
};
std::unique_ptr<TerminationSignalWatch> WatchTerminationSignals(std::function<void(int)> on_signal,
                                                                std::chrono::milliseconds end_after);

}  // namespace platform
