/*
 * Implements one tab's content box. SetupBrowser finds the browser control in the skin, binds its
 * engine callbacks to member handlers through weak callbacks, loads the start page and forwards
 * the box's focus to the page; until it succeeds cef_control_ is null and the handlers that need
 * it return early. The handlers keep the title and address, report the title to the TabHost, swap
 * the header title and show a notice while the page does not answer, open popups as new tabs on a
 * delayed task, answer main-frame load failures with the server's 404 page and then a local one,
 * and send downloads to the documents folder.
 */
#include "client/browser/browser_box.h"

#include <chrono>

#include "browser/browser_control_factory.h"
#include "client/browser/documents_folder.h"
#include "client/browser/tab_host.h"
#include "client/browser/tab_id.h"
#include "client/browser/taskbar_tab_item.h"
#include "client/core/client_constants.h"
#include "client/core/client_settings.h"
#include "kit/base/string_util.h"
#include "kit/base/thread_manager.h"
#include "kit/ui/window.h"
#include "platform/paths.h"
#include "publib/common/utility/client_logger.h"

namespace {

// The popup's tab is opened on a task posted this long after the request, outside the engine's
// call.
constexpr std::chrono::milliseconds kPopupTabDelay{100};
constexpr wchar_t kUnresponsiveTitle[] = L"页面无响应";

// Turns an absolute path into a file URL by prefixing the scheme only; no escaping is done.
std::wstring FileUrl(const std::wstring& path) { return L"file://" + path; }

}  // namespace

BrowserBox::BrowserBox(TabId id, TabHost& host) : host_(host), browser_id_(std::move(id)) {}

BrowserBox::~BrowserBox() = default;

// The path is built in UTF-8 and converted to UTF-16 as a whole.
std::wstring BrowserBox::LocalPage(const std::string& name) {
  return nbase::UTF8ToUTF16(platform::ExecutableDirectory() + "resources/themes/default/cef/" + name);
}

std::unique_ptr<ui::Control> BrowserBox::CreateControl(const std::wstring& tag) {
  if (tag == L"CefControl") return ui_comp::CreateBrowserControl();
  return nullptr;
}

void BrowserBox::SetPos(const ui::UiRect& pos) {
  ui::VBox::SetPos(pos);
  // The tab's taskbar thumbnail is redrawn on every move or resize while the tab has one.
  if (taskbar_item_) taskbar_item_->InvalidateThumbnail();
}

void BrowserBox::OnVisibilityChanged() {
  // Re-placing a child makes the browser control follow its tab: shown at its place,
  // or shrunk to nothing while the tab is hidden.
  for (auto& item : items_) item->SetPos(item->GetPos());
}

void BrowserBox::SetupBrowser(const std::wstring& url) {
  // A control of another type also yields null, and then no engine callback is bound.
  cef_control_ = dynamic_cast<ui_comp::CefControlBase*>(FindSubControl(L"cef_control"));
  if (!cef_control_) {
    KLOG_ERROR("tab {} has no browser control", browser_id_);
    return;
  }
  cef_control_->SetBeforeContextMenuCallback(ToWeakCallback(
      [this](CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) { OnBeforeContextMenu(params, model); }));
  cef_control_->SetContextMenuCommandCallback(ToWeakCallback(
      [this](CefRefPtr<CefContextMenuParams> params, int command_id, CefContextMenuHandler::EventFlags flags) {
        return OnContextMenuCommand(params, command_id, flags);
      }));
  cef_control_->SetTitleChangeCallback(ToWeakCallback([this](const std::wstring& title) { OnTitleChange(title); }));
  cef_control_->SetAddressChangeCallback(ToWeakCallback([this](const std::wstring& address) { OnAddressChange(address); }));
  cef_control_->SetPopupUrlCallback(ToWeakCallback([this](const std::wstring& target) { return OnPopupRequest(target); }));
  cef_control_->SetBeforeResourceLoadCallback(ToWeakCallback(
      [this](CefRefPtr<CefRequest> request, bool is_task_flag) { return OnBeforeResourceLoad(request, is_task_flag); }));
  cef_control_->SetLoadingStateCallback(ToWeakCallback(
      [this](bool loading, bool back, bool forward) { OnLoadingStateChange(loading, back, forward); }));
  cef_control_->SetLoadStartCallback(ToWeakCallback([this] { OnLoadStart(); }));
  cef_control_->SetLoadEndCallback(ToWeakCallback([this](int status) { OnLoadEnd(status); }));
  cef_control_->SetLoadErrorCallback(ToWeakCallback(
      [this](cef_errorcode_t code, const CefString& text, const CefString& failed) { OnLoadError(code, text, failed); }));
  cef_control_->SetBeforeDownloadCallback(ToWeakCallback(
      [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item, const CefString& name,
             CefRefPtr<CefBeforeDownloadCallback> callback) { OnBeforeDownload(browser, item, name, callback); }));
  cef_control_->SetDownloadUpdatedCallback(ToWeakCallback(
      [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item, CefRefPtr<CefDownloadItemCallback> callback) {
        OnDownloadUpdated(browser, item, callback);
      }));
  cef_control_->SetResponsivenessCallback(ToWeakCallback([this](bool responsive) { OnResponsivenessChange(responsive); }));

  // An empty url starts the tab at the local cef.html page.
  const std::wstring start = url.empty() ? FileUrl(LocalPage("cef.html")) : url;
  local_404_page_ = LocalPage("404.html");
  cef_control_->LoadURL(start);
  // The box's focus is its page's.
  AttachEvent(ui::kEventSetFocus, ToWeakCallback([this](const ui::EventArgs&) {
    if (cef_control_) cef_control_->SetFocus();
    return true;
  }));
  // Per-tab taskbar proxies belong to layered host windows only; the main window is not
  // layered, so no tab has one.
}

