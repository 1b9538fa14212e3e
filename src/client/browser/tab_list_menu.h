#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/browser/tab_id.h"
#include "kit/ui_comp/menu_wnd.h"

// The list of every open tab, opened from the tab strip's list button while the strip
// overflows: one line per tab with its title, the selected one marked; a click selects
// that tab. UI thread only.
class TabListMenu : public ui_comp::CMenuWnd {
 public:
  struct Entry {
    TabId id;
    std::wstring title;
    bool selected = false;
  };
  using PickCallback = std::function<void(const TabId& id)>;
  static constexpr int kWidth = 280;

  // Shows the list with its top-left corner at a screen point; null when it cannot be made.
  static TabListMenu* Popup(ui::Window* owner, ui::UiPoint point, std::vector<Entry> entries, PickCallback on_pick);

  TabListMenu(ui::Window* owner, ui::UiPoint point, std::vector<Entry> entries, PickCallback on_pick);

  std::wstring GetSkinFolder() override { return L"multi_browser"; }
  std::wstring GetWindowClassName() const override { return L"TabListMenu"; }
  void InitWindow() override;

 private:
  std::vector<Entry> entries_;
  PickCallback on_pick_;
};
