// Downloads of a browser: the destination is asked from the download handler, and
// progress, completion and failure are reported to it.

#include <string>

#include "cef/internal/browser_impl.h"
#include "cef/internal/glib_ptr.h"

namespace cef_internal {
namespace {

// Follows one WebKitDownload for its whole life.
class DownloadTracker : public CefDownloadItemCallback {
 public:
  DownloadTracker(CefRefPtr<BrowserImpl> browser, WebKitDownload* download, uint32_t id)
      : browser_(std::move(browser)), download_(RefObject(download)), id_(id) {}

  WebKitDownload* download() const { return download_.get(); }
  CefRefPtr<BrowserImpl> browser() const { return browser_; }
  uint32_t id() const { return id_; }

  enum class State { kInProgress, kComplete, kCanceled };
  State state = State::kInProgress;
  std::string suggested_name;
  bool destination_decided = false;

  void Cancel() override {
    if (state == State::kInProgress) webkit_download_cancel(download_.get());
  }
  // WebKit downloads cannot be paused.
  void Pause() override {}
  void Resume() override {}

 private:
  CefRefPtr<BrowserImpl> browser_;
  GObjectPtr<WebKitDownload> download_;
  uint32_t id_;
  IMPLEMENT_REFCOUNTING(DownloadTracker);
};

class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(DownloadTracker* tracker) {
    WebKitDownload* download = tracker->download();
    WebKitURIRequest* request = webkit_download_get_request(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* destination = webkit_download_get_destination(download);
    if (destination) {
      GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
      full_path_ = path ? path.get() : destination;
    }
    url_ = request ? webkit_uri_request_get_uri(request) : "";
    mime_type_ = response && webkit_uri_response_get_mime_type(response) ? webkit_uri_response_get_mime_type(response) : "";
    total_ = response ? static_cast<int64_t>(webkit_uri_response_get_content_length(response)) : 0;
    received_ = static_cast<int64_t>(webkit_download_get_received_data_length(download));
    percent_ = total_ > 0 ? static_cast<int>(received_ * 100 / total_) : -1;
    state_ = tracker->state;
    id_ = tracker->id();
    suggested_name_ = tracker->suggested_name;
  }

  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == DownloadTracker::State::kInProgress; }
  bool IsComplete() override { return state_ == DownloadTracker::State::kComplete; }
  bool IsCanceled() override { return state_ == DownloadTracker::State::kCanceled; }
  int GetPercentComplete() override { return IsComplete() ? 100 : percent_; }
  int64_t GetTotalBytes() override { return total_; }
  int64_t GetReceivedBytes() override { return received_; }
  CefString GetFullPath() override { return full_path_; }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override { return url_; }
  CefString GetSuggestedFileName() override { return suggested_name_; }
  CefString GetMimeType() override { return mime_type_; }

 private:
  DownloadTracker::State state_;
  std::string full_path_, url_, mime_type_, suggested_name_;
  int64_t total_ = 0, received_ = 0;
  int percent_ = -1;
  uint32_t id_ = 0;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  explicit BeforeDownloadCallbackImpl(CefRefPtr<DownloadTracker> tracker) : tracker_(std::move(tracker)) {}

  void Continue(const CefString& download_path, bool) override {
    if (!tracker_ || tracker_->destination_decided) return;
    tracker_->destination_decided = true;
    std::string path = download_path.ToString();
    if (path.empty()) {
      const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      GCharPtr base(g_path_get_basename(tracker_->suggested_name.c_str()));
      GCharPtr joined(g_build_filename(folder ? folder : g_get_home_dir(), base.get(), nullptr));
      path = joined.get();
    }
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) {
      webkit_download_set_destination(tracker_->download(), uri.get());
    } else {
      webkit_download_cancel(tracker_->download());
    }
  }

 private:
  CefRefPtr<DownloadTracker> tracker_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

uint32_t g_last_download_id = 0;

void Report(DownloadTracker* tracker) {
  CefRefPtr<BrowserImpl> browser = tracker->browser();
  if (auto handler = browser->DownloadHandler()) {
    handler->OnDownloadUpdated(browser.get(), new DownloadItemImpl(tracker), tracker);
  }
}

gboolean OnDecideDestination(WebKitDownload*, const char* suggested, gpointer data) {
  auto* tracker = static_cast<DownloadTracker*>(data);
  CefRefPtr<BrowserImpl> browser = tracker->browser();
  tracker->suggested_name = suggested ? suggested : "";
  auto handler = browser->DownloadHandler();
  if (!handler) {
    webkit_download_cancel(tracker->download());
    return TRUE;
  }
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl(tracker);
  handler->OnBeforeDownload(browser.get(), new DownloadItemImpl(tracker), tracker->suggested_name,
                            callback.get());
  // Neither continued nor kept for later: the download does not happen.
  if (!tracker->destination_decided && callback->HasOneRef()) webkit_download_cancel(tracker->download());
  return TRUE;
}

void OnReceivedData(WebKitDownload*, guint64, gpointer data) {
  Report(static_cast<DownloadTracker*>(data));
}

void OnFailed(WebKitDownload*, GError*, gpointer data) {
  auto* tracker = static_cast<DownloadTracker*>(data);
  tracker->state = DownloadTracker::State::kCanceled;
  Report(tracker);
}

void OnFinished(WebKitDownload*, gpointer data) {
  CefRefPtr<DownloadTracker> tracker(static_cast<DownloadTracker*>(data));
  // "failed" comes before "finished" for a failed download.
  if (tracker->state != DownloadTracker::State::kCanceled) {
    tracker->state = DownloadTracker::State::kComplete;
    Report(tracker.get());
  }
  // "finished" is the last signal: the tracker lets go of the download.
  g_signal_handlers_disconnect_by_data(tracker->download(), tracker.get());
}

void ReleaseTracker(gpointer data, GClosure*) { static_cast<DownloadTracker*>(data)->Release(); }

}  // namespace

void BrowserImpl::TrackDownload(WebKitDownload* download) {
  auto* tracker = new DownloadTracker(this, download, ++g_last_download_id);
  // Each connection holds a reference; the last one goes with the download.
  struct Signal {
    const char* name;
    GCallback callback;
  };
  const Signal signals[] = {
      {"decide-destination", G_CALLBACK(OnDecideDestination)},
      {"received-data", G_CALLBACK(OnReceivedData)},
      {"failed", G_CALLBACK(OnFailed)},
      {"finished", G_CALLBACK(OnFinished)},
  };
  for (const Signal& signal : signals) {
    tracker->AddRef();
    g_signal_connect_data(download, signal.name, signal.callback, tracker, ReleaseTracker, GConnectFlags(0));
  }
}

}  // namespace cef_internal
