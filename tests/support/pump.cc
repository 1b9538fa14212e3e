#include "support/pump.h"

#include <glib.h>

#include <memory>

#include "kit/base/message_loop.h"

namespace test_support {

namespace {

thread_local bool g_quit_noted = false;

void TakeQuit(nbase::MessageLoop& loop) {
  if (!loop.queue()->quit_requested()) return;
  loop.queue()->ClearQuit();
  g_quit_noted = true;
}

// GLib's default main context alone, for threads without a kit loop.
bool IterateUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const gint64 end = g_get_monotonic_time() + gint64{deadline.count()} * 1000;
  // A ticking source keeps a blocking iteration from sleeping past the deadline, and
  // brings a state another thread sets within a tick.
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(tick);
  g_source_unref(tick);
  return done();
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  nbase::MessageLoop* loop = nbase::MessageLoop::Current();
  if (!loop) return IterateUntil(done, deadline);
  return loop->RunUntil([&] {
    TakeQuit(*loop);
    return done();
  }, deadline);
}

void Pump() {
  nbase::MessageLoop* loop = nbase::MessageLoop::Current();
  if (!loop) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return;
  }
  // A task posted now runs after every task due before it, and the loop's GLib events are
  // dispatched on the way; the second round runs what those posted.
  for (int round = 0; round < 2; ++round) {
    auto reached = std::make_shared<bool>(false);
    loop->queue()->PostTask([reached] { *reached = true; });
    PumpUntil([&reached] { return *reached; });
  }
}

bool QuitRequested() {
  if (nbase::MessageLoop* loop = nbase::MessageLoop::Current()) TakeQuit(*loop);
  return g_quit_noted;
}

void ClearQuit() {
  if (nbase::MessageLoop* loop = nbase::MessageLoop::Current()) loop->queue()->ClearQuit();
  g_quit_noted = false;
}

}  // namespace test_support
