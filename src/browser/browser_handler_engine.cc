// The engine's questions and notifications: answered here or by the delegate at once,
// or posted to the delegate (notifications). Every one arrives on the UI thread.

#include <gtk/gtk.h>

#include <cstring>

#include "browser/browser_handler.h"

namespace ui_comp {

// --- CefRenderHandler: windowless browsers ---

bool BrowserHandler::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  // Only a real toplevel counts: gtk_widget_get_toplevel returns the widget itself when it is not
  // inside one, so the check yields false for a host that is not yet in a window. The frame
  // extents include the window manager's decorations.
  NBASE_CHECK_THREAD(thread_checker_);
  CefWindowHandle host = GetHostWindow();
  GtkWidget* toplevel = host ? gtk_widget_get_toplevel(host) : nullptr;
  GdkWindow* window = toplevel && gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
  if (!window) return false;
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  rect = CefRect(frame.x, frame.y, frame.width, frame.height);
  return true;
}

// Adds three offsets: the drawing window's screen origin, the host's allocation (only for a widget
// without its own GdkWindow, whose allocation is relative to its parent's window), and the view's
// place in the host. Example: origin (100,50), allocation (10,20), view at (30,40), point (5,5)
// gives (145,115).
bool BrowserHandler::GetScreenPoint(CefRefPtr<CefBrowser>, int view_x, int view_y, int& screen_x, int& screen_y) {
  NBASE_CHECK_THREAD(thread_checker_);
  CefWindowHandle host = GetHostWindow();
  GdkWindow* window = host ? gtk_widget_get_window(host) : nullptr;
  if (!window) return false;
  // The host's own place within the window that draws it.
  GtkAllocation place;
  gtk_widget_get_allocation(host, &place);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  if (!gtk_widget_get_has_window(host)) {
    x += place.x;
    y += place.y;
  }
  // The view sits where the control put it in the host window.
  const ui::UiRect view = GetViewRect();
  screen_x = x + view.left + view_x;
  screen_y = y + view.top + view_y;
  return true;
}

// Only the size is reported, at origin 0,0; the view's place on screen is added in GetScreenPoint
// instead. A view_rect_ of 800×600 reports (0,0,800,600).
void BrowserHandler::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  NBASE_CHECK_THREAD(thread_checker_);
  rect = CefRect(0, 0, view_rect_.Width(), view_rect_.Height());
}

// Posted rather than called, so the delegate learns of the drop-down on its own turn, after this
// call has returned.
void BrowserHandler::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  PostToDelegate([browser, show](HandlerDelegate* d) { d->OnPopupShow(browser, show); });
}

void BrowserHandler::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
  PostToDelegate([browser, rect](HandlerDelegate* d) { d->OnPopupSize(browser, rect); });
}

// The engine's buffer lives only for this call, so its bytes are copied into paint_buffer_ before
// posting. The buffer only grows; a smaller frame reuses the larger allocation. The posted task
// carries a pointer to that member rather than its own copy, so the delegate reads the member as
// it is when the task runs. Example: 800×600 at 4 bytes a pixel copies 1,920,000 bytes.
void BrowserHandler::OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type,
                             const RectList& dirty_rects, const void* buffer, int width,
                             int height) {
  NBASE_CHECK_THREAD(thread_checker_);
  if (!delegate_ || !buffer || width <= 0 || height <= 0) return;
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  if (paint_buffer_.size() < size) paint_buffer_.resize(size + 1);
  std::memcpy(&paint_buffer_[0], buffer, size);
  const std::string* pixels = &paint_buffer_;
  PostToDelegate([browser, type, dirty_rects, pixels, width, height](HandlerDelegate* d) {
    d->OnPaint(browser, type, dirty_rects, pixels, width, height);
  });
}

// Sets the cursor straight on the host's GdkWindow, treating the engine's cursor handle as a
// GdkCursor; a host without a window leaves the cursor unchanged.
void BrowserHandler::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor, CursorType,
                                    const CefCursorInfo&) {
  NBASE_CHECK_THREAD(thread_checker_);
  CefWindowHandle host = GetHostWindow();
  GdkWindow* window = host ? gtk_widget_get_window(host) : nullptr;
  if (window) gdk_window_set_cursor(window, static_cast<GdkCursor*>(cursor));
}

// --- CefContextMenuHandler ---

void BrowserHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model) {
  // For an image, any existing items are cleared and replaced by copy and save-as at the top, a
  // separator, and print at the end. The delegate then sees and may change the model. With no
  // delegate, any menu whose flags include PAGE or FRAME is emptied, including an image menu built
  // just above if those flags are set too.
  NBASE_CHECK_THREAD(thread_checker_);
  if (!params || !model) return;
  const int flags = params->GetTypeFlags();
  if ((flags & CM_TYPEFLAG_MEDIA) && params->GetMediaType() == CM_MEDIATYPE_IMAGE) {
    if (model->GetCount() > 0) model->Clear();
    model->InsertItemAt(0, kCommandCopyImage, "复制图片");
    model->InsertItemAt(1, kCommandSaveImage, "图片另存为...");
    model->InsertSeparatorAt(2);
    model->AddItem(MENU_ID_PRINT, "打印");
  }
  if (delegate_) {
    delegate_->OnBeforeContextMenu(browser, frame, params, model);
  } else if ((flags & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) && model->GetCount() > 0) {
    model->Clear();
  }
}

