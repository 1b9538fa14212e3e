#pragma once

#include <memory>
#include <string>

#include "client/browser/tab_host.h"
#include "client/browser/tab_id.h"
#include "client/browser/taskbar_manager.h"
#include "kit/ui/drop_target.h"
#include "kit/ui/window_impl_base.h"

namespace ui {
class Control;
class ListBox;
class TabBox;
}  // namespace ui
namespace ui_comp {
class CefControlBase;
}  // namespace ui_comp
class BrowserBox;
class BrowserTabItem;
class BrowserHost;
class TabStripBox;

// The client's main window after login: a strip of tab headers over one BrowserBox per
// tab, paired by the tab's id. The window owns its tabs and is the one list of them: it
// opens, finds, selects and closes them, and its boxes reach it as their TabHost. Its
// first tab is the home tab (the web application's start page, no close button), marked
// so when it opens. Closing the window only hides it (the client stays reachable from
// the tray); so does closing its last tab, whose browser closes with it: shown again,
// the window opens a fresh home tab. It is destroyed only when the client is left
// through a menu or a page (LogoutAndExit), and then asks the engine to end the client
// once every browser has closed. One per process: the main-window reference names it. UI
// thread only. The tray icon, the menus and the message centre are reached through the
// program's `BrowserHost`.
class MultiBrowserForm : public ui::WindowImplBase,
                         public TabHost,
                         public TaskbarManager::ITaskbarDelegate,
                         public ui::DropTarget {
 public:
  static constexpr wchar_t kClassName[] = L"MultiBrowserForm";

  // `host` may be null (no tray icon, no user menu); it must outlive the window.
  explicit MultiBrowserForm(BrowserHost* host = nullptr);
  ~MultiBrowserForm() override;

  // A new main window, centred and shown (maximised on small or highly scaled
  // displays); null when it cannot be built.
  static MultiBrowserForm* CreateMainWindow(BrowserHost* host);

  // The main-window reference: set by the hand-over after a login when it opens the
  // first tab, cleared when the main window is destroyed. Null while there is none.
  static MultiBrowserForm* GetMainForm();
  static void SetMainForm(MultiBrowserForm* form);

  std::wstring GetSkinFolder() override { return L"multi_browser"; }
  std::wstring GetSkinFile() override { return L"multi_browser.xml"; }
  std::wstring GetWindowClassName() const override { return kClassName; }
  std::unique_ptr<ui::Control> CreateControl(const std::wstring& tag) override;
  void InitWindow() override;
  ui::LRESULT HandleMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnClose(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

  enum class TabRole { kPage, kHome };
  // The new tab's box, `url` (empty: the local start page) as tab `id`; null when the id
  // is taken or a tab already shows an address containing `url` (that tab is selected
  // instead). A home tab shows the home mark and cannot be closed by a click.
  BrowserBox* AddBrowserTab(const TabId& id, const std::wstring& url, TabRole role = TabRole::kPage);
  // Closing the last tab closes its browser too and hides the window.
  void CloseBrowserTab(const TabId& id);
  bool SelectBrowserTab(const TabId& id);
  BrowserBox* FindBrowserBox(const TabId& id) const;
  BrowserTabItem* FindTabItem(const TabId& id) const;

  // Shows the main window and opens `url` (UTF-8) in a new tab 100 ms later.
  static void OnJumpUrl(const std::string& url);
  // The unread counts the web page reports; they belong to the message centre.
  static void OnMsgStatusUpdate(const std::string& params);

  BrowserBox* GetActiveBox() const { return active_browser_box_; }
  BrowserTabItem* GetActiveTabItem() const { return active_tab_item_; }
  int GetBoxCount() const;
  ui::ListBox* GetTabList() const;
  TabStripBox* GetTabStrip() const { return tab_list_; }
  bool IsQuitting() const { return is_quitting_; }
  void SetQuitting(bool quitting) { is_quitting_ = quitting; }
  bool IsMaximized() const { return is_maximized_; }

  // Decides the start size: a display scaled above 125 % or narrower than 1280 physical
  // pixels starts maximised.
  static bool ShouldStartMaximized(int physical_width, int monitor_width);

  // ui::DropTarget: a drag from another program brings the window forward; a drop opens or
  // inserts nothing.
  int DragEnter(int proposed) override;
  int DragOver(int proposed) override;
  void DragLeave() override {}
  bool Drop(int proposed) override;

  // TaskbarManager::ITaskbarDelegate
  uint64_t GetHostWindow() override { return GetId(); }
  void* GetHostDC() override { return nullptr; }
  void CloseTab(const TabId& id) override { CloseBrowserTab(id); }
  void ActivateTab(const TabId& id) override;

  // TabHost: what a tab's box reports to its window; each checks that it runs on the
  // window's thread.
  void OnTabTitleChange(const TabId& id, const std::wstring& title) override;
  // A new tab with a new id, at once.
  void OpenTab(const std::wstring& url) override;
  // The main window (null while none).
  ui::Window* MessageBoxOwner() override;
  void OnPageLogout(bool relaunch) override;
  void OnPageMsgStatusUpdate(const std::string& params) override;

 protected:
  void OnFinalMessage() override;

 private:
  bool OnClick(const ui::EventArgs& args);
  bool OnTabSelect(const ui::EventArgs& args);
  bool OnTabCloseClick(const ui::EventArgs& args, const TabId& id);
  // `modifiers`: kKeyState* flags.
  void OnKeyDown(ui::WPARAM key, ui::LPARAM modifiers);
  void UpdateMaxRestoreButton(bool maximized);
  void ShowUserMenu(const ui::EventArgs& args);
  void AddTrayIcon();
  // The strip's scroll and list buttons show while its headers overflow.
  void OnTabStripOverflow(bool overflowing);
  void ShowTabList();
  void SetMaximized(bool maximized);
  // Shows the window with the focus (restoring a minimised one).
  void ActivateWindow();
  // The window is about to show again: it opens a fresh home tab when its last tab has
  // closed, and the keyboard goes to the shown tab's page.
  void OnShowing();
  // Opens `url` in a new tab of this window after `delay_ms` (0: as the next task).
  void OpenTabLater(const std::wstring& url, int delay_ms);
  // The window is gone: the client ends once every browser has closed.
  void RequestQuit();
  void FitToMonitor();
  void LoadIcons();

  ui::Control* btn_max_restore_ = nullptr;
  ui_comp::CefControlBase* cef_control_dev_ = nullptr;
  BrowserHost* host_ = nullptr;
  TabStripBox* tab_list_ = nullptr;
  ui::TabBox* borwser_box_tab_ = nullptr;
  BrowserBox* active_browser_box_ = nullptr;
  BrowserTabItem* active_tab_item_ = nullptr;
  TaskbarManager taskbar_manager_;
  std::string tray_icon_path_;
  bool is_quitting_ = false;
  bool is_maximized_ = false;
  // The last tab has closed: the window opens a home tab when it shows again.
  bool home_tab_due_ = false;
};
