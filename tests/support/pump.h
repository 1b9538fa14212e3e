// Waiting for a state on the test's own thread: the thread's loop runs meanwhile, so what
// the code under test posts to it, and what GLib delivers to it, gets done. The one way
// tests pump; a state another thread or process brings is waited for with wait.h.
#pragma once

#include <chrono>
#include <functional>

#include "support/wait.h"

namespace test_support {

// Runs the calling thread's loop until `done` holds or `deadline` has passed; true when
// `done` held. The loop is the kit's loop when the thread has one (KitLoop, kit_loop.h),
// otherwise GLib's default main context (the engine's, in tests without the kit). A test
// that checks that something does not happen passes the shorter deadline it checks.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kStateDeadline);

// Runs what is due now on that loop, and what that posts in turn, without waiting for
// anything later.
void Pump();

// A quit the code under test asks of the kit's loop (the client does when it is to end)
// does not stop a test's loop: Pump and PumpUntil take it off the loop and note it, so
// the code goes on running. QuitRequested tells whether one was asked for since the loop
// started or since ClearQuit.
bool QuitRequested();
void ClearQuit();

}  // namespace test_support
