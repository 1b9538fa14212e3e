#pragma once

#include <cstdint>
#include <string>

#include "client/browser/tab_id.h"
#include "kit/base/callback.h"

class TaskbarTabItem;

// Per-tab taskbar entries of the main window. The desktop has no taskbar list to
// register tabs with, so the list never comes into being: registering is refused and
// the main window keeps its one ordinary taskbar entry. UI thread only.
class TaskbarManager : public nbase::SupportWeakCallback {
 public:
  // Implemented by the main window.
  class ITaskbarDelegate {
   public:
    virtual ~ITaskbarDelegate() = default;
    // The host window's kit id (0 when none).
    virtual uint64_t GetHostWindow() = 0;
    // No drawing surface is shared with a taskbar: always null.
    virtual void* GetHostDC() = 0;
    virtual void CloseTab(const TabId& id) = 0;
    virtual void ActivateTab(const TabId& id) = 0;
  };

  // The main window's preparation once its taskbar button exists: the delegate is kept;
  // no taskbar list can be made, so nothing is registered.
  void Init(ITaskbarDelegate* delegate);
  bool HasTaskbarList() const { return false; }

  // False without a taskbar list or for a proxy that is already registered.
  bool RegisterTab(TaskbarTabItem& tab_item);
  // False without a taskbar list.
  bool UnregisterTab(TaskbarTabItem& tab_item);

  ITaskbarDelegate* GetDelegate() const { return taskbar_delegate_; }

 private:
  ITaskbarDelegate* taskbar_delegate_ = nullptr;
};
