// Sub-frames: the web process names each new sub-frame document (identifier, address)
// and its load; the view's requests show the documents that fail before they exist.

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/error_codes.h"
#include "cef/internal/frame_impl.h"

namespace cef_internal {
namespace {

// What one page may have the layer keep: a web process reporting more frames than any
// page has is not believed further.
constexpr std::size_t kMaxSubFrames = 1000;

// A sub-frame document is recognised by its Sec-Fetch-Dest header being "iframe" or "frame". A
// request without headers or without that header is not tracked.
bool IsSubFrameDocumentRequest(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && (g_str_equal(destination, "iframe") || g_str_equal(destination, "frame"));
}

// Shared by the three handlers of one request. The reference keeps the browser alive while signals
// can still arrive.
struct RequestWatch {
  CefRefPtr<BrowserImpl> browser;
  std::string url;
};

void OnSubFrameRequestFinished(WebKitWebResource* resource, gpointer data);
void OnSubFrameResponse(WebKitWebResource* resource, GParamSpec*, gpointer data);

// The browser is copied out first. Disconnecting the "finished" handler releases its closure,
// whose destroy notify deletes the watch. The remaining disconnect uses `data` only as a match
// key.
void OnSubFrameRequestFailed(WebKitWebResource* resource, GError* error, gpointer data) {
  auto* watch = static_cast<RequestWatch*>(data);
  CefRefPtr<BrowserImpl> browser = watch->browser;
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameResponse), data);
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameRequestFinished), data);
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameRequestFailed), data);
  // `watch` is gone now.
  if (browser->closed()) return;
  const char* uri = webkit_web_resource_get_uri(resource);
  // A missing address or error gives empty strings rather than null.
  browser->ReportSubFrameError(uri ? uri : "", ErrorCodeFor(error), error ? error->message : "");
}

// A successful end reports nothing here. The frame's load end comes from the web process through
// OnSubFrameLoaded.
void OnSubFrameRequestFinished(WebKitWebResource* resource, gpointer data) {
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameResponse), data);
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameRequestFinished), data);
  g_signal_handlers_disconnect_by_func(resource, reinterpret_cast<gpointer>(OnSubFrameRequestFailed), data);
}

// The status is known before the document arrives in the frame.
void OnSubFrameResponse(WebKitWebResource* resource, GParamSpec*, gpointer data) {
  auto* watch = static_cast<RequestWatch*>(data);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (uri && !watch->browser->closed()) {
    watch->browser->RememberSubFrameStatus(uri, static_cast<int>(webkit_uri_response_get_status_code(response)));
  }
}

}  // namespace

// Connected to the view's "resource-load-started". Requests that are not sub-frame documents are
// left alone.
void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer data) {
  if (!IsSubFrameDocumentRequest(request)) return;
  auto* browser = static_cast<BrowserImpl*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  browser->TrackSubFrameRequest(resource, uri ? uri : "");
}

void BrowserImpl::TrackSubFrameRequest(WebKitWebResource* resource, const std::string& url) {
  NoteSubFrameAddress(url);
  // The handlers share one watch; the end of the request disconnects them all, and the
  // release of the last connection frees it.
  auto* watch = new RequestWatch{this, url};
  // Only the "finished" connection carries the destroy notify, so the watch is freed exactly once,
  // when that connection goes.
  g_signal_connect_data(resource, "notify::response", G_CALLBACK(OnSubFrameResponse), watch, nullptr,
                        GConnectFlags(0));
  g_signal_connect_data(resource, "failed", G_CALLBACK(OnSubFrameRequestFailed), watch, nullptr, GConnectFlags(0));
  g_signal_connect_data(resource, "finished", G_CALLBACK(OnSubFrameRequestFinished), watch,
                        [](gpointer data, GClosure*) { delete static_cast<RequestWatch*>(data); },
                        GConnectFlags(0));
}

// The pointer stays valid only until sub_frames_ changes.
const std::string* BrowserImpl::SubFrameUrl(int64_t id) const {
  auto it = sub_frames_.find(id);
  return it == sub_frames_.end() ? nullptr : &it->second;
}

