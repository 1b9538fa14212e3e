/*
 * Implements the handler's bookkeeping and its lifecycle and bridge callbacks. Every browser the
 * engine creates for this handler joins browser_list_ and becomes the current browser_; the one it
 * replaces is hidden, not closed. Closing the current browser brings back the last one left in the
 * list, shown and reloaded. Notifications reach the delegate through PostToDelegate. Closing all
 * browsers goes through a task posted to the engine's UI thread.
 */
#include "browser/browser_handler.h"

#include "browser/browser_threads.h"
#include "browser/cef_manager.h"
#include "browser/web_address.h"
#include "kit/base/thread_manager.h"

namespace ui_comp {
namespace {

// Holds its own copy of the browser list taken when posted, so changes to the handler's list
// before it runs do not alter which browsers it closes; each close is forced.
class CloseAllBrowserTask : public CefTask {
 public:
  explicit CloseAllBrowserTask(std::vector<CefRefPtr<CefBrowser>> browsers)
      : browsers_(std::move(browsers)) {}
  void Execute() override {
    for (auto& browser : browsers_) {
      if (auto host = browser->GetHost()) host->CloseBrowser(true);
    }
  }

 private:
  std::vector<CefRefPtr<CefBrowser>> browsers_;
  IMPLEMENT_REFCOUNTING(CloseAllBrowserTask);
};

}  // namespace

void BrowserHandler::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Without a delegate, allow_os_execution keeps the value the engine passed in.
  if (delegate_) delegate_->OnProtocolExecution(browser, url, allow_os_execution);
}

void BrowserHandler::SetHostWindow(CefWindowHandle window) {
  NBASE_CHECK_THREAD(thread_checker_);
  host_window_ = window;
}

CefWindowHandle BrowserHandler::GetHostWindow() {
  NBASE_CHECK_THREAD(thread_checker_);
  return host_window_;
}

void BrowserHandler::SetHandlerDelegate(HandlerDelegate* delegate) {
  NBASE_CHECK_THREAD(thread_checker_);
  delegate_ = delegate;
}

BrowserHandler::HandlerDelegate* BrowserHandler::delegate() {
  NBASE_CHECK_THREAD(thread_checker_);
  return delegate_;
}

CefRefPtr<CefBrowser> BrowserHandler::GetBrowser() {
  NBASE_CHECK_THREAD(thread_checker_);
  return browser_;
}

CefRefPtr<CefBrowserHost> BrowserHandler::GetBrowserHost() {
  NBASE_CHECK_THREAD(thread_checker_);
  // Null before the first browser exists and after the last one has closed.
  return browser_ ? browser_->GetHost() : nullptr;
}

std::function<void()> BrowserHandler::AddAfterCreateTask(const std::function<void()>& task) {
  NBASE_CHECK_THREAD(thread_checker_);
  // The list is emptied after each run in OnAfterCreated, so a task runs at most once.
  return task_list_after_created_.AddCallback(task);
}

void BrowserHandler::SetViewRect(const ui::UiRect& rect) {
  if (!CefCurrentlyOn(TID_UI)) {
    // The reference keeps the handler alive until the re-posted call runs on the UI thread.
    CefRefPtr<BrowserHandler> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self, rect] { self->SetViewRect(rect); }));
    return;
  }
  NBASE_CHECK_THREAD(thread_checker_);
  view_rect_ = rect;
  // Before a browser exists, only the rect is kept; the stored rect is already new when WasResized
  // is called.
  if (!browser_) return;
  if (CefRefPtr<CefBrowserHost> host = browser_->GetHost()) host->WasResized();
}

ui::UiRect BrowserHandler::GetViewRect() {
  NBASE_CHECK_THREAD(thread_checker_);
  return view_rect_;
}

void BrowserHandler::CloseAllBrowser() {
  NBASE_CHECK_THREAD(thread_checker_);
  // Queued rather than run now, so the closes happen after the current call returns.
  CefPostTask(TID_UI, new CloseAllBrowserTask(browser_list_));
}

bool BrowserHandler::IsEditableFocused() {
  NBASE_CHECK_THREAD(thread_checker_);
  return is_focus_oneditable_field_;
}

