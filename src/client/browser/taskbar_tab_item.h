#pragma once

#include <string>

#include "client/browser/tab_id.h"

class BrowserBox;
class TaskbarManager;

// The stand-in of one tab on the taskbar. The desktop offers no per-tab thumbnails, so
// thumbnails are never supported: Init keeps the id and makes no proxy window, and the
// tab gets no taskbar entry of its own (the main window keeps its ordinary one).
class TaskbarTabItem {
 public:
  explicit TaskbarTabItem(BrowserBox* box) : box_(box) {}

  void Init(const std::wstring& title, const TabId& id);
  // Always false: there is no proxy whose thumbnails could be refreshed.
  bool InvalidateThumbnail();

  BrowserBox* GetBox() const { return box_; }
  const TabId& GetId() const { return id_; }
  TaskbarManager* GetTaskbarManager() const { return taskbar_manager_; }
  void SetTaskbarManager(TaskbarManager* manager) { taskbar_manager_ = manager; }
  bool IsThumbnailSupported() const { return is_win7_or_greater_; }

 private:
  bool is_win7_or_greater_ = false;
  BrowserBox* box_;
  TabId id_;
  TaskbarManager* taskbar_manager_ = nullptr;
};
