#pragma once
// The engine client of every browser the program creates. The engine calls it on its
// UI thread; questions are answered there (by the handler or, synchronously, by its
// delegate), and every notification is posted to the kit UI thread, bound to the
// delegate's weak flag so that it is dropped once the delegate is gone.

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
  // The owner of a browser. "posted" operations run on the kit UI thread through a task
  // bound to this object's weak flag; "engine" ones synchronously on the engine's UI
  // thread; "UI step" ones from the handler's own step on the kit UI thread.
  class HandlerDelegate {
   public:
    virtual ~HandlerDelegate() = default;
    // The flag that posted notifications are bound to: expired once the delegate is gone.
    virtual std::weak_ptr<nbase::WeakFlag> GetDelegateWeakFlag() const = 0;

    // posted
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, CefRenderHandler::PaintElementType type,
                         const CefRenderHandler::RectList& dirty_rects, const std::string* buffer,
                         int width, int height) = 0;
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) = 0;
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) = 0;
    // UI step
    virtual void SyncWindowPos() = 0;
    // engine
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params,
                                     CefRefPtr<CefMenuModel> model) = 0;
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int command_id,
                                      CefContextMenuHandler::EventFlags event_flags) = 0;
    // posted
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
    // engine
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& target_url, const CefString& target_frame_name,
                               CefLifeSpanHandler::WindowOpenDisposition target_disposition,
                               bool user_gesture, const CefPopupFeatures& popup_features,
                               CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                               CefBrowserSettings& settings, bool* no_javascript_access) = 0;
    // UI step
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    // engine
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) = 0;
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                     bool& allow_os_execution) = 0;
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefRequestCallback> callback) = 0;
    // posted
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                           CefRequestHandler::TerminationStatus status) = 0;
    // posted: the browser's web process stopped answering (false) or answers again, or
    // has ended (true).
    virtual void OnRenderProcessResponsiveness(CefRefPtr<CefBrowser> browser, bool responsive) {}
    // engine
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) = 0;
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, CefDialogHandler::FileDialogMode mode,
                              const CefString& title, const CefString& default_file_path,
                              const std::vector<CefString>& accept_filters,
                              int selected_accept_filter,
                              CefRefPtr<CefFileDialogCallback> callback) = 0;
    // engine: a page call that passed the engine layer's gate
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
  // Any thread; stored on the engine's (= the kit's) UI thread.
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
  // The page bridge: a page call goes to the delegate; a focus change is kept.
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
  // The after-created and before-close steps, on the kit UI thread.
  void AfterCreatedStep(CefRefPtr<CefBrowser> browser);
  void BeforeCloseStep(CefRefPtr<CefBrowser> browser);
  // Posts `call(delegate)` to the kit UI thread, bound to the delegate's weak flag.
  void PostToDelegate(std::function<void(HandlerDelegate*)> call);
  HandlerDelegate* delegate();

  // The engine runs its callbacks on the GLib main loop, which is the kit's UI loop, and
  // the controls call from there too: the members below belong to that one thread, the
  // one that made the handler (checked at each entry point); no lock.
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
