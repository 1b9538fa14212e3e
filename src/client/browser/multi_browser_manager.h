#pragma once

#include <functional>
#include <map>
#include <string>

#include "client/browser/tab_id.h"
#include "kit/base/callback.h"

class BrowserBox;
class MultiBrowserForm;

// The process-wide index of open tabs, from tab id to the tab's box. It opens tabs
// (making the main window when the caller has none) and, once the last box has been
// torn down, asks the engine to end the UI loop when every browser has closed. It does
// not own the boxes: the main window's control tree does. UI thread only.
class MultiBrowserManager : public nbase::SupportWeakCallback {
 public:
  // Makes a new main window (centred, shown) for the first tab; null when it cannot.
  using WindowFactory = std::function<MultiBrowserForm*()>;

  static MultiBrowserManager* GetInstance();

  // The main window's maker, installed by the client before the first tab opens.
  void SetWindowFactory(WindowFactory factory) { window_factory_ = std::move(factory); }

  // Opens `url` (empty: the local start page) as tab `id` in `form`, or in a new main
  // window when `form` is null. Null when the window cannot be made, the id is taken,
  // or a tab already shows an address containing `url` (that tab is selected).
  BrowserBox* OpenBrowserBox(MultiBrowserForm* form, const TabId& id, const std::wstring& url);
  // Only BrowserBox::TeardownBrowser calls this. An entry that names another box stays.
  void RemoveBrowserBox(const TabId& id, const BrowserBox* box);

  // A tab drag is under way only while a dragged box is set, which nothing does: tabs
  // stay in their window.
  bool IsDragingBorwserBox() const { return enable_merge_ && draged_browser_box_ != nullptr; }

  BrowserBox* FindBrowserBox(const TabId& id) const;
  bool IsEmpty() const { return box_map_.empty(); }
  size_t BoxCount() const { return box_map_.size(); }

 private:
  MultiBrowserManager() = default;

  bool enable_merge_ = true;  // every tab opens in the one main window
  BrowserBox* draged_browser_box_ = nullptr;
  std::map<TabId, BrowserBox*> box_map_;
  WindowFactory window_factory_;
};
