#include "cef/cef_task.h"

#include <glib.h>

#include "cef/internal/engine_state.h"

namespace {

// Without a queue of the program's (the layer on its own), tasks wait on the GLib main
// loop: idle sources of one priority run in the order they were added.
struct PostedTask {
  std::function<void()> run;
};

gboolean RunPostedTask(gpointer data) {
  static_cast<PostedTask*>(data)->run();
  return G_SOURCE_REMOVE;
}

void FreePostedTask(gpointer data) { delete static_cast<PostedTask*>(data); }

bool PostOnGlibLoop(std::function<void()> run, int64_t delay_ms) {
  auto* posted = new PostedTask{std::move(run)};
  if (delay_ms <= 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT, RunPostedTask, posted, FreePostedTask);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms), RunPostedTask, posted, FreePostedTask);
  }
  return true;
}

class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> closure) : closure_(std::move(closure)) {}
  void Execute() override {
    if (closure_) closure_();
  }

 private:
  std::function<void()> closure_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};

}  // namespace

bool CefCurrentlyOn(CefThreadId thread_id) {
  return thread_id == TID_UI && cef_internal::OnEngineThread();
}

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
  return CefPostDelayedTask(thread_id, std::move(task), 0);
}

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms) {
  if (thread_id != TID_UI || !task || !cef_internal::EngineRunning()) return false;
  // Work queued before a shutdown finds no engine and is dropped.
  std::function<void()> run = [task] {
    if (cef_internal::EngineRunning()) task->Execute();
  };
  if (const CefUiTaskRunner runner = cef_internal::UiTaskRunner()) return runner(std::move(run), delay_ms);
  return PostOnGlibLoop(std::move(run), delay_ms);
}

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure) {
  return new ClosureTask(std::move(closure));
}
