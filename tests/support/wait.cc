/*
 * Checks a condition over and over on the calling thread, sleeping between checks, until it holds
 * or a steady-clock deadline passes; WaitUntil sleeps 1 ms between checks and Eventually sleeps
 * for the caller's interval.
 */
#include "support/wait.h"

#include <thread>

namespace test_support {

namespace {

bool Poll(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
          std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    // One more check after the deadline, so a state reached during the last sleep still counts; a
    // zero deadline gives two checks.
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  return Poll(condition, deadline, std::chrono::milliseconds(1));
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                std::chrono::milliseconds interval) {
  return Poll(condition, deadline, interval);
}

}  // namespace test_support