void BrowserHandler::PostToDelegate(std::function<void(HandlerDelegate*)> call) {
  // The delegate is read when posting, so a delegate set afterwards does not receive calls already
  // queued.
  HandlerDelegate* target = delegate();
  if (!target) return;
  nbase::ThreadManager::PostTask(
      kThreadUI, nbase::WeakCallback(target->GetDelegateWeakFlag(),
                                     [target, call = std::move(call)] { call(target); }));
}

bool BrowserHandler::OnPageMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                   const cef_protocol::CallCppFunction& call) {
  NBASE_CHECK_THREAD(thread_checker_);
  // The call and the browser are captured by value, so the posted task keeps its own copies.
  PostToDelegate([call, browser](HandlerDelegate* d) { d->OnCallCppFunction(call, browser); });
  return true;
}

bool BrowserHandler::OnPageMessage(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   const cef_protocol::FocusedNodeChanged& focus) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Only stored here; IsEditableFocused reads it later.
  is_focus_oneditable_field_ = focus.editable;
  return true;
}

bool BrowserHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString& target_frame_name,
                                   WindowOpenDisposition target_disposition, bool user_gesture,
                                   const CefPopupFeatures& popup_features,
                                   CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                                   CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue>&,
                                   bool* no_javascript_access) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Pages open windows only on web addresses; the engine never opens a popup window.
  if (!browser_ || target_url.empty() || !IsWebAddress(target_url.ToString())) return true;
  // Without a delegate the target loads; a delegate that returns false keeps the current page.
  bool load = true;
  if (delegate_) {
    load = delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name,
                                    target_disposition, user_gesture, popup_features, window_info,
                                    client, settings, no_javascript_access);
  }
  if (load) {
    // The target loads into the current browser's main frame, which may not be the browser that
    // asked for the popup.
    if (CefRefPtr<CefFrame> main = browser_->GetMainFrame()) main->LoadURL(target_url);
  }
  return true;
}

void BrowserHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  NBASE_CHECK_THREAD(thread_checker_);
  // Example: A is current and B is created, so the list becomes [A, B], A is hidden and B is
  // current.
  browser_list_.push_back(browser);
  if (browser_) {
    if (auto host = browser_->GetHost()) host->WasHidden(true);
  }
  browser_ = browser;
  // Incremented once per created browser, matched by the decrement in OnBeforeClose.
  CefManager::GetInstance()->AddBrowserCount();
  const bool windowed = !CefManager::GetInstance()->IsOffscreenRendering();
  PostToDelegate([browser, windowed](HandlerDelegate* d) {
    d->OnAfterCreated(browser);
    if (windowed) d->SyncWindowPos();
  });
  // What the control queued for its browser (the first page, developer tools) runs now,
  // ahead of anything asked of the browser from here on; what it makes the engine report
  // reaches the delegate after OnAfterCreated.
  task_list_after_created_.RunAll();
  // Cleared after running so that tasks added from now on wait for the next browser.
  task_list_after_created_.Clear();
}

void BrowserHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  NBASE_CHECK_THREAD(thread_checker_);
  // The count drops and the delegate is told even when the browser is not in the list.
  CefManager::GetInstance()->SubBrowserCount();
  CefRefPtr<CefBrowser> shown;
  for (auto it = browser_list_.begin(); it != browser_list_.end(); ++it) {
    // Example: the list is [A, B] with B current; B closes, the list becomes [A], and A is shown
    // and reloaded. If A had closed instead, B would stay current and nothing would be shown.
    if (!(*it)->IsSame(browser)) continue;
    browser_list_.erase(it);
    if (browser_ && browser_->IsSame(browser)) {
      browser_ = browser_list_.empty() ? nullptr : browser_list_.back();
      shown = browser_;
    }
    break;
  }
  if (shown) {
    if (auto host = shown->GetHost()) host->WasHidden(false);
    shown->Reload();
  }
  PostToDelegate([browser](HandlerDelegate* d) { d->OnBeforeClose(browser); });
}

}  // namespace ui_comp
