#pragma once

#include <functional>
#include <memory>

namespace platform {

// SIGTERM and SIGINT (a session's logout, `kill`, Ctrl+C in the terminal) reach
// `on_signal` with the signal's number on the thread that runs the process's default
// GLib main context (the UI thread of the GTK view), never inside the signal handler.
// The watch holds until the returned object is destroyed; null when it could not be set.
class TerminationSignalWatch {
 public:
  virtual ~TerminationSignalWatch() = default;
};
std::unique_ptr<TerminationSignalWatch> WatchTerminationSignals(std::function<void(int)> on_signal);

}  // namespace platform
