#pragma once

#include <string>

#include "client/browser/tab_id.h"
#include "kit/ui/list_box.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

// The header of one tab in the main window's tab strip: icon, page title, close button
// and, on the home tab only, the home mark. Its kit name is its tab's control name. UI
// thread only.
class BrowserTabItem : public ui::ListContainerElement {
 public:
  // The maximum width that marks the home tab (before display scaling).
  static constexpr int kHomeTabWidth = 42;

  BrowserTabItem() = default;

  // After the children have been built from "multi_browser/tab_item.xml".
  void InitTab(const TabId& id);
  const TabId& GetTabId() const { return tab_id_; }
  // Pushed look of the title (and of the home mark on the home tab) while active.
  void SetActiveLook(bool active);
  // Marks this item as the home tab: narrow, home mark shown, no close button.
  void MakeHomeTab();
  bool IsHomeTab() const { return is_home_tab_; }

  ui::Control* GetIcon() const { return icon_; }
  ui::Label* GetNameLabel() const { return name_; }
  ui::Button* GetCloseButton() const { return button_close_; }
  ui::Control* GetHomeIcon() const { return home_icon_; }
  // Title text and tooltip together, as the page reports it.
  void SetTitle(const std::wstring& title);

 private:
  bool OnMouseMenu(const ui::EventArgs& args);
  bool OnMouseEnter(const ui::EventArgs& args);
  bool OnMouseLeave(const ui::EventArgs& args);

  ui::Control* icon_ = nullptr;
  ui::Label* name_ = nullptr;
  ui::Button* button_close_ = nullptr;
  ui::Control* home_icon_ = nullptr;
  TabId tab_id_;
  bool is_home_tab_ = false;
};
