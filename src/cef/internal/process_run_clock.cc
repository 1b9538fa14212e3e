#include "cef/internal/process_run_clock.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace cef_internal {

ProcessRunClock::ProcessRunClock(pid_t pid)
    : pid_(pid), started_(std::chrono::steady_clock::now()), waited_at_start_(WaitedToRun(pid)) {}

std::chrono::milliseconds ProcessRunClock::Elapsed() const {
  using std::chrono::duration_cast;
  std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - started_;
  if (waited_at_start_) {
    // A wait is counted once the thread gets its processor: one under way is not yet in.
    const std::optional<std::chrono::nanoseconds> waited = WaitedToRun(pid_);
    if (waited && *waited >= *waited_at_start_) elapsed -= *waited - *waited_at_start_;
  }
  return duration_cast<std::chrono::milliseconds>(std::max(elapsed, std::chrono::nanoseconds::zero()));
}

std::chrono::milliseconds ProcessRunClock::WallElapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

std::optional<std::chrono::nanoseconds> ProcessRunClock::WaitedToRun(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // "time on a processor, time waiting for one, time slices", nanoseconds; of the
  // process's first thread.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ran = 0, waited = 0;
  if (!(in >> ran >> waited)) return std::nullopt;
  return std::chrono::nanoseconds(waited);
}

}  // namespace cef_internal
