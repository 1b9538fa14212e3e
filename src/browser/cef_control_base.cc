/*
 * Implements the shared browser control. InitBrowser makes a BrowserHandler bound to the control's
 * host widget, with the control as its delegate, then lets the derived class prepare the handler
 * and create the browser; TearDownBrowser closes that browser and detaches. Navigation and
 * function registration go through the handler's browser and are skipped while there is none,
 * except LoadURL, which queues itself until creation. Each engine event lands in a delegate method
 * that forwards to the matching cb_ member when set. Load and address events also set event_frame_
 * for the callback's duration through EventFrameScope.
 */
#include "browser/cef_control_base.h"

#include "browser/kit_host_widget.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"

namespace ui_comp {

CefControlBase::~CefControlBase() = default;

// Saves the current event frame and installs the event's frame. Restoring the saved frame rather
// than null keeps an outer event's frame right when one callback triggers another event.
class CefControlBase::EventFrameScope {
 public:
  EventFrameScope(CefControlBase* control, CefRefPtr<CefFrame> frame)
      : control_(control), flag_(control->GetWeakFlag()), previous_(control->event_frame_) {
    control_->event_frame_ = std::move(frame);
  }
  // A callback may destroy the control.
  ~EventFrameScope() {
    if (!flag_.expired()) control_->event_frame_ = previous_;
  }

 private:
  CefControlBase* control_;
  std::weak_ptr<nbase::WeakFlag> flag_;
  CefRefPtr<CefFrame> previous_;
};

// Does nothing before InitBrowser. The browser is closed with force set, and browser_handler_
// keeps holding the handler afterwards.
void CefControlBase::TearDownBrowser() {
  if (!browser_handler_) return;
  if (CefRefPtr<CefBrowser> browser = browser_handler_->GetBrowser()) {
    if (auto host = browser->GetHost()) host->CloseBrowser(true);
  }
  // Later engine events for this browser find nobody.
  browser_handler_->SetHostWindow(nullptr);
  browser_handler_->SetHandlerDelegate(nullptr);
}

void CefControlBase::InitBrowser() {
  // Host window and delegate are set before PrepareHandler and CreateBrowserInstance, so the new
  // browser's first events already reach this control.
  browser_handler_ = new BrowserHandler();
  browser_handler_->SetHostWindow(FindKitHostWidget(GetWindow()));
  browser_handler_->SetHandlerDelegate(this);
  PrepareHandler();
  CreateBrowserInstance();
  // An existing bridge is kept, so a second InitBrowser does not drop functions already
  // registered.
  if (!js_bridge_) js_bridge_ = std::make_shared<CefJSBridge>();
}

void CefControlBase::LoadURL(const CefString& url) {
  // The thread check only runs once the control sits in a window; before that any thread passes.
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (!browser_handler_) return;
  if (CefRefPtr<CefBrowser> browser = browser_handler_->GetBrowser()) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->LoadURL(url);
    return;
  }
  // No browser yet: the load is queued on the handler as an after-create task that calls LoadURL
  // again. Once the handler has its browser, the repeated call takes the branch above.
  CefControlBase* self = this;
  browser_handler_->AddAfterCreateTask(ToWeakCallback([self, url] { self->LoadURL(url); }));
}

// Without a browser this does nothing, and unlike LoadURL nothing is queued; the same holds for
// GoForward and Reload.
void CefControlBase::GoBack() {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GoBack();
}

void CefControlBase::GoForward() {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GoForward();
}

void CefControlBase::Reload() {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->Reload();
}

CefRefPtr<CefBrowser> CefControlBase::GetBrowser() {
  return browser_handler_ ? browser_handler_->GetBrowser() : nullptr;
}

// Each step may be null, and a null anywhere gives a null handle.
CefWindowHandle CefControlBase::GetBrowserWindow() {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  return host ? host->GetWindowHandle() : nullptr;
}

// A global function is passed on with a null browser, so the bridge keys it under -1 and it
// answers calls from any browser. Otherwise it is keyed to this browser's identifier. A browser
// must already exist even for a global registration.
bool CefControlBase::RegisterCppFunction(const std::wstring& function_name, CppFunction function,
                                         bool global_function) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser || !js_bridge_) return false;
  return js_bridge_->RegisterCppFunction(CefString(nbase::UTF16ToUTF8(function_name)), std::move(function),
                                         global_function ? nullptr : browser);
}

// The flag is cleared and false reported only after the host was asked to close. With no browser
// the flag stays set and nothing is reported.
void CefControlBase::CloseDevTools() {
  if (!devtool_attached_) return;
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return;
  if (auto host = browser->GetHost()) host->CloseDevTools();
  devtool_attached_ = false;
  if (cb_devtool_visible_change_) cb_devtool_visible_change_(false);
}

// "page?a=1#top" gives "page?a=1". Without '#', find returns npos and substr keeps the whole text.
std::string CefControlBase::StripUrlFragment(const std::string& url) {
  return url.substr(0, url.find('#'));
}

