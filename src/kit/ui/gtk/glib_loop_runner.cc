/*
 * Joins the kit's task queue to GLib's default main context as a custom source. Prepare tells GLib
 * how long it may poll, Check reports whether tasks came due during the poll, and Dispatch runs
 * them and quits the loop once quit is requested. Run drives a GMainLoop until that quit; RunOnce
 * does a bounded batch of non-blocking iterations. Both attach the source first, and Detach
 * removes it and clears the queue's wakeup.
 */
#include "kit/ui/gtk/glib_loop_runner.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

struct TaskSource {
  GSource base;
  nbase::TaskQueue* queue;
  GMainLoop* loop;
};

gboolean Prepare(GSource* source, gint* timeout) {
  auto* s = reinterpret_cast<TaskSource*>(source);
  *timeout = -1;
  if (s->queue->quit_requested()) return TRUE;
  const auto next = s->queue->NextDue();
  if (!next) return FALSE;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - nbase::Clock::now()).count();
  if (wait <= 0) return TRUE;
  *timeout = static_cast<gint>(std::min<long long>(wait + 1, 60000));
  return FALSE;
}

gboolean Check(GSource* source) {
  auto* s = reinterpret_cast<TaskSource*>(source);
  if (s->queue->quit_requested()) return TRUE;
  const auto next = s->queue->NextDue();
  return next && *next <= nbase::Clock::now();
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* s = reinterpret_cast<TaskSource*>(source);
  s->queue->RunDueTasks();
  if (s->queue->quit_requested() && s->loop) g_main_loop_quit(s->loop);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

class GlibLoopRunner : public nbase::LoopRunner {
 public:
  ~GlibLoopRunner() override { Detach(); }

  void Run(nbase::TaskQueue& queue) override {
    Attach(queue);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    source_->loop = loop;
    // A quit requested before the loop starts skips running it.
    if (!queue.quit_requested()) g_main_loop_run(loop);
    source_->loop = nullptr;
    g_main_loop_unref(loop);
    Detach();
  }

  void RunOnce(nbase::TaskQueue& queue, std::chrono::milliseconds max_wait) override {
    Attach(queue);
    bool any = false;
    // The cap of 100 keeps a busy context from holding RunOnce; when nothing ran, it sleeps
    // min(max_wait, 2) ms.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) any = true;
    if (!any) g_usleep(static_cast<gulong>(std::min<long long>(max_wait.count(), 2) * 1000));
  }

 private:
  void Attach(nbase::TaskQueue& queue) {
    if (source_) return;
    source_ = reinterpret_cast<TaskSource*>(g_source_new(&g_funcs, sizeof(TaskSource)));
    source_->queue = &queue;
    source_->loop = nullptr;
    queue_ = &queue;
    g_source_attach(&source_->base, nullptr);
    // The wakeup lets a task posted from another thread end a blocking poll.
    queue.SetWakeup([] { g_main_context_wakeup(nullptr); });
  }

  void Detach() {
    if (!source_) return;
    // The wakeup is cleared before the source is destroyed, so the queue stops waking a context
    // that no longer watches it.
    queue_->SetWakeup(nullptr);
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
    source_ = nullptr;
  }

  TaskSource* source_ = nullptr;
  nbase::TaskQueue* queue_ = nullptr;
};

}  // namespace

std::unique_ptr<nbase::LoopRunner> CreateGlibLoopRunner() { return std::make_unique<GlibLoopRunner>(); }

}  // namespace ui
