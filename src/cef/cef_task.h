#pragma once
// Work posted to an engine thread. The engine's UI thread is the thread that called
// CefInitialize; it runs the GLib main loop, which is also the program's UI loop. The
// program hands the engine its own task queue of that thread (CefSettings), so a task
// posted here and one the program posts itself run in the order they were posted.

#include <cstdint>
#include <functional>

#include "cef/cef_base.h"
#include "cef/cef_types.h"

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// The queue of the engine's UI thread that tasks join: runs `task` on that thread after
// `delay_ms` (0: after what is already due); false when it takes no more tasks. Callable
// from any thread.
using CefUiTaskRunner = std::function<bool(std::function<void()> task, int64_t delay_ms)>;

// True on the given engine thread.
bool CefCurrentlyOn(CefThreadId thread_id);
// Queues the task; false when the engine is not running (the task is dropped).
// Callable from any thread; the task always runs later, never inside this call.
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);

// A task made from a closure, for the layer's own posting.
CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure);
