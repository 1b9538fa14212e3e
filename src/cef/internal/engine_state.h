#pragma once
// Process-wide state of the engine layer: running flag and the engine's UI thread.

namespace cef_internal {

bool EngineRunning();
bool OnEngineThread();
void MarkEngineStarted();  // records the calling thread as the engine's UI thread
void MarkEngineStopped();

}  // namespace cef_internal
