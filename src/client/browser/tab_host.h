#pragma once

#include <string>

#include "client/browser/tab_id.h"

namespace ui {
class Window;
}  // namespace ui

// What a tab's box asks of the window that holds its tabs (the main window implements
// it). A box is given its host when it is made and looks no window or index up. The host
// is the window holding the box, so it outlives the box. Every method is called on the
// UI thread.
class TabHost {
 public:
  // The page of tab `id` has a new title to show on the tab's header.
  virtual void OnTabTitleChange(const TabId& id, const std::wstring& title) = 0;
  // Opens `url` in a new tab (a page's popup); an open tab of the address is selected
  // instead.
  virtual void OpenTab(const std::wstring& url) = 0;
  // The window that page message boxes stand over; null while there is none.
  virtual ui::Window* MessageBoxOwner() = 0;
  // The page asks to leave the client (starting it again when `relaunch`).
  virtual void OnPageLogout(bool relaunch) = 0;
  // The page reports its unread-message counts (JSON text).
  virtual void OnPageMsgStatusUpdate(const std::string& params) = 0;

 protected:
  ~TabHost() = default;
};