// SetFocus raises kEventSetFocus, whose handler bound in SetupBrowser passes the focus on to the
// page.
void BrowserBox::TakeFocus() { SetFocus(); }

// Only the taskbar item is released here.
void BrowserBox::TeardownBrowser() { taskbar_item_.reset(); }

void BrowserBox::OnBeforeContextMenu(CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>) {}

// False reports the command as not handled.
bool BrowserBox::OnContextMenuCommand(CefRefPtr<CefContextMenuParams>, int, CefContextMenuHandler::EventFlags) {
  return false;
}

void BrowserBox::OnTitleChange(const std::wstring& title) {
  // The title is kept even while the page does not answer, so it can be restored once the page
  // answers again.
  title_ = title;
  if (!unresponsive_) host_.OnTabTitleChange(browser_id_, title);
}

void BrowserBox::OnResponsivenessChange(bool responsive) {
  // No change, no work: with unresponsive_ false, responsive true gives false == false and
  // returns.
  if (unresponsive_ == !responsive) return;
  unresponsive_ = !responsive;
  if (unresponsive_) {
    KLOG_WARN("tab {}: its page does not answer", browser_id_);
  } else {
    KLOG_INFO("tab {}: its page answers again or has ended", browser_id_);
  }
  if (ui::Control* notice = FindSubControl(L"page_unresponsive")) notice->SetVisible(unresponsive_);
  // On recovery the kept title is shown again; while no title has arrived, the header is not
  // touched.
  if (unresponsive_ || !title_.empty()) host_.OnTabTitleChange(browser_id_, unresponsive_ ? kUnresponsiveTitle : title_);
}

// Every request goes on unchanged.
cef_return_value_t BrowserBox::OnBeforeResourceLoad(CefRefPtr<CefRequest>, bool) { return RV_CONTINUE; }

bool BrowserBox::IsSubFrameEvent() const {
  // Without an event frame the event counts as the main frame's.
  CefRefPtr<CefFrame> frame = cef_control_ ? cef_control_->GetEventFrame() : nullptr;
  return frame && !frame->IsMain();
}

void BrowserBox::OnAddressChange(const std::wstring& url) {
  // The tab's address is its page's: tabs are found by it, and a sub-frame's document
  // does not make the tab show another page.
  if (IsSubFrameEvent()) return;
  url_ = url;
}

bool BrowserBox::OnPopupRequest(const std::wstring& url) {
  // The url is captured by value; the weak callback drops the task if the box is gone by then.
  nbase::ThreadManager::PostDelayedTask(kThreadUI, ToWeakCallback([this, url] { host_.OpenTab(url); }),
                                        kPopupTabDelay);
  return false;
}

void BrowserBox::OnLoadingStateChange(bool, bool, bool) {}

void BrowserBox::OnLoadStart() {}

void BrowserBox::OnLoadEnd(int) {
  // Runs after every load, so each new document gets the page functions.
  RegisterPageFunctions();
  // A tab selected before its browser existed gets the keyboard focus into its page now.
  if (cef_control_ && cef_control_->IsFocused()) cef_control_->SetFocus();
}

void BrowserBox::OnLoadError(cef_errorcode_t error_code, const CefString&, const CefString& failed_url) {
  // Aborted loads, such as a navigation the user or the page replaced, get no error page.
  if (error_code == ERR_ABORTED || !cef_control_) return;
  if (IsSubFrameEvent()) {
    // A part of the page that did not come (an embedded frame) leaves the page, and what
    // the user has entered in it, in place.
    KLOG_WARN("a frame of tab {} failed to load {} ({})", browser_id_, failed_url.ToString(),
              static_cast<int>(error_code));
    return;
  }
  const std::wstring failed = failed_url.ToWString();
  // For a failure at some page, the server's base url plus "/404" is loaded; when that fails too,
  // its URL contains "/404" and the local page is loaded. Any failed URL containing "/404" skips
  // the server page.
  if (failed.find(L"/404") == std::wstring::npos) {
    cef_control_->LoadURL(nbase::UTF8ToUTF16(ClientSettings::GetInstance().WebBaseUrl()) + L"/404");
    return;
  }
  // The local page ends the chain: when it fails too, nothing further is tried.
  if (failed == local_404_page_ || failed == FileUrl(local_404_page_)) return;
  cef_control_->LoadURL(FileUrl(local_404_page_));
}

void BrowserBox::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& suggested_name,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) {
  if (!callback) return;
  // Without a documents folder the path stays empty; with the dialog flag set, the save dialog
  // then chooses the place.
  const std::string folder = DocumentsFolder();
  const std::string path = folder.empty() ? std::string() : DownloadTargetPath(folder, suggested_name.ToString());
  callback->Continue(path, true);
}

void BrowserBox::OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                   CefRefPtr<CefDownloadItemCallback>) {
  // Only completed downloads are logged; progress and cancelled items leave no trace.
  if (item && item->IsComplete()) KLOG_INFO("download success {}", item->GetFullPath().ToString());
}
