/*
 * Init keeps only the id, and InvalidateThumbnail fails because the flag never becomes true.
 */
#include "client/browser/taskbar_tab_item.h"

void TaskbarTabItem::Init(const std::wstring& /*title*/, const TabId& id) { id_ = id; }

bool TaskbarTabItem::InvalidateThumbnail() { return is_win7_or_greater_ && taskbar_manager_ != nullptr; }
