// The web view's signals, turned into the client's handler calls.

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include "cef/cef_task.h"

#include "cef/internal/browser_impl.h"
#include "cef/internal/cef_log.h"
#include "cef/internal/engine_context.h"
#include "cef/internal/error_codes.h"
#include "platform/glib_ptr.h"
#include "cef/internal/origin.h"
#include "cef/internal/web_app_origin.h"

namespace cef_internal {
namespace {

BrowserImpl* Self(gpointer data) { return static_cast<BrowserImpl*>(data); }

class RequestImpl : public CefRequest {
 public:
  RequestImpl(std::string url, std::string method) : url_(std::move(url)), method_(std::move(method)) {}
  bool IsReadOnly() override { return true; }
  CefString GetURL() override { return url_; }
  CefString GetMethod() override { return method_; }

 private:
  std::string url_;
  std::string method_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// Answered inside the "script-dialog" signal, the dialog only takes its values: WebKit
// completes it when the signal returns. Left unanswered, the dialog is kept and closed
// when the handler answers (or lets the callback go).
class JSDialogCallbackImpl : public CefJSDialogCallback {
 public:
  explicit JSDialogCallbackImpl(WebKitScriptDialog* dialog) : dialog_(dialog) {}
  ~JSDialogCallbackImpl() override { Finish(false, CefString()); }

  void Continue(bool success, const CefString& user_input) override { Finish(success, user_input); }
  // The signal returns with the dialog handled.
  void LeaveSignal() {
    if (dialog_) webkit_script_dialog_ref(dialog_);
    owned_ = dialog_ != nullptr;
  }
  // The engine shows its own dialog: this callback no longer answers.
  void Detach() {
    if (dialog_ && owned_) webkit_script_dialog_unref(dialog_);
    dialog_ = nullptr;
  }

 private:
  void Finish(bool success, const CefString& user_input) {
    if (!dialog_) return;
    switch (webkit_script_dialog_get_dialog_type(dialog_)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog_, success);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A cancelled prompt answers null: no text set.
        if (success) webkit_script_dialog_prompt_set_text(dialog_, user_input.c_str());
        break;
      default:
        break;
    }
    if (owned_) {
      webkit_script_dialog_close(dialog_);
      webkit_script_dialog_unref(dialog_);
    }
    dialog_ = nullptr;
  }

  WebKitScriptDialog* dialog_;
  bool owned_ = false;
  IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
};

class FileDialogCallbackImpl : public CefFileDialogCallback {
 public:
  explicit FileDialogCallbackImpl(WebKitFileChooserRequest* request) : request_(RefObject(request)) {}
  ~FileDialogCallbackImpl() override { Cancel(); }

  void Continue(int, const std::vector<CefString>& file_paths) override {
    if (!request_) return;
    std::vector<const char*> files;
    for (const CefString& path : file_paths) files.push_back(path.c_str());
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request_.get(), files.data());
    request_.reset();
  }
  // The engine shows its own chooser: this callback no longer answers.
  void Detach() { request_.reset(); }
  void Cancel() override {
    if (!request_) return;
    webkit_file_chooser_request_cancel(request_.get());
    request_.reset();
  }

