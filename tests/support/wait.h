// Waiting for something another thread does, without fixed sleeps.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Calls pump (or sleeps a millisecond when none is given) until condition holds
// or the deadline passes; returns whether the condition held.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               const std::function<void()>& pump = {});

// Polls a condition until it holds or the deadline passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  return PumpUntil(condition, deadline);
}

}  // namespace test_support
