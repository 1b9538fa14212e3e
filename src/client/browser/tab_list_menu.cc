#include "client/browser/tab_list_menu.h"

#include <algorithm>
#include <memory>

#include "kit/ui/button.h"
#include "kit/ui/global_manager.h"

namespace {

constexpr int kEntryHeight = 32;  // the "menu_item" class
constexpr int kFramePadding = 12; // the skin's border and padding, top and bottom

}  // namespace

TabListMenu* TabListMenu::Popup(ui::Window* owner, ui::UiPoint point, std::vector<Entry> entries, PickCallback on_pick) {
  auto* menu = ui::MakeWindow<TabListMenu>(owner, point, std::move(entries), std::move(on_pick));
  return menu->CMenuWnd::Popup() ? menu : nullptr;
}

TabListMenu::TabListMenu(ui::Window* owner, ui::UiPoint point, std::vector<Entry> entries, PickCallback on_pick)
    : CMenuWnd(owner, point, L"tab_list_menu.xml"), entries_(std::move(entries)), on_pick_(std::move(on_pick)) {}

void TabListMenu::InitWindow() {
  ui::Box* list = dynamic_cast<ui::Box*>(FindControl(L"tab_list_entries"));
  if (!list) return;
  for (const Entry& entry : entries_) {
    auto button = std::make_unique<ui::Button>();
    button->SetClass(L"menu_item");
    button->SetName(L"tab_list_entry");
    button->SetText(entry.title);
    // The selected tab stands out as its header does: in the accent colour.
    if (entry.selected) button->SetAttribute(L"normaltextcolor", L"blue");
    button->SetToolTipText(entry.title);
    const TabId id = entry.id;
    button->AttachClick(ToWeakCallback([this, id](const ui::EventArgs&) {
      // Closing first: picking a tab may move the focus, which would close the menu anyway.
      PickCallback pick = on_pick_;
      Close(ui::IDOK);
      if (pick) pick(id);
      return false;
    }));
    list->Add(std::move(button));
  }
  // Beyond the work area's height the list scrolls (the mouse wheel).
  const int height = kFramePadding + kEntryHeight * static_cast<int>(entries_.size());
  Resize(kWidth, std::min(height, ui::GlobalManager::GetWorkArea().Height()));
}