 private:
  GObjectPtr<WebKitFileChooserRequest> request_;
  IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

int MainResourceStatus(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

// The refused or cancelled load has finished: the address is loaded again (its certificate
// is accepted for its host now, or the engine had cancelled it by itself).
void RetryLoad(CefRefPtr<BrowserImpl> browser, const std::string& url) {
  CefPostTask(TID_UI, CefCreateClosureTask([browser, url] {
    if (browser->closed() || !browser->load().BeginRetry(url)) return;
    browser->Navigate(url);
  }));
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  auto handler = browser->LoadHandler();
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A page's link or script, going back or a reload replaced an uncommitted load.
      browser->ReportReplacedLoad(browser->load().ReplacedByStart());
      // The load that replaces a refused one continues the same loading state.
      if (browser->load().Started(browser->CurrentUrl())) break;
      if (handler) handler->OnLoadingStateChange(browser.get(), true, browser->CanGoBack(), browser->CanGoForward());
      break;
    case WEBKIT_LOAD_REDIRECTED:
      browser->load().Redirected(browser->CurrentUrl());
      break;
    case WEBKIT_LOAD_COMMITTED:
      browser->load().Committed(browser->CurrentUrl());
      browser->OnPageCommitted();
      browser->ForgetSubFrames();
      if (handler) handler->OnLoadStart(browser.get(), browser->GetMainFrame(), TT_EXPLICIT);
      break;
    case WEBKIT_LOAD_FINISHED: {
      const LoadTracker::Finish finish = browser->load().Finished();
      if (finish.retry) {
        RetryLoad(browser, finish.retry_url);
        break;
      }
      // A failed load has had its OnLoadError; it does not also end normally.
      if (handler && !finish.failed && !browser->closed()) {
        handler->OnLoadEnd(browser.get(), browser->GetMainFrame(), MainResourceStatus(view));
      }
      if (handler && !browser->closed()) {
        handler->OnLoadingStateChange(browser.get(), false, browser->CanGoBack(), browser->CanGoForward());
      }
      break;
    }
    default:
      break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  const cef_errorcode_t code = ErrorCodeFor(error);
  // On a busy machine WebKit now and then cancels a view's first load by itself before the
  // page was asked for; reported as an abort, the view would stay empty for good.
  if (IsCancellation(error) && browser->load().RetryFirstLoadCancelledByEngine(uri)) {
    CEF_LOG_INFO("browser {}: the engine cancelled its first load by itself; it loads once more",
                 browser->GetIdentifier());
    return TRUE;
  }
  // A replaced load: its abort went to the handler when it was replaced.
  if (!browser->load().Failed(uri, code == ERR_ABORTED)) return TRUE;
  if (auto handler = browser->LoadHandler()) {
    handler->OnLoadError(browser.get(), browser->GetMainFrame(), code, error ? error->message : "", uri ? uri : "");
  }
  // No engine error page: the program decides what to show.
  return TRUE;
}

// WebKit refused the server's certificate (the system store does not vouch for it).
// Only a chain to the configured extra CA, for the address's own host, is accepted;
// anything else fails as before ("load-failed" follows when this returns FALSE).
gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, const char* failing_uri, GTlsCertificate* certificate,
                                   GTlsCertificateFlags errors, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  EngineContext* context = EngineContext::Get();
  if (!context || !failing_uri) return FALSE;
  const std::string url = failing_uri;
  // Already accepted once for this address and still refused: give up.
  if (browser->load().CertificateAcceptedBefore(url)) return FALSE;
  GUriPtr uri(g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr));
  if (!uri || g_strcmp0(g_uri_get_scheme(uri.get()), "https") != 0 || !g_uri_get_host(uri.get())) {
    return FALSE;
  }
  const std::string host = g_uri_get_host(uri.get());
  // One line per decision: the system store's refusal is only the question.
  std::string why_not;
  if (!context->AcceptIfTrusted(certificate, host, &why_not)) {
    CEF_LOG_INFO("certificate of {} refused (flags {:#x}){}{}", host, static_cast<unsigned>(errors),
                 why_not.empty() ? "" : "; ", why_not);
    return FALSE;
  }
  CEF_LOG_INFO("certificate of {} accepted: it chains to {}", host, context->ExtraTrustFile());
  browser->load().CertificateAccepted(url);
  return TRUE;
}

void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  auto handler = browser->DisplayHandler();
  if (!handler) return;
  const char* title = webkit_web_view_get_title(view);
  std::string text = title && *title ? title : browser->CurrentUrl();
  if (!text.empty()) handler->OnTitleChange(browser.get(), text);
}

