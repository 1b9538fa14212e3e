#pragma once
// The kit control that hosts one browser: the common part. It is the delegate of its own
// browser handler and turns the engine's events into settable callbacks; it offers
// navigation, native page functions and developer tools. UI thread only (the engine runs
// there too; checked). A callback marked "asked" answers inside the engine's call; the
// others are notifications, each on a task of its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_handler.h"
#include "browser/cef_js_bridge.h"
#include "kit/ui/control.h"

namespace ui_comp {

// Asked.
using OnBeforeMenuEvent = std::function<void(CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model)>;
using OnMenuCommandEvent = std::function<bool(CefRefPtr<CefContextMenuParams> params, int command_id,
                                              CefContextMenuHandler::EventFlags event_flags)>;
// Notification.
using OnTitleChangeEvent = std::function<void(const std::wstring& title)>;
// Asked (the engine never asks it: there is no resource-request handler).
using OnBeforeResourceLoadEvent = std::function<cef_return_value_t(CefRefPtr<CefRequest> request, bool is_task_flag)>;
// Notifications.
using OnUrlChangeEvent = std::function<void(const std::wstring& url)>;
using OnMainUrlChangeEvent = std::function<void(const CefString& old_url, const CefString& new_url)>;
// Asked: true loads the target in this browser.
using OnLinkClickEvent = std::function<bool(const std::wstring& url)>;
// Notifications.
using OnLoadingStateChangeEvent = std::function<void(bool is_loading, bool can_go_back, bool can_go_forward)>;
using OnLoadStartEvent = std::function<void()>;
using OnLoadEndEvent = std::function<void(int http_status_code)>;
using OnLoadErrorEvent = std::function<void(cef_errorcode_t error_code, const CefString& error_text,
                                            const CefString& failed_url)>;
using OnAfterCreatedEvent = std::function<void(CefRefPtr<CefBrowser> browser)>;
using OnBeforeCloseEvent = std::function<void(CefRefPtr<CefBrowser> browser)>;
// Asked: true cancels the navigation.
using OnBeforeBrowseEvent = std::function<bool(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               CefRefPtr<CefRequest> request, bool is_redirect)>;
// Asked (never, as the engine has no such question).
using OnProtocolExecutionEvent = std::function<void(CefRefPtr<CefBrowser> browser, const CefString& url,
                                                    bool& allow_os_execution)>;
// Asked: where the download goes (the callback may answer later).
using OnBeforeDownloadEvent = std::function<void(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                                                 const CefString& suggested_name,
                                                 CefRefPtr<CefBeforeDownloadCallback> callback)>;
// Notification.
using OnDownloadUpdatedEvent = std::function<void(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                                                  CefRefPtr<CefDownloadItemCallback> callback)>;
// Asked.
using OnFileDialogEvent = std::function<bool(CefDialogHandler::FileDialogMode mode, const CefString& title,
                                             const CefString& default_file_path,
                                             const std::vector<CefString>& accept_filters,
                                             int selected_accept_filter,
                                             CefRefPtr<CefFileDialogCallback> callback)>;
// Notification.
using OnDevToolAttachedStateChangeEvent = std::function<void(bool open)>;
// Kit UI thread: the page's web process stopped answering (false; Reload then ends it) or
// answers again or has ended (true).
using OnResponsivenessChangeEvent = std::function<void(bool responsive)>;

class CefControlBase : public ui::Control, public BrowserHandler::HandlerDelegate {
 public:
  CefControlBase() = default;
  ~CefControlBase() override;

  // Both kinds stand in a skin as <CefControl>.
  std::wstring GetType() const override { return L"CefControl"; }

  void LoadURL(const CefString& url);
  void GoBack();
  void GoForward();
  void Reload();
  // The browser's native widget; null without handler or browser.
  CefWindowHandle GetBrowserWindow();
  CefRefPtr<CefBrowser> GetBrowser();
  // False without a browser yet, or when the name is taken for that target.
  bool RegisterCppFunction(const std::wstring& function_name, CppFunction function, bool global_function = false);

  virtual void RebuildBrowser() { CreateBrowserInstance(); }
  virtual bool OpenDevTools(ui::Control* view) = 0;
  virtual void CloseDevTools();
  virtual bool IsDevToolsOpen() const { return devtool_attached_; }
  virtual void CreateBrowserInstance() = 0;

