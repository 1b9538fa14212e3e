// Downloads of a browser: the destination is asked from the download handler, and
// progress, completion and failure are reported to it.

#include <gtk/gtk.h>

#include <string>

#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "platform/glib_ptr.h"

namespace cef_internal {
namespace {

// Follows one WebKitDownload for its whole life.
class DownloadTracker : public CefDownloadItemCallback {
 public:
  // Holds references to the browser and to the download. The signal connections made in
  // TrackDownload keep the tracker itself alive.
  DownloadTracker(CefRefPtr<BrowserImpl> browser, WebKitDownload* download, uint32_t id)
      : browser_(std::move(browser)), download_(RefObject(download)), id_(id) {}

  WebKitDownload* download() const { return download_.get(); }
  CefRefPtr<BrowserImpl> browser() const { return browser_; }
  uint32_t id() const { return id_; }

  // Moves only from kInProgress to kComplete or kCanceled, set by OnFinished or OnFailed.
  enum class State { kInProgress, kComplete, kCanceled };
  State state = State::kInProgress;
  std::string suggested_name;
  // Set by the first Continue, which makes later calls no-ops. OnDecideDestination checks it to
  // see whether the handler answered before returning.
  bool destination_decided = false;

  // Once the download has ended, cancelling does nothing.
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
  // Each report builds a new snapshot, so one the handler already holds never changes later.
  explicit DownloadItemImpl(DownloadTracker* tracker) {
    WebKitDownload* download = tracker->download();
    WebKitURIRequest* request = webkit_download_get_request(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* destination = webkit_download_get_destination(download);
    if (destination) {
      // The destination is a URI. It is turned into a local path, and a URI that is not a local
      // file is kept as it stands.
      GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
      full_path_ = path ? path.get() : destination;
    }
    url_ = request ? webkit_uri_request_get_uri(request) : "";
    mime_type_ = response && webkit_uri_response_get_mime_type(response) ? webkit_uri_response_get_mime_type(response) : "";
    total_ = response ? static_cast<int64_t>(webkit_uri_response_get_content_length(response)) : 0;
    received_ = static_cast<int64_t>(webkit_download_get_received_data_length(download));
    // For example, 512 of 2048 bytes gives 25. A total of 0 gives -1.
    percent_ = total_ > 0 ? static_cast<int>(received_ * 100 / total_) : -1;
    state_ = tracker->state;
    id_ = tracker->id();
    suggested_name_ = tracker->suggested_name;
  }

  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == DownloadTracker::State::kInProgress; }
  bool IsComplete() override { return state_ == DownloadTracker::State::kComplete; }
  bool IsCanceled() override { return state_ == DownloadTracker::State::kCanceled; }
  // A finished download reports 100 even when its total size was never known.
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

// The place a download goes when the handler names none: the user's download folder
// and the server's name, reduced to a plain file name.
std::string DefaultDownloadPath(const std::string& suggested_name) {
  // Falls back to the home folder when there is no download folder. Only the last part of the name
  // is kept, so "a/b/report.pdf" becomes "report.pdf", and an empty name becomes "download".
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  GCharPtr base(g_path_get_basename(suggested_name.empty() ? "download" : suggested_name.c_str()));
  GCharPtr joined(g_build_filename(folder ? folder : g_get_home_dir(), base.get(), nullptr));
  return joined.get();
}

void SaveTo(WebKitDownload* download, const std::string& path, bool allow_overwrite) {
  // g_filename_to_uri rejects a relative path, so such a destination cancels the download rather
  // than leaving it waiting.
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  // Overwriting is allowed only when the save dialog has already confirmed it.
  webkit_download_set_allow_overwrite(download, allow_overwrite);
  webkit_download_set_destination(download, uri.get());
}

// The desktop's save dialog (a portal where there is one): the user confirms or changes
// the place; cancelling it cancels the download.
void AskWhereToSave(CefRefPtr<DownloadTracker> tracker, const std::string& proposed) {
  CefRefPtr<BrowserImpl> browser = tracker->browser();
  GtkWindow* parent = nullptr;
  // Only a real on-screen toplevel becomes the parent. Offscreen views get a dialog that has no
  // parent and is not modal.
  if (WebKitWebView* view = browser->view()) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel) && !GTK_IS_OFFSCREEN_WINDOW(toplevel)) parent = GTK_WINDOW(toplevel);
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("另存为", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)", "取消(_C)");
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
  GCharPtr folder(g_path_get_dirname(proposed.c_str()));
  GCharPtr name(g_path_get_basename(proposed.c_str()));
  // The proposed folder is used only if it exists, while the proposed name is always filled in.
  if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(file_chooser, folder.get());
  gtk_file_chooser_set_current_name(file_chooser, name.get());