void OnUriChanged(WebKitWebView*, GParamSpec*, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  std::string url = browser->CurrentUrl();
  if (!browser->load().AddressChanged(url)) return;
  if (auto handler = browser->DisplayHandler()) {
    handler->OnAddressChange(browser.get(), browser->GetMainFrame(), url);
  }
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  CefRefPtr<BrowserImpl> browser(Self(data));
  browser->CountNavigation();
  auto handler = browser->RequestHandler();
  if (!handler) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* method = webkit_uri_request_get_http_method(request);
  CefRefPtr<CefRequest> cef_request =
      new RequestImpl(webkit_uri_request_get_uri(request), method ? method : "GET");
  if (handler->OnBeforeBrowse(browser.get(), browser->GetMainFrame(), cef_request,
                              webkit_navigation_action_is_user_gesture(action),
                              webkit_navigation_action_is_redirect(action))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void OnPopupReadyToShow(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_show(toplevel);
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string target = request ? webkit_uri_request_get_uri(request) : "";
  // Pages open new windows only on web addresses.
  if (!target.empty() && target != "about:blank" && !IsWebAddress(target)) {
    CEF_LOG_WARN("popup to {} of browser {} refused: not an http(s) address", target,
                 browser->GetIdentifier());
    return nullptr;
  }
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const std::string& page = browser->load().committed_url();
  const bool web_app = PopupGate::AskedByWebApp(referrer ? referrer : "", page, browser->HasFrameOfAnotherOrigin());
  const PopupGate::Decision gate = browser->popup_gate().Decide(web_app, user_gesture);
  if (!gate.open) {
    if (gate.log_refusal) {
      CEF_LOG_WARN("popups of page {} of browser {} refused: one per click or key press of the user (first: {}, "
                   "asked by {})",
                   page, browser->GetIdentifier(), target, referrer ? referrer : "a frame that does not say");
    }
    return nullptr;
  }
  const char* frame_name = webkit_navigation_action_get_frame_name(action);
  CefPopupFeatures features;
  CefWindowInfo window_info;
  window_info.SetAsPopup(nullptr, CefString());
  CefRefPtr<CefClient> client = browser->GetClient();
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra_info;
  bool no_script_access = false;
  if (auto handler = browser->LifeSpanHandler()) {
    if (handler->OnBeforePopup(browser.get(), browser->GetMainFrame(), target,
                               frame_name ? frame_name : "",
                               user_gesture ? WOD_NEW_FOREGROUND_TAB : WOD_NEW_POPUP, user_gesture,
                               features, window_info, client, settings, extra_info,
                               &no_script_access)) {
      return nullptr;
    }
  }
  window_info.child = false;
  window_info.windowless_rendering_enabled = false;
  CefRefPtr<BrowserImpl> popup = BrowserImpl::Create(window_info, client, std::string(), view);
  if (!popup) return nullptr;
  g_signal_connect(popup->view(), "ready-to-show", G_CALLBACK(OnPopupReadyToShow), nullptr);
  return GTK_WIDGET(popup->view());
}

void OnClose(WebKitWebView*, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  // window.close() closes only windows that pages opened.
  if (browser->IsPopup()) browser->Close();
}

gboolean OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  browser->OnWebProcessEnded(reason);
  return FALSE;
}

void OnResponsivenessChanged(WebKitWebView*, GParamSpec*, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  browser->OnResponsivenessChanged();
}

// The user's own input in the view: what lets a page of another site open one window, and
// when a page that takes no input gets noticed. Keys typed after a press wait here until
// the page has taken the press (key_hold.h); they pass again when they are let through.
gboolean OnUserInput(GtkWidget*, GdkEvent* event, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    if (browser->KeepKey(event)) return TRUE;
    if (event->type == GDK_KEY_RELEASE) return FALSE;
  }
  browser->popup_gate().UserInput();
  browser->CheckProcessAnswers();
  if (event->type == GDK_BUTTON_PRESS) browser->HoldKeysForPress();
  return FALSE;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  auto handler = browser->JSDialogHandler();
  if (!handler) return FALSE;
  cef_jsdialog_type_t type = JSDIALOGTYPE_ALERT;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: type = JSDIALOGTYPE_CONFIRM; break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: type = JSDIALOGTYPE_PROMPT; break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return FALSE;
    default: break;
  }
  const char* default_text = type == JSDIALOGTYPE_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : "";
  CefRefPtr<JSDialogCallbackImpl> callback = new JSDialogCallbackImpl(dialog);
  bool suppress = false;
  const bool handled = handler->OnJSDialog(browser.get(), browser->CurrentUrl(), type,
                                           webkit_script_dialog_get_message(dialog),
                                           default_text ? default_text : "", callback.get(), suppress);
  if (handled) {
    callback->LeaveSignal();  // the callback answers, now or when the handler lets it go
    return TRUE;
  }
  if (suppress) {
    callback->Continue(false, CefString());
    return TRUE;
  }
  callback->Detach();
  return FALSE;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  CefRefPtr<BrowserImpl> browser(Self(data));
  auto handler = browser->DialogHandler();
  if (!handler) return FALSE;
  std::vector<CefString> filters;
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *types; ++types) filters.emplace_back(*types);
  }
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  CefRefPtr<FileDialogCallbackImpl> callback = new FileDialogCallbackImpl(request);
  if (handler->OnFileDialog(browser.get(), multiple ? FILE_DIALOG_OPEN_MULTIPLE : FILE_DIALOG_OPEN,
                            CefString(), CefString(), filters, 0, callback.get())) {
    return TRUE;
  }
  callback->Detach();
  return FALSE;
}

}  // namespace

void ConnectViewEvents(BrowserImpl* browser) {
  WebKitWebView* view = browser->view();
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), browser);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), browser);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), browser);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitleChanged), browser);
  g_signal_connect(view, "notify::uri", G_CALLBACK(OnUriChanged), browser);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), browser);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), browser);
  g_signal_connect(view, "close", G_CALLBACK(OnClose), browser);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), browser);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsivenessChanged), browser);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnUserInput), browser);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnUserInput), browser);
  g_signal_connect(view, "key-release-event", G_CALLBACK(OnUserInput), browser);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), browser);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), browser);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), browser);
  g_signal_connect(view, "user-message-received", G_CALLBACK(OnPageMessage), browser);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), browser);
}

}  // namespace cef_internal
