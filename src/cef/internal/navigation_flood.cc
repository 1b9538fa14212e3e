#include "cef/internal/navigation_flood.h"

#include "cef/internal/web_app_origin.h"

namespace cef_internal {

NavigationFlood::NavigationFlood(int most, Clock::duration window) : most_(most < 1 ? 1 : most), window_(window) {}

bool NavigationFlood::Navigated(const std::string& page_url, Clock::time_point now) {
  CEF_CHECK_THREAD(thread_checker_);
  // Only pages of other sites: the web application's share its one process, and a page
  // with no web address (about:blank) cannot tell whose it is.
  if (!IsWebAddress(page_url) || IsWebAppAddress(page_url)) return false;
  if (times_.size() < static_cast<size_t>(most_)) {
    times_.push_back(now);
    return false;
  }
  // times_[next_] is the navigation `most` before this one.
  const Clock::time_point oldest = times_[next_];
  times_[next_] = now;
  next_ = (next_ + 1) % times_.size();
  if (now - oldest >= window_) return false;
  times_.clear();
  next_ = 0;
  return true;
}

}  // namespace cef_internal