  // Holds a tracker reference while the response handler is connected. The connection's destroy
  // notify deletes it.
  struct Pending {
    CefRefPtr<DownloadTracker> tracker;
  };
  auto* pending = new Pending{tracker};
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        WebKitDownload* download = waiting->tracker->download();
        // Any answer other than accept, including closing the dialog, cancels the download.
        GCharPtr chosen(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                        : nullptr);
        if (chosen) {
          // The dialog has asked before replacing a file.
          SaveTo(download, chosen.get(), true);
        } else {
          CEF_LOG_INFO("download of {} cancelled in the save dialog", waiting->tracker->suggested_name);
          webkit_download_cancel(download);
        }
        // The dialog's own reference goes once it has answered.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer d) -> gboolean {
          g_object_unref(d);
          return G_SOURCE_REMOVE;
        }, dialog, nullptr);
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  CEF_LOG_INFO("asking where to save {}", name.get());
  // Returns at once, and the choice arrives later through "response".
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  explicit BeforeDownloadCallbackImpl(CefRefPtr<DownloadTracker> tracker) : tracker_(std::move(tracker)) {}

  // Only the first call counts. An empty path means the default path, and once the download has
  // ended the call just marks the destination as decided.
  void Continue(const CefString& download_path, bool show_dialog) override {
    if (!tracker_ || tracker_->destination_decided) return;
    tracker_->destination_decided = true;
    if (tracker_->state != DownloadTracker::State::kInProgress) return;
    std::string path = download_path.ToString();
    if (path.empty()) path = DefaultDownloadPath(tracker_->suggested_name);
    if (show_dialog) {
      AskWhereToSave(tracker_, path);
    } else {
      SaveTo(tracker_->download(), path, false);
    }
  }

 private:
  CefRefPtr<DownloadTracker> tracker_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

// Ids start at 1 and grow with each tracked download, so each id is used once per run.
uint32_t g_last_download_id = 0;

// The tracker itself is passed as the callback, so the handler can cancel from any report.
void Report(DownloadTracker* tracker) {
  CefRefPtr<BrowserImpl> browser = tracker->browser();
  if (auto handler = browser->DownloadHandler()) {
    handler->OnDownloadUpdated(browser.get(), new DownloadItemImpl(tracker), tracker);
  }
}

// Always returns TRUE, so WebKit waits for a destination to be set later, from Continue or from
// the dialog. Without a handler the download is cancelled.
gboolean OnDecideDestination(WebKitDownload*, const char* suggested, gpointer data) {
  auto* tracker = static_cast<DownloadTracker*>(data);
  CefRefPtr<BrowserImpl> browser = tracker->browser();
  tracker->suggested_name = suggested ? suggested : "";
  auto handler = browser->DownloadHandler();
  if (!handler) {
    webkit_download_cancel(tracker->download());
    return TRUE;
  }
  // Starts with the one reference held here. If the handler keeps it, there is a second reference,
  // and Continue may come after this returns.
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl(tracker);
  handler->OnBeforeDownload(browser.get(), new DownloadItemImpl(tracker), tracker->suggested_name,
                            callback.get());
  // Neither continued nor kept for later: the download does not happen.
  if (!tracker->destination_decided && callback->HasOneRef()) webkit_download_cancel(tracker->download());
  return TRUE;
}

// Every chunk of data brings a fresh report with the current byte counts.
void OnReceivedData(WebKitDownload*, guint64, gpointer data) {
  Report(static_cast<DownloadTracker*>(data));
}

void OnFailed(WebKitDownload*, GError*, gpointer data) {
  auto* tracker = static_cast<DownloadTracker*>(data);
  // A failure of any kind, a cancel included, is reported as cancelled.
  tracker->state = DownloadTracker::State::kCanceled;
  Report(tracker);
}

void OnFinished(WebKitDownload*, gpointer data) {
  // The local reference keeps the tracker alive while the disconnect below drops the connections'
  // references.
  CefRefPtr<DownloadTracker> tracker(static_cast<DownloadTracker*>(data));
  // "failed" comes before "finished" for a failed download.
  if (tracker->state != DownloadTracker::State::kCanceled) {
    tracker->state = DownloadTracker::State::kComplete;
    Report(tracker.get());
  }
  // "finished" is the last signal: the tracker lets go of the download.
  g_signal_handlers_disconnect_by_data(tracker->download(), tracker.get());
}

// Each connection's destroy notify gives back the one reference that connection took.
void ReleaseTracker(gpointer data, GClosure*) { static_cast<DownloadTracker*>(data)->Release(); }

}  // namespace

// Each of the four connections adds a reference and gives it back when disconnected. The tracker
// lives until OnFinished disconnects them all.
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
