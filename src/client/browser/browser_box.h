#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/cef_control_base.h"
#include "client/browser/tab_id.h"
#include "kit/ui/box.h"

class TabHost;
class TaskbarTabItem;

// The content of one tab: a box holding one browser control (skin
// "multi_browser/browser_box.xml", control "cef_control"). It shows the page title on
// the tab's header, keeps the page's address, opens page popups as new tabs, answers
// failed loads of the page with a 404 page, saves downloads to the documents folder and registers
// the native page functions whenever a page finishes loading. While the page's web process
// does not answer, the header and a notice over the page say so. It reaches the window
// that holds it only through its TabHost. UI thread only, except the handlers marked as
// engine-thread ones.
class BrowserBox : public ui::VBox {
 public:
  using PageFunctions = std::vector<std::pair<std::wstring, ui_comp::CppFunction>>;

  // `host` is the window that holds the box; it outlives the box.
  BrowserBox(TabId id, TabHost& host);
  ~BrowserBox() override;

  virtual void SetupBrowser(const std::wstring& url);
  virtual void TeardownBrowser();
  // The factory for the box's skin: the browser control for "CefControl", else null.
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag);

  const TabId& GetId() const { return browser_id_; }
  const std::wstring& GetUrl() const { return url_; }
  const std::wstring& GetTitle() const { return title_; }
  ui_comp::CefControlBase* GetCefControl() const { return cef_control_; }
  TaskbarTabItem* GetTaskbarItem() const { return taskbar_item_.get(); }

  void SetPos(const ui::UiRect& pos) override;
  // Gives the box, and so its page, the keyboard focus (the page once its browser exists).
  void TakeFocus();

  // The eight native page functions, in registration order, each bound to this box.
  PageFunctions MakePageFunctions();
  // The page message box of "showMsgBox" and "showMsgBoxModal"; `on_closed` may be empty.
  void ShowPageMessageBox(const std::string& params, std::function<void()> on_closed);

  // Executable directory + "resources/themes/default/cef/<name>".
  static std::wstring LocalPage(const std::string& name);

 protected:
  void OnVisibilityChanged() override;

 private:
  // Asked inside the engine's call (the window's thread, checked by the control).
  void OnBeforeContextMenu(CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model);
  bool OnContextMenuCommand(CefRefPtr<CefContextMenuParams> params, int command_id,
                            CefContextMenuHandler::EventFlags event_flags);
  bool OnPopupRequest(const std::wstring& url);
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback);
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback);
  // Kit UI thread.
  void OnTitleChange(const std::wstring& title);
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefRequest> request, bool is_task_flag);
  void OnAddressChange(const std::wstring& url);
  void OnLoadingStateChange(bool is_loading, bool can_go_back, bool can_go_forward);
  void OnLoadStart();
  void OnLoadEnd(int http_status_code);
  void OnLoadError(cef_errorcode_t error_code, const CefString& error_text, const CefString& failed_url);
  void OnResponsivenessChange(bool responsive);

  // The running load or address event is a sub-frame's.
  bool IsSubFrameEvent() const;
  void RegisterPageFunctions();
  // Leaves the client and starts it again at its login window.
  void Logout();
  // Page functions.
  void OnLoginTimeout(const std::string& params, ui_comp::ReplyCallback callback);
  void OnLogout(const std::string& params, ui_comp::ReplyCallback callback);
  void OnLogin(const std::string& params, ui_comp::ReplyCallback callback);
  void OnShowMsgBox(const std::string& params, ui_comp::ReplyCallback callback);
  void OnShowMsgBoxModal(const std::string& params, ui_comp::ReplyCallback callback);
  void OnBackHome(const std::string& params, ui_comp::ReplyCallback callback);
  void OnSettingsUpdate(const std::string& params, ui_comp::ReplyCallback callback);
  void OnMsgStatusUpdate(const std::string& params, ui_comp::ReplyCallback callback);

  ui_comp::CefControlBase* cef_control_ = nullptr;
  std::unique_ptr<TaskbarTabItem> taskbar_item_;
  TabHost& host_;
  TabId browser_id_;
  std::wstring url_;
  std::wstring title_;
  std::wstring local_404_page_;
  bool unresponsive_ = false;
};