// Runs on each main-frame commit. After clearing the frame state it rebuilds the cross-origin flag
// from history marks. Going back to an entry whose page held a frame of another origin sets the
// flag again before any frame reports.
void BrowserImpl::ForgetSubFrames() {
  sub_frames_.clear();
  sub_frame_status_.clear();
  frame_of_another_origin_ = false;
  if (!handles_ || !view()) return;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view());
  handles_->shown_entry = RefObject(webkit_back_forward_list_get_current_item(history));
  // Entries that left the history (forward entries replaced by a new page, the oldest
  // beyond WebKit's limit) are never shown again.
  std::unique_ptr<GList, decltype(&g_list_free)> back(webkit_back_forward_list_get_back_list(history), g_list_free);
  std::unique_ptr<GList, decltype(&g_list_free)> forward(webkit_back_forward_list_get_forward_list(history),
                                                          g_list_free);
  auto in_history = [&](WebKitBackForwardListItem* entry) {
    return entry == handles_->shown_entry.get() || g_list_find(back.get(), entry) || g_list_find(forward.get(), entry);
  };
  auto& marked = handles_->entries_with_frames_of_another_origin;
  // Marks for entries that are no longer in the history are dropped, so the list cannot grow
  // without bound.
  marked.erase(std::remove_if(marked.begin(), marked.end(), [&](const auto& entry) { return !in_history(entry.get()); }),
               marked.end());
  frame_of_another_origin_ =
      handles_->shown_entry && std::any_of(marked.begin(), marked.end(), [&](const auto& entry) {
        return entry.get() == handles_->shown_entry.get();
      });
}

void BrowserImpl::NoteSubFrameAddress(const std::string& url) {
  // Once set, the flag stays set until ForgetSubFrames. Each commit therefore marks its history
  // entry at most once.
  if (frame_of_another_origin_ || !PopupGate::IsFrameOfAnotherOrigin(url, load_.committed_url())) return;
  frame_of_another_origin_ = true;
  if (handles_ && handles_->shown_entry) {
    handles_->entries_with_frames_of_another_origin.push_back(RefObject(handles_->shown_entry.get()));
  }
}

void BrowserImpl::RememberSubFrameStatus(const std::string& url, int status) {
  // At the cap of 1000 addresses, a new address is dropped, but a known one is still overwritten.
  if (sub_frame_status_.size() < kMaxSubFrames || sub_frame_status_.count(url)) sub_frame_status_[url] = status;
}

void BrowserImpl::OnSubFrameNavigated(int64_t id, const std::string& url) {
  // Reports for the main frame's own id are not sub-frames.
  if (closed_ || id == id_) return;
  NoteSubFrameAddress(url);
  if (sub_frames_.size() >= kMaxSubFrames && !sub_frames_.count(id)) {
    CEF_LOG_WARN("frame report of browser {} ignored: more than {} frames", id_, kMaxSubFrames);
    return;
  }
  sub_frames_[id] = url;
  CefRefPtr<CefFrame> frame = new FrameImpl(this, id, url);
  if (auto handler = LoadHandler()) handler->OnLoadStart(this, frame, TT_LINK);
  // OnLoadStart may close the browser, so this is checked again before OnAddressChange.
  if (closed_) return;
  if (auto handler = DisplayHandler()) handler->OnAddressChange(this, frame, url);
}

// A document shown again is only recorded. The handlers are not told of a new load.
void BrowserImpl::OnSubFrameShownAgain(int64_t id, const std::string& url) {
  if (closed_ || id == id_) return;
  NoteSubFrameAddress(url);
  if (sub_frames_.size() >= kMaxSubFrames && !sub_frames_.count(id)) return;
  sub_frames_[id] = url;
}

void BrowserImpl::OnSubFrameLoaded(int64_t id, const std::string& url) {
  // An id that never navigated, or was dropped at the cap, gets no OnLoadEnd.
  if (closed_ || !SubFrameUrl(id)) return;
  sub_frames_[id] = url;
  auto status = sub_frame_status_.find(url);
  if (auto handler = LoadHandler()) {
    // The status is 0 when no response was recorded for this address.
    handler->OnLoadEnd(this, new FrameImpl(this, id, url), status == sub_frame_status_.end() ? 0 : status->second);
  }
}

void BrowserImpl::ReportSubFrameError(const std::string& url, cef_errorcode_t code, const std::string& text) {
  // The frame's document never came, so the web process never named the frame.
  const int64_t id = --last_unnamed_frame_id_;
  CEF_LOG_INFO("sub-frame document {} of browser {} failed ({})", url, id_, static_cast<int>(code));
  if (auto handler = LoadHandler()) handler->OnLoadError(this, new FrameImpl(this, id, url), code, text, url);
}

}  // namespace cef_internal
