// Messages from pages. Page calls pass only from the main frame of a page whose
// committed address has the web application's origin; the origin is read from the
// view, never taken from the web process.

#include <optional>

#include "cef/cef_page_bridge.h"
#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/origin.h"
#include "cef/internal/web_app_origin.h"
#include "cef/protocol/process_messages.h"

namespace cef_internal {
namespace {

// Empty when the call may pass.
std::string RefusalReason(BrowserImpl* browser, const cef_protocol::CallCppFunction& call) {
  if (!call.main_frame) return "not the main frame";
  std::optional<Origin> trusted = WebAppOrigin();
  if (!trusted) return "no web application origin is set";
  std::optional<Origin> page = OriginOf(browser->load().committed_url());
  if (!page || *page != *trusted) return "page " + browser->load().committed_url() + " is not of the web application";
  return std::string();
}

// Hands a decoded page message to the browser's client.
template <typename Message>
void Deliver(BrowserImpl* browser, const Message& message) {
  if (CefRefPtr<CefClient> client = browser->GetClient()) {
    client->OnPageMessage(browser, browser->GetMainFrame(), message);
  }
}

void PageCall(BrowserImpl* browser, GVariant* parameters) {
  auto call = cef_protocol::DecodeCallCppFunction(parameters);
  if (!call) return;
  std::string refusal = RefusalReason(browser, *call);
  if (!refusal.empty()) {
    CEF_LOG_WARN("page call {} of browser {} refused: {}", call->function_name,
                 browser->GetIdentifier(), refusal);
    cef_protocol::ExecuteJsCallback answer{
        call->callback_id, true, cef_protocol::ErrorResult(cef_protocol::kCallerNotAllowed)};
    browser->SendToPage(cef_protocol::ExecuteJsCallback::kName, cef_protocol::Encode(answer));
    return;
  }
  Deliver(browser, *call);
}

void FocusChange(BrowserImpl* browser, GVariant* parameters) {
  if (auto focus = cef_protocol::DecodeFocusedNodeChanged(parameters)) Deliver(browser, *focus);
}

// Reports about the page's frames: the layer keeps its books and tells the handlers;
// they pass nothing to the program's native functions.
void FrameNavigatedReport(BrowserImpl* browser, GVariant* parameters) {
  auto report = cef_protocol::DecodeFrameNavigated(parameters);
  if (report && !report->main_frame) {
    browser->OnSubFrameNavigated(static_cast<int64_t>(report->frame_id), report->url);
  }
}

void FrameLoadedReport(BrowserImpl* browser, GVariant* parameters) {
  auto report = cef_protocol::DecodeFrameLoaded(parameters);
  if (report) browser->OnSubFrameLoaded(static_cast<int64_t>(report->frame_id), report->url);
}

void FrameShownAgainReport(BrowserImpl* browser, GVariant* parameters) {
  auto report = cef_protocol::DecodeFrameShownAgain(parameters);
  if (report) browser->OnSubFrameShownAgain(static_cast<int64_t>(report->frame_id), report->url);
}

// Which web process runs the page: the layer's books on shared processes, nothing more.
void PageProcessReport(BrowserImpl* browser, GVariant* parameters) {
  if (auto report = cef_protocol::DecodePageProcess(parameters)) {
    browser->OnProcessNamed(report->process, report->started_ticks);
  }
}

// The page took a press: keys typed after it may go on. Sent by the page's own process
// for its own view; at worst a page lets its keys go on sooner.
void PressSeenReport(BrowserImpl* browser, GVariant*) { browser->OnPressSeen(); }

struct PageMessageRoute {
  const char* name;
  void (*handle)(BrowserImpl*, GVariant*);
};

// The messages pages may send to the UI process.
constexpr PageMessageRoute kPageMessages[] = {
    {cef_protocol::CallCppFunction::kName, PageCall},
    {cef_protocol::FocusedNodeChanged::kName, FocusChange},
    {cef_protocol::FrameNavigated::kName, FrameNavigatedReport},
    {cef_protocol::FrameLoaded::kName, FrameLoadedReport},
    {cef_protocol::FrameShownAgain::kName, FrameShownAgainReport},
    {cef_protocol::PageProcess::kName, PageProcessReport},
    {cef_protocol::PressSeen::kName, PressSeenReport},
};

}  // namespace

gboolean OnPageMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  CefRefPtr<BrowserImpl> browser(static_cast<BrowserImpl*>(data));
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  for (const PageMessageRoute& route : kPageMessages) {
    if (g_strcmp0(route.name, name) == 0 && cef_protocol::HasCatalogueType(name, parameters)) {
      route.handle(browser.get(), parameters);
      return TRUE;
    }
  }
  CEF_LOG_WARN("page message {} of browser {} dropped: not in the catalogue",
               name ? name : "(null)", browser->GetIdentifier());
  return TRUE;
}

}  // namespace cef_internal

void CefSetPageBridgeOrigin(const CefString& url) {
  std::optional<cef_internal::Origin> origin = cef_internal::OriginOf(url.ToString());
  if (!origin && !url.empty()) {
    CEF_LOG_WARN("web application address {} has no http(s) origin; pages may not call", url.ToString());
  }
  cef_internal::SetWebAppOrigin(origin);
}