// --- delegate ---

void CefControlBase::SyncWindowPos() { SetPos(GetPos()); }

void CefControlBase::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (cb_before_menu_) cb_before_menu_(params, model);
}

bool CefControlBase::OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          CefContextMenuHandler::EventFlags event_flags) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  // With no callback the command counts as unhandled (false).
  return cb_menu_command_ ? cb_menu_command_(params, command_id, event_flags) : false;
}

void CefControlBase::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& url) {
  // The flag is taken before cb_url_change_ runs because that callback may destroy the control.
  // The expiry check below then keeps the rest from touching freed members.
  std::weak_ptr<nbase::WeakFlag> alive = GetWeakFlag();
  if (cb_url_change_) {
    EventFrameScope scope(this, frame);
    cb_url_change_(url.ToWString());
  }
  if (alive.expired()) return;
  // Sub-frame address changes reach cb_url_change_ only; url_ tracks the main frame alone.
  if (!frame || !frame->IsMain()) return;
  const CefString old_url = url_;
  // url_ is read from the frame itself, not from the event's url argument.
  url_ = frame->GetURL();
  // Fragment-only moves are not reported: "p#a" to "p#b" both strip to "p", so nothing fires,
  // while "p" to "q" fires with the full old and new URLs.
  if (cb_main_url_change_ && StripUrlFragment(old_url.ToString()) != StripUrlFragment(url_.ToString())) {
    cb_main_url_change_(old_url, url_);
  }
}

void CefControlBase::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  if (cb_title_change_) cb_title_change_(title.ToWString());
}

void CefControlBase::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool is_loading, bool can_go_back,
                                          bool can_go_forward) {
  if (cb_loadstate_change_) cb_loadstate_change_(is_loading, can_go_back, can_go_forward);
}

// Returns before building the scope when no callback is set, so event_frame_ only changes while a
// callback runs; OnLoadEnd and OnLoadError do the same.
void CefControlBase::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
  if (!cb_load_start_) return;
  EventFrameScope scope(this, frame);
  cb_load_start_();
}

void CefControlBase::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int http_status_code) {
  if (!cb_load_end_) return;
  EventFrameScope scope(this, frame);
  cb_load_end_(http_status_code);
}

void CefControlBase::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t error_code,
                                 const CefString& error_text, const CefString& failed_url) {
  if (!cb_load_error_) return;
  EventFrameScope scope(this, frame);
  cb_load_error_(error_code, error_text, failed_url);
}

bool CefControlBase::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                   const CefString&, CefLifeSpanHandler::WindowOpenDisposition, bool,
                                   const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                   CefBrowserSettings&, bool*) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  // An empty target URL is never passed on. The engine gets false both then and when no callback
  // is set.
  if (target_url.empty() || !cb_link_click_) return false;
  return cb_link_click_(target_url.ToWString());
}

void CefControlBase::OnRenderProcessResponsiveness(CefRefPtr<CefBrowser>, bool responsive) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (cb_responsiveness_change_) cb_responsiveness_change_(responsive);
}

void CefControlBase::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (cb_after_created_) cb_after_created_(browser);
}

void CefControlBase::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (cb_before_close_) cb_before_close_(browser);
}

bool CefControlBase::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  return cb_before_browse_ ? cb_before_browse_(browser, frame, request, is_redirect) : false;
}

void CefControlBase::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  if (cb_protocol_execution_) cb_protocol_execution_(browser, url, allow_os_execution);
}

// Answers RV_CONTINUE without a callback. The callback's second argument is always false from
// here.
cef_return_value_t CefControlBase::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                        CefRefPtr<CefRequest> request,
                                                        CefRefPtr<CefRequestCallback>) {
  return cb_before_resource_load_ ? cb_before_resource_load_(request, false) : RV_CONTINUE;
}

void CefControlBase::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (cb_before_download_) cb_before_download_(browser, download_item, suggested_name, callback);
}

void CefControlBase::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  if (cb_download_updated_) cb_download_updated_(browser, download_item, callback);
}

bool CefControlBase::OnFileDialog(CefRefPtr<CefBrowser>, CefDialogHandler::FileDialogMode mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters, int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  return cb_file_dialog_ ? cb_file_dialog_(mode, title, default_file_path, accept_filters,
                                           selected_accept_filter, callback)
                         : false;
}

// Without a bridge the call is refused and no answer is sent from here.
bool CefControlBase::OnCallCppFunction(const cef_protocol::CallCppFunction& call, CefRefPtr<CefBrowser> browser) {
  if (GetWindow()) NBASE_CHECK_THREAD(GetWindow()->thread_checker());
  if (!js_bridge_) return false;
  return js_bridge_->RunCppFunction(call.function_name, call.parameters, call.callback_id, browser);
}

}  // namespace ui_comp
