/*
 * Implements the frame calls by passing them to the owning browser; only the main frame navigates
 * or runs scripts.
 */
#include "cef/internal/frame_impl.h"

#include "cef/internal/cef_log.h"
#include "cef/protocol/process_messages.h"

namespace cef_internal {

bool FrameImpl::IsValid() {
  if (browser_->closed()) return false;
  // A sub-frame stays valid only while the browser still has an address for its id.
  return main_ || browser_->SubFrameUrl(id_) != nullptr;
}

void FrameImpl::LoadURL(const CefString& url) {
  if (main_) {
    browser_->Navigate(url.ToString());
    return;
  }
  CEF_LOG_WARN("load of {} in a sub-frame of browser {} not started: only pages navigate sub-frames",
               url.ToString(), browser_->GetIdentifier());
}

CefString FrameImpl::GetURL() {
  if (main_) return browser_->CurrentUrl();
  const std::string* current = browser_->SubFrameUrl(id_);
  // Once the browser no longer knows the sub-frame, this falls back to the address given when the
  // frame object was made.
  return current ? *current : url_;
}

void FrameImpl::SendToPage(const cef_protocol::ExecuteJsCallback& answer) {
  browser_->SendToPage(cef_protocol::ExecuteJsCallback::kName, cef_protocol::Encode(answer));
}

}  // namespace cef_internal
