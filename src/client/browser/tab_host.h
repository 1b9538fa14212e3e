#pragma once

#include <string>

namespace ui {
class Window;
}
class BrowserBox;

// What the tab manager and a tab's box need of the window that holds the tabs. The main
// window implements it; this folder's lower parts (the manager, the box) know only this.
// UI thread only.
class TabHost {
 public:
  // Adds a tab; the new box, or null when the id is taken or a tab already shows an
  // address containing `url` (that tab is selected instead).
  virtual BrowserBox* AddBrowserTab(const std::string& id, const std::wstring& url) = 0;
  // The page of tab `id` reported a new title: its header shows it.
  virtual void OnTabTitleChange(const std::string& id, const std::wstring& title) = 0;
  // The window that page message boxes stand over: the main window (null while none).
  virtual ui::Window* GetMessageBoxOwner() = 0;
  // The page asks to leave the client (starting it again when `relaunch`).
  virtual void OnPageLogout(bool relaunch) = 0;
  // The page reports its unread-message counts (JSON text).
  virtual void OnPageMsgStatusUpdate(const std::string& params) = 0;

 protected:
  ~TabHost() = default;
};
