/*
 * Keeps the process-wide index from tab id to box beside the window that owns the boxes.
 * OpenBrowserBox records a box only when the window actually added one, so an address that is
 * already open leaves the index unchanged. RemoveBrowserBox erases an entry only when it names the
 * given box, and then asks the engine to quit once the index is empty.
 */
#include "client/browser/multi_browser_manager.h"

#include "browser/cef_manager.h"
#include "client/browser/multi_browser_form.h"
#include "publib/common/utility/client_logger.h"

MultiBrowserManager* MultiBrowserManager::GetInstance() {
  static MultiBrowserManager instance;
  return &instance;
}

BrowserBox* MultiBrowserManager::OpenBrowserBox(MultiBrowserForm* form, const TabId& id, const std::wstring& url) {
  if (!form) {
    // With no form and no factory installed, nothing opens.
    form = window_factory_ ? window_factory_() : nullptr;
    if (!form) {
      KLOG_ERROR("the main window cannot be created");
      return nullptr;
    }
  }
  BrowserBox* box = form->AddBrowserTab(id, url);
  if (!box) return nullptr;
  box_map_[id] = box;
  return box;
}

void MultiBrowserManager::RemoveBrowserBox(const TabId& id, const BrowserBox* box) {
  auto it = box_map_.find(id);
  if (it != box_map_.end() && it->second == box) box_map_.erase(it);
  // Checked on every call, even when nothing was erased, so a call made while the index is already
  // empty also asks the engine to quit.
  if (box_map_.empty()) ui_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(0);
}

BrowserBox* MultiBrowserManager::FindBrowserBox(const TabId& id) const {
  auto it = box_map_.find(id);
  return it == box_map_.end() ? nullptr : it->second;
}
