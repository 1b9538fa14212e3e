#pragma once
// Keys typed right after a press in a page, kept until the page has taken the press.
// WebKit passes a press on to the web process only once that process took the pointer
// event before it, but passes keys on at once: on a busy machine the first keys typed
// after a click into a field reached the page before the click and went elsewhere. UI
// thread only.

#include <gdk/gdk.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "platform/glib_ptr.h"

namespace cef_internal {

class KeyHold {
 public:
  // How long keys wait for the page to take a press before the browser asks the page
  // whether it is still busy (a press on a scroll bar, for one, reaches no document).
  static constexpr std::chrono::milliseconds kLimit{1000};

  struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };
  using EventPtr = std::unique_ptr<GdkEvent, EventFree>;

  KeyHold() = default;
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;

  // A press went to the page: keys wait until the hold ends; after kLimit `on_limit` runs
  // (and decides when it ends).
  void Start(std::function<void()> on_limit);
  // True when the key event was kept: while holding, and while kept keys wait, so that
  // keys keep their order.
  bool Keep(const GdkEvent* event);
  // A press is waited for (its limit may have passed).
  bool holding() const { return holding_; }
  // Ends the hold and hands over the kept keys, oldest first.
  std::deque<EventPtr> End();

 private:
  static gboolean OnLimit(gpointer self);

  bool holding_ = false;
  std::deque<EventPtr> kept_;
  std::function<void()> on_limit_;
  GSourceHandle limit_;
};

}  // namespace cef_internal
