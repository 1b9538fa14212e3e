// Waiting for something another thread or process does, without fixed sleeps. Waiting on
// the test's own thread while its loop runs is pump.h.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// How long a test waits for a state it expects: enough for a machine whose every core is
// busy with other work. It costs nothing when the state comes at once, so tests wait this
// long unless a shorter wait is what they check.
inline constexpr std::chrono::milliseconds kStateDeadline = std::chrono::seconds(120);

// Polls a condition until it holds or the deadline passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kStateDeadline);

// Polls a condition that is costly to check (it asks the X server or runs a program) every
// `interval` until it holds or the deadline passes; true when it held.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kStateDeadline,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace test_support
