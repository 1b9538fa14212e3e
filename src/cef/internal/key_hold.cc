/*
 * Starts a one-shot GLib timeout with each hold and copies key events into a queue, which End
 * hands back in arrival order.
 */
#include "cef/internal/key_hold.h"

#include <utility>

namespace cef_internal {

void KeyHold::Start(std::function<void()> on_limit) {
  holding_ = true;
  on_limit_ = std::move(on_limit);
  limit_.Reset(g_timeout_add(static_cast<guint>(kLimit.count()), OnLimit, this));
}

bool KeyHold::Keep(const GdkEvent* event) {
  if (!holding_ && kept_.empty()) return false;
  kept_.emplace_back(gdk_event_copy(event));
  return true;
}

std::deque<KeyHold::EventPtr> KeyHold::End() {
  holding_ = false;
  limit_.Remove();
  on_limit_ = nullptr;
  return std::exchange(kept_, {});
}

gboolean KeyHold::OnLimit(gpointer self) {
  auto* hold = static_cast<KeyHold*>(self);
  // This runs before the callback, which may call End and so limit_.Remove(), because returning
  // G_SOURCE_REMOVE below ends the source anyway.
  hold->limit_.Expired();
  // The callback may end this hold, and more.
  std::function<void()> on_limit = std::move(hold->on_limit_);
  if (on_limit) on_limit();
  return G_SOURCE_REMOVE;
}

}  // namespace cef_internal
