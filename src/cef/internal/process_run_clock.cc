/*
 * Measures time since construction, less the main thread's wait for a processor over that span.
 * The wait is read at the start and again on each Elapsed call, and only the increase is
 * subtracted.
 */
#include "cef/internal/process_run_clock.h"

#include <algorithm>

namespace cef_internal {

ProcessRunClock::ProcessRunClock(pid_t pid, const platform::ProcessReader& reader)
    : reader_(&reader), pid_(pid), started_(std::chrono::steady_clock::now()), waited_at_start_(reader.WaitedToRun(pid)) {}

std::chrono::milliseconds ProcessRunClock::Elapsed() const {
  using std::chrono::duration_cast;
  std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - started_;
  if (waited_at_start_) {
    // A wait is counted once the thread gets its processor: one under way is not yet in.
    const std::optional<std::chrono::nanoseconds> waited = reader_->WaitedToRun(pid_);
    // Example: 500 ms wall time, a wait of 100 ms at the start and 400 ms now gives 500 − 300 =
    // 200 ms. A reading missing now, or below the start's, subtracts nothing.
    if (waited && *waited >= *waited_at_start_) elapsed -= *waited - *waited_at_start_;
  }
  // Keeps the result from going negative.
  return duration_cast<std::chrono::milliseconds>(std::max(elapsed, std::chrono::nanoseconds::zero()));
}

std::chrono::milliseconds ProcessRunClock::WallElapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

}  // namespace cef_internal
