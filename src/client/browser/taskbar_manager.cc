/*
 * Keeps the main window's delegate and links tab proxies to this manager; since HasTaskbarList is
 * always false, registering and unregistering return false without touching the proxy.
 */
#include "client/browser/taskbar_manager.h"

#include "client/browser/taskbar_tab_item.h"

void TaskbarManager::Init(ITaskbarDelegate* delegate) { taskbar_delegate_ = delegate; }

bool TaskbarManager::RegisterTab(TaskbarTabItem& tab_item) {
  if (!HasTaskbarList() || tab_item.GetTaskbarManager()) return false;
  tab_item.SetTaskbarManager(this);
  return true;
}

bool TaskbarManager::UnregisterTab(TaskbarTabItem& tab_item) {
  if (!HasTaskbarList()) return false;
  tab_item.SetTaskbarManager(nullptr);
  return true;
}
