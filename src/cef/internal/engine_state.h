#pragma once
// Process-wide state of the engine layer: running flag, the engine's UI thread and the
// queue its tasks join.

#include "cef/cef_task.h"

namespace cef_internal {

bool EngineRunning();
bool OnEngineThread();
// Records the calling thread as the engine's UI thread and `runner` (may be empty) as
// the queue of its tasks, which stays until the next start.
void MarkEngineStarted(CefUiTaskRunner runner);
void MarkEngineStopped();
// Any thread: the queue of the last start (empty: the GLib main loop's own sources).
CefUiTaskRunner UiTaskRunner();

}  // namespace cef_internal
