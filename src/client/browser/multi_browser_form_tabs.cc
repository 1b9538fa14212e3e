// The main window's tabs: a header in the tab strip and a box with its browser in the
// content, paired by the tab's id; adding, finding, selecting and closing them.
#include <memory>
#include <optional>

#include "client/browser/browser_box.h"
#include "client/browser/browser_tab_item.h"
#include "client/browser/multi_browser_form.h"
#include "client/browser/tab_id.h"
#include "client/browser/tab_strip_box.h"
#include "kit/base/string_util.h"
#include "kit/ui/button.h"
#include "kit/ui/list_box.h"
#include "kit/ui/skin_builder.h"
#include "platform/web_origin.h"
#include "publib/common/utility/client_logger.h"

ui::ListBox* MultiBrowserForm::GetTabList() const { return tab_list_; }

// The strip's last element is a trailing element, not a header, so a strip holding three headers
// and the trailing element reports 4 − 1 = 3 tabs.
int MultiBrowserForm::GetBoxCount() const { return tab_list_ ? static_cast<int>(tab_list_->GetCount()) - 1 : 0; }

// Steps run in a fixed order: the duplicate checks, the open-address search, the header, then the
// content box, and finally both halves are selected.
BrowserBox* MultiBrowserForm::AddBrowserTab(const TabId& id, const std::wstring& url, TabRole role) {
  if (!tab_list_ || !borwser_box_tab_) return nullptr;
  // An id already used by a header or by a box adds nothing.
  if (FindTabItem(id) || FindBrowserBox(id)) return nullptr;

  // An open tab that already shows the address is selected instead. Only a tab of the
  // address's own origin counts: a foreign page that carries the address in its query
  // must not stand in for it.
  const std::optional<platform::WebOrigin> origin = platform::WebOriginOf(nbase::UTF16ToUTF8(url));
  for (size_t i = 0; origin && i < borwser_box_tab_->GetCount(); ++i) {
    auto* box = dynamic_cast<BrowserBox*>(borwser_box_tab_->GetItemAt(i));
    if (!box || box->GetUrl().find(url) == std::wstring::npos) continue;
    if (platform::WebOriginOf(nbase::UTF16ToUTF8(box->GetUrl())) != origin) continue;
    BrowserTabItem* item = FindTabItem(box->GetId());
    // A box whose header is missing cannot be selected through the strip and is passed over.
    if (!item) continue;
    if (active_tab_item_) active_tab_item_->SetActiveLook(false);
    active_tab_item_ = item;
    item->SetActiveLook(true);
    tab_list_->SelectItem(tab_list_->GetItemIndex(item), false);
    SelectBrowserTab(box->GetId());
    return nullptr;
  }

  // The header, just before the strip's trailing element.
  ui::Box holder;
  ui::SkinBuilder item_builder([](const std::wstring& tag) -> std::unique_ptr<ui::Control> {
    if (tag == L"BrowserTabItem") return std::make_unique<BrowserTabItem>();
    return nullptr;
  });
  // The skin must give exactly one control, and it must be a BrowserTabItem; otherwise nothing has
  // been added to either half and the result is null.
  if (!item_builder.BuildInto("multi_browser/tab_item.xml", &holder) || holder.GetCount() != 1 ||
      !dynamic_cast<BrowserTabItem*>(holder.GetItemAt(0))) {
    KLOG_ERROR("the tab header skin cannot be built");
    return nullptr;
  }
  std::unique_ptr<ui::Control> detached = holder.Detach(holder.GetItemAt(0));
  auto* item = static_cast<BrowserTabItem*>(detached.get());
  // Inserting at count − 1 keeps the trailing element last; an empty strip inserts at 0.
  const size_t trailing = tab_list_->GetCount() > 0 ? tab_list_->GetCount() - 1 : 0;
  tab_list_->AddAt(std::move(detached), trailing);
  item->AttachButtonDown(ToWeakCallback([this](const ui::EventArgs& args) { return OnTabSelect(args); }));
  item->InitTab(id);
  if (ui::Button* close = item->GetCloseButton()) {
    // The close handler captures the id by value, so it closes the right tab wherever the header
    // later sits.
    close->AttachClick(ToWeakCallback([this, id](const ui::EventArgs& args) { return OnTabCloseClick(args, id); }));
  }
  if (role == TabRole::kHome) item->MakeHomeTab();
  if (active_tab_item_) active_tab_item_->SetActiveLook(false);
  active_tab_item_ = item;
  item->SetActiveLook(true);

  // The content.
  auto box_owner = std::make_unique<BrowserBox>(id, *this);
  BrowserBox* box = box_owner.get();
  borwser_box_tab_->Add(std::move(box_owner));
  box->SetName(TabControlName(id));
  ui::SkinBuilder box_builder(box->ToWeakCallback([box](const std::wstring& tag) { return box->CreateControl(tag); }));
  // A content skin that fails to build is logged, but the browser is still set up.
  if (!box_builder.BuildInto("multi_browser/browser_box.xml", box)) KLOG_ERROR("the tab content skin cannot be built");
  box->SetupBrowser(url);
  if (box->GetTaskbarItem()) taskbar_manager_.RegisterTab(*box->GetTaskbarItem());
  // Only the first tab sets the active box here; every tab becomes active through SelectBrowserTab
  // below.
  if (GetBoxCount() == 1) active_browser_box_ = box;

  tab_list_->SelectItem(tab_list_->GetItemIndex(item), false);
  SelectBrowserTab(id);
  return box;
}

