#pragma once
// SIGTERM and SIGINT (a session's logout, `tools/demo stop`, Ctrl+C) end the client the
// way 退出 does: after a login through the main window's logout road, before it by
// removing the pid file and closing the windows; either way the UI loop ends, the
// messaging session is closed and the logs are written as on every normal exit. A client
// still running 8 s after the signal (its UI loop stuck, or the road hanging) ends then
// as the signal ends a program that does not handle it (platform/termination_signals.h).

#include <memory>

#include "platform/termination_signals.h"

// Main thread, before the UI loop runs: the signals are then handled on the UI thread.
// The watch holds while the returned object lives; null when it could not be set.
std::unique_ptr<platform::TerminationSignalWatch> WatchSignalsToExit();

// UI thread: what a termination signal does (the tests call it directly).
void ExitOnSignal(int signal);
