#include "cef/internal/frame_impl.h"

#include "cef/internal/cef_log.h"
#include "cef/internal/message_codec.h"
#include "cef/protocol/process_messages.h"

namespace cef_internal {

bool FrameImpl::IsValid() {
  if (browser_->closed()) return false;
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
  return current ? *current : url_;
}

void FrameImpl::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  if (!message) return;
  const std::string name = message->GetName().ToString();
  // The UI process only ever answers pages.
  if (target_process != PID_RENDERER || name != cef_protocol::ExecuteJsCallback::kName) {
    CEF_LOG_WARN("process message {} not sent: not a message to pages", name);
    return;
  }
  GVariant* parameters =
      ListToVariant(cef_protocol::ExecuteJsCallback::kType, message->GetArgumentList());
  if (!parameters) return;
  browser_->SendToPage(name.c_str(), parameters);
}

}  // namespace cef_internal
