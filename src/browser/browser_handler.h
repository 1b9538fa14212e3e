#pragma once
// The engine client of every browser the program creates. The engine runs on the kit's
// UI thread and calls the handler there (checked at each entry point). A question (the
// engine waits for the answer) is answered at once, by the handler or by its delegate. A
// notification reaches the delegate one way: posted to the UI thread's task queue, in the
// order the engine gave it, bound to the delegate's weak flag, so the delegate never runs
// inside the engine's own call and one that is gone hears nothing more. The handler's own
// books (current browser, list, browser count) change at once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/unregisted_callback_list.h"
#include "cef/cef_client.h"
#include "cef/cef_task.h"
#include "kit/base/callback.h"
#include "kit/base/thread_check.h"
#include "kit/ui/ui_types.h"

namespace ui_comp {

class BrowserHandler : public virtual nbase::SupportWeakCallback,
                       public CefClient,
                       public CefLifeSpanHandler,
                       public CefRenderHandler,
                       public CefContextMenuHandler,
                       public CefDisplayHandler,
                       public CefDragHandler,
                       public CefJSDialogHandler,
                       public CefKeyboardHandler,
                       public CefLoadHandler,
                       public CefRequestHandler,
                       public CefDownloadHandler,
                       public CefDialogHandler {
 public:
  // The owner of a browser, on the UI thread. "notification": posted, bound to the weak
  // flag below; "question": asked at once, inside the engine's call.
  class HandlerDelegate {
   public:
    virtual ~HandlerDelegate() = default;
    // The flag that notifications are bound to: expired once the delegate is gone.
    virtual std::weak_ptr<nbase::WeakFlag> GetDelegateWeakFlag() const = 0;

    // notification
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, CefRenderHandler::PaintElementType type,
                         const CefRenderHandler::RectList& dirty_rects, const std::string* buffer,
                         int width, int height) = 0;
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) = 0;
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) = 0;
    // notification: right after OnAfterCreated, windowed browsers only
    virtual void SyncWindowPos() = 0;
    // question
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params,
                                     CefRefPtr<CefMenuModel> model) = 0;
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int command_id,
                                      CefContextMenuHandler::EventFlags event_flags) = 0;
    // notification
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 const CefString& url) = 0;
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading,
                                      bool can_go_back, bool can_go_forward) = 0;
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) = 0;
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int http_status_code) = 0;
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             cef_errorcode_t error_code, const CefString& error_text,
                             const CefString& failed_url) = 0;
    // question
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& target_url, const CefString& target_frame_name,
                               CefLifeSpanHandler::WindowOpenDisposition target_disposition,
                               bool user_gesture, const CefPopupFeatures& popup_features,
                               CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                               CefBrowserSettings& settings, bool* no_javascript_access) = 0;
    // notification
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    // question
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) = 0;
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                     bool& allow_os_execution) = 0;
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefRequestCallback> callback) = 0;
    // notification
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                           CefRequestHandler::TerminationStatus status) = 0;
    // notification: the browser's web process stopped answering (false) or answers again,
    // or has ended (true).
    virtual void OnRenderProcessResponsiveness(CefRefPtr<CefBrowser> browser, bool responsive) {}
    // question: where the download goes (the callback may also answer later)
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    // notification: the item is the download's state when the engine reported it
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) = 0;
    // question
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, CefDialogHandler::FileDialogMode mode,
                              const CefString& title, const CefString& default_file_path,
                              const std::vector<CefString>& accept_filters,
                              int selected_accept_filter,
                              CefRefPtr<CefFileDialogCallback> callback) = 0;
    // notification: a page call that passed the engine layer's gate; an unknown function
    // is answered then, a known one runs on a task of its own
    virtual bool OnCallCppFunction(const cef_protocol::CallCppFunction& call, CefRefPtr<CefBrowser> browser) = 0;
  };

  // Image context menu: the engine's first two free command ids, and its print command.
  static constexpr int kCommandCopyImage = MENU_ID_USER_FIRST;
  static constexpr int kCommandSaveImage = MENU_ID_USER_FIRST + 1;
  // Largest storage a page is granted.
  static constexpr int64_t kMaxQuotaBytes = 20 * 1024 * 1024;

  BrowserHandler() = default;
  ~BrowserHandler() override = default;

  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                   bool& allow_os_execution);

  // --- for the controls (kit UI thread) ---
  void SetHostWindow(CefWindowHandle window);
  CefWindowHandle GetHostWindow();
  void SetHandlerDelegate(HandlerDelegate* delegate);
  CefRefPtr<CefBrowser> GetBrowser();
  CefRefPtr<CefBrowserHost> GetBrowserHost();
  // Runs once the next browser of this handler exists; returns the closure that
  // takes the task out again.
  std::function<void()> AddAfterCreateTask(const std::function<void()>& task);
  // Any thread; stored on the UI thread (at once when called there).
  void SetViewRect(const ui::UiRect& rect);
  ui::UiRect GetViewRect();
  // Asks the engine to close every browser of this handler.
  void CloseAllBrowser();
  bool IsEditableFocused();

  // --- CefClient ---
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // The page bridge: a page call goes to the delegate (a notification); a focus change is
  // kept.
  bool OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const cef_protocol::CallCppFunction& call) override;
  bool OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const cef_protocol::FocusedNodeChanged& focus) override;

  // --- CefLifeSpanHandler ---
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue>& extra_info,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // --- CefRenderHandler (windowless browsers only) ---
  // The screen rectangle of the host window's top-level window; false without one.
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  // A point of the view in screen coordinates; false without a host window.
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int view_x, int view_y, int& screen_x,
                      int& screen_y) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirty_rects,
               const void* buffer, int width, int height) override;
  // Shows the page's pointer over the host window.
  void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CursorType type,
                      const CefCursorInfo& custom_cursor_info) override;

  // --- CefContextMenuHandler ---
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            EventFlags event_flags) override;

  // --- CefDisplayHandler ---
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                        const CefString& message, const CefString& source, int line) override;

  // --- CefJSDialogHandler ---
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                  JSDialogType dialog_type, const CefString& message_text,
                  const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override;

  // --- CefLoadHandler ---
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                 int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode error_code,
                   const CefString& error_text, const CefString& failed_url) override;

  // --- CefRequestHandler ---
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool user_gesture, bool is_redirect) override;
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64_t new_size,
                      CefRefPtr<CefRequestCallback> callback) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;
  void OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser) override;
  void OnRenderProcessResponsive(CefRefPtr<CefBrowser> browser) override;

  // --- CefDownloadHandler ---
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // --- CefDialogHandler ---
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                    const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                    int selected_accept_filter, CefRefPtr<CefFileDialogCallback> callback) override;

 private:
  // The one way of notifications: `call(delegate)` posted to the UI thread's task queue,
  // bound to the delegate's weak flag; nothing without a delegate.
  void PostToDelegate(std::function<void(HandlerDelegate*)> call);
  HandlerDelegate* delegate();

  // The engine calls from the UI thread's loop, and the controls from the same thread:
  // the members below belong to it, the one that made the handler (checked at each entry
  // point); no lock.
  nbase::ThreadChecker thread_checker_;
  CefRefPtr<CefBrowser> browser_;
  std::vector<CefRefPtr<CefBrowser>> browser_list_;
  CefWindowHandle host_window_ = nullptr;
  HandlerDelegate* delegate_ = nullptr;
  ui::UiRect view_rect_;
  std::string paint_buffer_;
  bool is_focus_oneditable_field_ = false;
  UnregistedCallbackList<std::function<void()>> task_list_after_created_;

  IMPLEMENT_REFCOUNTING(BrowserHandler);
};

}  // namespace ui_comp