// Returns false and changes nothing when no box has the id; otherwise it shows the box, makes it
// active, gives it the focus and scrolls the strip to its selection.
bool MultiBrowserForm::SelectBrowserTab(const TabId& id) {
  BrowserBox* box = FindBrowserBox(id);
  if (!box) return false;
  borwser_box_tab_->SelectItem(box);
  active_browser_box_ = box;
  box->TakeFocus();
  if (tab_list_) tab_list_->RevealSelection();
  return true;
}

BrowserBox* MultiBrowserForm::FindBrowserBox(const TabId& id) const {
  if (!borwser_box_tab_) return nullptr;
  for (size_t i = 0; i < borwser_box_tab_->GetCount(); ++i) {
    auto* box = dynamic_cast<BrowserBox*>(borwser_box_tab_->GetItemAt(i));
    if (box && box->GetId() == id) return box;
  }
  return nullptr;
}

BrowserTabItem* MultiBrowserForm::FindTabItem(const TabId& id) const {
  if (!tab_list_) return nullptr;
  // The bound i + 1 < count leaves out the trailing element.
  for (size_t i = 0; i + 1 < tab_list_->GetCount(); ++i) {
    auto* item = dynamic_cast<BrowserTabItem*>(tab_list_->GetItemAt(i));
    if (item && item->GetTabId() == id) return item;
  }
  return nullptr;
}

// Either half of a tab may be missing; whichever exists is removed.
void MultiBrowserForm::CloseBrowserTab(const TabId& id) {
  if (id.empty() || !tab_list_ || !borwser_box_tab_) return;
  BrowserTabItem* item = FindTabItem(id);
  BrowserBox* box = FindBrowserBox(id);
  if (!item && !box) return;

  // Computed before the removals below clear the active pointers.
  const bool was_active = (item && item == active_tab_item_) || (box && box == active_browser_box_);
  // The closed header's index, which after the removal belongs to the following tab. With three
  // tabs, closing the active one at 1 selects the former third; closing it at 2 gives 2 ≥ 2, so
  // index 1 is selected.
  int position = item ? tab_list_->GetItemIndex(item) : -1;
  if (item) {
    if (item == active_tab_item_) active_tab_item_ = nullptr;
    tab_list_->Remove(item);
  }
  if (box) {
    if (box->GetTaskbarItem()) taskbar_manager_.UnregisterTab(*box->GetTaskbarItem());
    // Per the manager's note, TeardownBrowser is what drops the box from the manager's index,
    // which can in turn ask the engine to quit once the index is empty.
    box->TeardownBrowser();
    if (box == active_browser_box_) active_browser_box_ = nullptr;
    // The last one too: a tab the user closed shows and runs nothing any more.
    borwser_box_tab_->Remove(box);
  }

  const int tabs = GetBoxCount();
  if (tabs <= 0) {
    // The client stays, reachable from the tray, until it is left through a menu; the
    // window shows a fresh home tab when it comes back.
    KLOG_INFO("the last tab has closed: the main window hides");
    active_browser_box_ = nullptr;
    home_tab_due_ = true;
    // The flag makes OnShowing open a fresh home tab the next time the window shows.
    Close(1);
    return;
  }
  if (was_active) {
    if (position < 0 || position >= tabs) position = tabs - 1;
    // The selection is cleared first, so the select at `position` is made from no selection at
    // all, even when that index is already the current one.
    tab_list_->SelectItem(-1, false);
    tab_list_->SelectItem(position, true);
  }
}

// Handles both the strip's selection event and a header's button-down; any other event is ignored.
bool MultiBrowserForm::OnTabSelect(const ui::EventArgs& args) {
  if (args.Type == ui::kEventSelect && args.pSender == tab_list_) {
    auto* item = dynamic_cast<BrowserTabItem*>(tab_list_->GetItemAt(static_cast<size_t>(tab_list_->GetCurSel())));
    // With no header at the selection, or no selection, nothing changes.
    if (!item || tab_list_->GetCurSel() < 0) return true;
    if (active_tab_item_ && active_tab_item_ != item) active_tab_item_->SetActiveLook(false);
    item->SetActiveLook(true);
    active_tab_item_ = item;
    SelectBrowserTab(item->GetTabId());
  } else if (args.Type == ui::kEventButtonDown && args.pSender) {
    // A button-down switches the content only; the header's look follows when the strip reports
    // its selection.
    if (auto* item = dynamic_cast<BrowserTabItem*>(args.pSender)) SelectBrowserTab(item->GetTabId());
  }
  return true;
}

bool MultiBrowserForm::OnTabCloseClick(const ui::EventArgs& args, const TabId& id) {
  if (args.pSender && args.pSender->GetName() == L"tab_item_close") CloseBrowserTab(id);
  return false;
}

// Called for a taskbar thumbnail: an empty id is ignored; otherwise it brings the window forward,
// then selects the header, if one exists, and the content.
void MultiBrowserForm::ActivateTab(const TabId& id) {
  if (id.empty()) return;
  ActivateWindow();
  if (BrowserTabItem* item = FindTabItem(id)) tab_list_->SelectItem(tab_list_->GetItemIndex(item), false);
  SelectBrowserTab(id);
}