  void SetBeforeContextMenuCallback(const OnBeforeMenuEvent& callback) { cb_before_menu_ = callback; }
  void SetContextMenuCommandCallback(const OnMenuCommandEvent& callback) { cb_menu_command_ = callback; }
  void SetTitleChangeCallback(const OnTitleChangeEvent& callback) { cb_title_change_ = callback; }
  void SetBeforeResourceLoadCallback(const OnBeforeResourceLoadEvent& callback) { cb_before_resource_load_ = callback; }
  void SetAddressChangeCallback(const OnUrlChangeEvent& callback) { cb_url_change_ = callback; }
  void SetMainAddressChangeCallback(const OnMainUrlChangeEvent& callback) { cb_main_url_change_ = callback; }
  void SetPopupUrlCallback(const OnLinkClickEvent& callback) { cb_link_click_ = callback; }
  void SetLoadingStateCallback(const OnLoadingStateChangeEvent& callback) { cb_loadstate_change_ = callback; }
  void SetLoadStartCallback(const OnLoadStartEvent& callback) { cb_load_start_ = callback; }
  void SetLoadEndCallback(const OnLoadEndEvent& callback) { cb_load_end_ = callback; }
  void SetLoadErrorCallback(const OnLoadErrorEvent& callback) { cb_load_error_ = callback; }
  void SetAfterCreatedCallback(const OnAfterCreatedEvent& callback) { cb_after_created_ = callback; }
  void SetBeforeCloseCallback(const OnBeforeCloseEvent& callback) { cb_before_close_ = callback; }
  void SetBeforeBrowseCallback(const OnBeforeBrowseEvent& callback) { cb_before_browse_ = callback; }
  void SetProtocolExecutionCallback(const OnProtocolExecutionEvent& callback) { cb_protocol_execution_ = callback; }
  void SetBeforeDownloadCallback(const OnBeforeDownloadEvent& callback) { cb_before_download_ = callback; }
  void SetDownloadUpdatedCallback(const OnDownloadUpdatedEvent& callback) { cb_download_updated_ = callback; }
  void SetFileDialogCallback(const OnFileDialogEvent& callback) { cb_file_dialog_ = callback; }
  void SetDevToolsStateCallback(const OnDevToolAttachedStateChangeEvent& callback) { cb_devtool_visible_change_ = callback; }
  void SetResponsivenessCallback(const OnResponsivenessChangeEvent& callback) { cb_responsiveness_change_ = callback; }

  // The frame whose event the running load or address callback (4, 8, 9, 10) reports;
  // null outside them. Tells a sub-frame's events from the main frame's.
  CefRefPtr<CefFrame> GetEventFrame() const { return event_frame_; }

  // The text up to the first "#" (all of it when there is none).
  static std::string StripUrlFragment(const std::string& url);

  // --- BrowserHandler::HandlerDelegate ---
  std::weak_ptr<nbase::WeakFlag> GetDelegateWeakFlag() const override { return GetWeakFlag(); }
  void OnPaint(CefRefPtr<CefBrowser>, CefRenderHandler::PaintElementType, const CefRenderHandler::RectList&,
               const std::string*, int, int) override {}
  void OnPopupShow(CefRefPtr<CefBrowser>, bool) override {}
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) override {}
  void SyncWindowPos() override;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            CefContextMenuHandler::EventFlags event_flags) override;
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t error_code,
                   const CefString& error_text, const CefString& failed_url) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name,
                     CefLifeSpanHandler::WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) override;
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefRequestCallback> callback) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, CefRequestHandler::TerminationStatus) override {}
  void OnRenderProcessResponsiveness(CefRefPtr<CefBrowser> browser, bool responsive) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, CefDialogHandler::FileDialogMode mode, const CefString& title,
                    const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                    int selected_accept_filter, CefRefPtr<CefFileDialogCallback> callback) override;
  bool OnCallCppFunction(const cef_protocol::CallCppFunction& call, CefRefPtr<CefBrowser> browser) override;

 protected:
  // Closes the browser and detaches from the handler; run by the derived destructor
  // while the derived part still exists.
  void TearDownBrowser();
  // On the control's first kit window: a browser handler for that window, the browser
  // and the page bridge.
  void InitBrowser();
  // What a kind of control tells the new handler before its browser is made.
  virtual void PrepareHandler() {}
  static CefRect ToCefRect(const ui::UiRect& rect) { return CefRect(rect.left, rect.top, rect.Width(), rect.Height()); }

  CefRefPtr<BrowserHandler> browser_handler_;
  std::shared_ptr<CefJSBridge> js_bridge_;
  CefString url_;
  bool devtool_attached_ = false;

  OnBeforeMenuEvent cb_before_menu_;
  OnMenuCommandEvent cb_menu_command_;
  OnTitleChangeEvent cb_title_change_;
  OnBeforeResourceLoadEvent cb_before_resource_load_;
  OnUrlChangeEvent cb_url_change_;
  OnMainUrlChangeEvent cb_main_url_change_;
  OnLinkClickEvent cb_link_click_;
  OnLoadingStateChangeEvent cb_loadstate_change_;
  OnLoadStartEvent cb_load_start_;
  OnLoadEndEvent cb_load_end_;
  OnLoadErrorEvent cb_load_error_;
  OnAfterCreatedEvent cb_after_created_;
  OnBeforeCloseEvent cb_before_close_;
  OnBeforeBrowseEvent cb_before_browse_;
  OnProtocolExecutionEvent cb_protocol_execution_;
  OnBeforeDownloadEvent cb_before_download_;
  OnDownloadUpdatedEvent cb_download_updated_;
  OnFileDialogEvent cb_file_dialog_;
  OnDevToolAttachedStateChangeEvent cb_devtool_visible_change_;
  OnResponsivenessChangeEvent cb_responsiveness_change_;


 private:
  // Sets the event frame for the lifetime of one callback.
  class EventFrameScope;
  CefRefPtr<CefFrame> event_frame_;
};

}  // namespace ui_comp