// Copy runs the frame's copy command. Save starts a download of the image's source address through
// the frame's own browser host; an empty address starts nothing. Either way the delegate is still
// asked, and its answer, or false without one, is returned.
bool BrowserHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          EventFlags event_flags) {
  NBASE_CHECK_THREAD(thread_checker_);
  if (frame && command_id == kCommandCopyImage) {
    frame->Copy();
  } else if (frame && command_id == kCommandSaveImage) {
    // The image under the pointer, whose address the menu's parameters carry.
    const CefString image = params ? params->GetSourceUrl() : CefString();
    if (auto owner = frame->GetBrowser()) {
      if (auto host = owner->GetHost(); host && !image.empty()) host->StartDownload(image);
    }
  }
  return delegate_ ? delegate_->OnContextMenuCommand(browser, frame, params, command_id, event_flags)
                   : false;
}

// --- CefDisplayHandler ---

void BrowserHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
  PostToDelegate([browser, frame, url](HandlerDelegate* d) { d->OnAddressChange(browser, frame, url); });
}

void BrowserHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  PostToDelegate([browser, title](HandlerDelegate* d) { d->OnTitleChange(browser, title); });
}

// Returning true keeps every console message out of the engine's log output.
bool BrowserHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t, const CefString&,
                                      const CefString&, int) {
  NBASE_CHECK_THREAD(thread_checker_);
  return true;
}

// --- CefJSDialogHandler: every alert, confirm and prompt is dismissed unseen ---

bool BrowserHandler::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, JSDialogType,
                                const CefString&, const CefString&, CefRefPtr<CefJSDialogCallback>,
                                bool& suppress_message) {
  // suppress_message plus false makes the engine drop the dialog without showing it, so no script
  // waits on an answer.
  NBASE_CHECK_THREAD(thread_checker_);
  suppress_message = true;
  return false;
}

// --- CefLoadHandler ---

void BrowserHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading,
                                          bool can_go_back, bool can_go_forward) {
  // Posted; the same holds for load start, end and error. Load start drops the transition type.
  PostToDelegate([browser, is_loading, can_go_back, can_go_forward](HandlerDelegate* d) {
    d->OnLoadingStateChange(browser, is_loading, can_go_back, can_go_forward);
  });
}

void BrowserHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 TransitionType) {
  PostToDelegate([browser, frame](HandlerDelegate* d) { d->OnLoadStart(browser, frame); });
}

void BrowserHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               int http_status_code) {
  PostToDelegate([browser, frame, http_status_code](HandlerDelegate* d) {
    d->OnLoadEnd(browser, frame, http_status_code);
  });
}

void BrowserHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 ErrorCode error_code, const CefString& error_text,
                                 const CefString& failed_url) {
  PostToDelegate([browser, frame, error_code, error_text, failed_url](HandlerDelegate* d) {
    d->OnLoadError(browser, frame, error_code, error_text, failed_url);
  });
}

// --- CefRequestHandler ---

bool BrowserHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool, bool is_redirect) {
  // The delegate decides: true from it cancels the navigation. With no delegate every navigation
  // goes ahead. The user-gesture flag is not forwarded.
  NBASE_CHECK_THREAD(thread_checker_);
  return delegate_ ? delegate_->OnBeforeBrowse(browser, frame, request, is_redirect) : false;
}

bool BrowserHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t new_size,
                                    CefRefPtr<CefRequestCallback> callback) {
  // Grants a quota request only when new_size is at most kMaxQuotaBytes, answering through the
  // callback at once; true tells the engine the callback carries the answer.
  NBASE_CHECK_THREAD(thread_checker_);
  if (callback) callback->Continue(new_size <= kMaxQuotaBytes);
  return true;
}

void BrowserHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                               TerminationStatus status) {
  PostToDelegate([browser, status](HandlerDelegate* d) { d->OnRenderProcessTerminated(browser, status); });
}

void BrowserHandler::OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser) {
  // Unresponsive and responsive both go to one delegate method, told apart by the bool: false
  // here, true below.
  PostToDelegate([browser](HandlerDelegate* d) { d->OnRenderProcessResponsiveness(browser, false); });
}

void BrowserHandler::OnRenderProcessResponsive(CefRefPtr<CefBrowser> browser) {
  PostToDelegate([browser](HandlerDelegate* d) { d->OnRenderProcessResponsiveness(browser, true); });
}

// --- CefDownloadHandler: without a delegate the download is not continued ---

void BrowserHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  // Called directly, not posted, so the delegate gets the callback while the engine is still
  // waiting on it.
  NBASE_CHECK_THREAD(thread_checker_);
  if (delegate_) delegate_->OnBeforeDownload(browser, download_item, suggested_name, callback);
}

void BrowserHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  // Progress updates are posted with the item and callback references, so the delegate may cancel
  // or pause later through them.
  PostToDelegate([browser, download_item, callback](HandlerDelegate* d) {
    d->OnDownloadUpdated(browser, download_item, callback);
  });
}

// --- CefDialogHandler ---

bool BrowserHandler::OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  // True from the delegate means it shows its own dialog and answers through the callback; false
  // lets the engine show its default dialog.
  NBASE_CHECK_THREAD(thread_checker_);
  return delegate_ ? delegate_->OnFileDialog(browser, mode, title, default_file_path, accept_filters,
                                             selected_accept_filter, callback)
                   : false;
}

}  // namespace ui_comp
