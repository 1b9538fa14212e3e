/*
 * Decides which new-window requests of a page are opened. The static helpers tell, from the
 * referrer, the committed page address and sub-frame addresses, whether the web application asks.
 * The instance keeps a gesture flag, set by UserInput and spent by Decide, and a flag for the
 * page's logged refusal. PageChanged clears both, so each document starts without a gesture and
 * with one log line to spend.
 */
#include "cef/internal/popup_gate.h"

#include <optional>

#include "cef/internal/origin.h"
#include "cef/internal/web_app_origin.h"

namespace cef_internal {

bool PopupGate::AskedByWebApp(const std::string& referrer, const std::string& page_url,
                              bool page_has_frame_of_another_origin) {
  const std::optional<Origin> app = WebAppOrigin();
  if (!app) return false;
  if (!referrer.empty()) {
    const std::optional<Origin> asking = OriginOf(referrer);
    return asking && *asking == *app;
  }
  // With no referrer, a frame of another origin could be the one asking, so the web application's
  // page address is not trusted.
  if (page_has_frame_of_another_origin) return false;
  const std::optional<Origin> page = OriginOf(page_url);
  return page && *page == *app;
}

bool PopupGate::IsFrameOfAnotherOrigin(const std::string& url, const std::string& page_url) {
  if (url.empty() || url == "about:blank" || url == "about:srcdoc") return false;
  const std::optional<Origin> frame = OriginOf(url);
  const std::optional<Origin> page = OriginOf(page_url);
  // When OriginOf yields nothing for either address, the frame counts as of another origin.
  return !frame || !page || *frame != *page;
}

void PopupGate::UserInput() {
  CEF_CHECK_THREAD(thread_checker_);
  gesture_ = true;
}

void PopupGate::PageChanged() {
  CEF_CHECK_THREAD(thread_checker_);
  gesture_ = false;
  refusal_logged_ = false;
}

PopupGate::Decision PopupGate::Decide(bool web_app, bool user_gesture) {
  CEF_CHECK_THREAD(thread_checker_);
  Decision decision;
  if (web_app) {
    decision.open = true;
    return decision;
  }
  // A script opens as many windows as it likes inside one gesture: the first takes it.
  if (user_gesture && gesture_) {
    gesture_ = false;
    decision.open = true;
    return decision;
  }
  decision.log_refusal = !refusal_logged_;
  refusal_logged_ = true;
  return decision;
}

}  // namespace cef_internal
