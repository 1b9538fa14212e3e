#pragma once
// The time a process has had since a moment: the wall clock less the time its main thread
// (the one that runs a web process's pages and answers its messages) waited meanwhile for a
// processor, as the kernel counts it (platform/process_reader.h, WaitedToRun). On a machine
// whose every core is busy a healthy process waits to run far longer than it works: that
// wait is the machine's, not the page's. Time the process sleeps (it waits for something that
// may never come) counts as time it had. Where the kernel keeps no such figures or the
// process cannot be read (gone, pid 0), it is the wall clock. A value: no thread of its own,
// usable on any.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/process_reader.h"

namespace cef_internal {

class ProcessRunClock {
 public:
  // Starts now; `reader` outlives the clock.
  explicit ProcessRunClock(pid_t pid, const platform::ProcessReader& reader = platform::ProcessReader::System());

  std::chrono::milliseconds Elapsed() const;
  // The wall clock's time since the start, waits included.
  std::chrono::milliseconds WallElapsed() const;

  // How long the process's main thread has waited for a processor since it started, as the
  // machine's reader tells it; nullopt when that cannot be read.
  static std::optional<std::chrono::nanoseconds> WaitedToRun(pid_t pid) {
    return platform::ProcessReader::System().WaitedToRun(pid);
  }

 private:
  const platform::ProcessReader* reader_;
  pid_t pid_;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::nanoseconds> waited_at_start_;
};

}  // namespace cef_internal
