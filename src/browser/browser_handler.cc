#include "browser/browser_handler.h"

#include "browser/browser_threads.h"
#include "browser/cef_manager.h"
#include "browser/web_address.h"
#include "kit/base/thread_manager.h"

namespace ui_comp {
namespace {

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
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (delegate_) delegate_->OnProtocolExecution(browser, url, allow_os_execution);
}

void BrowserHandler::SetHostWindow(CefWindowHandle window) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  host_window_ = window;
}

CefWindowHandle BrowserHandler::GetHostWindow() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return host_window_;
}

void BrowserHandler::SetHandlerDelegate(HandlerDelegate* delegate) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  delegate_ = delegate;
}

BrowserHandler::HandlerDelegate* BrowserHandler::delegate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return delegate_;
}

CefRefPtr<CefBrowser> BrowserHandler::GetBrowser() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return browser_;
}

CefRefPtr<CefBrowserHost> BrowserHandler::GetBrowserHost() {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  return browser ? browser->GetHost() : nullptr;
}

std::function<void()> BrowserHandler::AddAfterCreateTask(const std::function<void()>& task) {
  return task_list_after_created_.AddCallback(task);
}

void BrowserHandler::SetViewRect(const ui::UiRect& rect) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<BrowserHandler> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self, rect] { self->SetViewRect(rect); }));
    return;
  }
  CefRefPtr<CefBrowserHost> host;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    view_rect_ = rect;
    if (browser_) host = browser_->GetHost();
  }
  if (host) host->WasResized();
}

ui::UiRect BrowserHandler::GetViewRect() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return view_rect_;
}

void BrowserHandler::CloseAllBrowser() {
  std::vector<CefRefPtr<CefBrowser>> browsers;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    browsers = browser_list_;
  }
  CefPostTask(TID_UI, new CloseAllBrowserTask(std::move(browsers)));
}

bool BrowserHandler::IsEditableFocused() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return is_focus_oneditable_field_;
}

void BrowserHandler::PostToDelegate(std::function<void(HandlerDelegate*)> call) {
  HandlerDelegate* target = delegate();
  if (!target) return;
  nbase::ThreadManager::PostTask(
      kThreadUI, nbase::WeakCallback(target->GetDelegateWeakFlag(),
                                     [target, call = std::move(call)] { call(target); }));
}

bool BrowserHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                              CefProcessId, CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (name == "FocusedNodeChanged") {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    is_focus_oneditable_field_ = args->GetBool(0);
    return true;
  }
  if (name == "CallCppFunction") {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (delegate_) {
      delegate_->OnCallCppFunction(args->GetString(0), args->GetString(1), args->GetInt(2), browser);
    }
    return true;
  }
  if (name == "ExecuteCppCallback") {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (delegate_) delegate_->OnExecuteCppCallback(args->GetInt(1), args->GetString(0));
    return false;
  }
  return false;
}

bool BrowserHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString& target_frame_name,
                                   WindowOpenDisposition target_disposition, bool user_gesture,
                                   const CefPopupFeatures& popup_features,
                                   CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                                   CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue>&,
                                   bool* no_javascript_access) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Pages open windows only on web addresses; the engine never opens a popup window.
  if (!browser_ || target_url.empty() || !IsWebAddress(target_url.ToString())) return true;
  bool load = true;
  if (delegate_) {
    load = delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name,
                                    target_disposition, user_gesture, popup_features, window_info,
                                    client, settings, no_javascript_access);
  }
  if (load) {
    if (CefRefPtr<CefFrame> main = browser_->GetMainFrame()) main->LoadURL(target_url);
  }
  return true;
}

void BrowserHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  BrowserHandler* self = this;
  nbase::ThreadManager::PostTask(
      kThreadUI, ToWeakCallback([self, browser] { self->AfterCreatedStep(browser); }));
}

void BrowserHandler::AfterCreatedStep(CefRefPtr<CefBrowser> browser) {
  HandlerDelegate* target = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    browser_list_.push_back(browser);
    if (browser_) {
      if (auto host = browser_->GetHost()) host->WasHidden(true);
    }
    browser_ = browser;
    target = delegate_;
  }
  CefManager::GetInstance()->AddBrowserCount();
  if (target) {
    target->OnAfterCreated(browser);
    if (!CefManager::GetInstance()->IsOffscreenRendering()) target->SyncWindowPos();
  }
  task_list_after_created_.RunAll();
  task_list_after_created_.Clear();
}

void BrowserHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  BrowserHandler* self = this;
  nbase::ThreadManager::PostTask(
      kThreadUI, ToWeakCallback([self, browser] { self->BeforeCloseStep(browser); }));
}

void BrowserHandler::BeforeCloseStep(CefRefPtr<CefBrowser> browser) {
  CefManager::GetInstance()->SubBrowserCount();
  CefRefPtr<CefBrowser> shown;
  HandlerDelegate* target = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = browser_list_.begin(); it != browser_list_.end(); ++it) {
      if (!(*it)->IsSame(browser)) continue;
      browser_list_.erase(it);
      if (browser_ && browser_->IsSame(browser)) {
        browser_ = browser_list_.empty() ? nullptr : browser_list_.back();
        shown = browser_;
      }
      break;
    }
    target = delegate_;
  }
  if (shown) {
    if (auto host = shown->GetHost()) host->WasHidden(false);
    shown->Reload();
  }
  if (target) target->OnBeforeClose(browser);
}

}  // namespace ui_comp
