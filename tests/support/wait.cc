#include "support/wait.h"

#include <thread>

namespace test_support {

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               const std::function<void()>& pump) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return condition();
    if (pump) {
      pump();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace test_support

namespace test_support {

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                std::chrono::milliseconds interval) {
  return PumpUntil(condition, deadline, [interval] { std::this_thread::sleep_for(interval); });
}

}  // namespace test_support
