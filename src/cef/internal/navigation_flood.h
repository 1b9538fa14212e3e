#pragma once
// Whether a page navigates (itself or its frames, mostly within their documents: the
// fragment of their address, their history) far more often than any application needs.
// WebKit asks the UI process, the client's own, about each such navigation and tells it of
// each, which costs it more than it costs the page: a page or a frame that assigns
// location.hash in a loop makes it fall behind, grow by gigabytes and stop drawing every
// window. WebKit bounds history.pushState, not the fragment; other engines stop at about 200
// in 10 s.
// Only pages with a web address of another site than the web application's are judged: the
// web application's own pages (its hash routing) share one web process with every tab of
// the service, which ending one would take down.
// One per browser, on the engine's UI thread (checked).

#include <chrono>
#include <string>
#include <vector>

#include "cef/internal/thread_check.h"

namespace cef_internal {

class NavigationFlood {
 public:
  using Clock = std::chrono::steady_clock;
  // Five times what other engines allow: a page that moves its fragment with every frame it
  // scrolls stays below it, a loop passes it within a fraction of a second.
  static constexpr int kMost = 1000;
  static constexpr std::chrono::seconds kWindow{10};

  explicit NavigationFlood(int most = kMost, Clock::duration window = kWindow);

  // The page at `page_url` (the document the main frame shows) or one of its frames
  // navigated at `now`. True when that is more than `most` within `window`: then once, and
  // counting starts afresh. The count goes on from page to page of the view, so that a page
  // cannot start it afresh by loading itself again.
  bool Navigated(const std::string& page_url, Clock::time_point now);
  int most() const { return most_; }
  Clock::duration window() const { return window_; }

 private:
  ThreadChecker thread_checker_;
  const int most_;
  const Clock::duration window_;
  // The times of the last `most` navigations counted, oldest at `next_` once it is full;
  // grown as they come (the web application's views never count any).
  std::vector<Clock::time_point> times_;
  size_t next_ = 0;
};

}  // namespace cef_internal
