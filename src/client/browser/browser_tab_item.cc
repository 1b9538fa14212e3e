/*
 * Builds the header of one browser tab from a skin's child controls and keeps its look in step
 * with the tab's state. InitTab has to run first: it hooks the mouse menu, enter and leave
 * handlers through weak callbacks, caches the four named children and names the item after the
 * tab. Any child may be missing, so each later use checks it for null. MakeHomeTab, SetActiveLook
 * and SetTitle then change only those cached children.
 */
#include "client/browser/browser_tab_item.h"

#include "kit/ui/button.h"
#include "kit/ui/label.h"

void BrowserTabItem::InitTab(const TabId& id) {
  tab_id_ = id;
  AttachEvent(ui::kEventMouseMenu, ToWeakCallback([this](const ui::EventArgs& args) { return OnMouseMenu(args); }));
  AttachEvent(ui::kEventMouseEnter, ToWeakCallback([this](const ui::EventArgs& args) { return OnMouseEnter(args); }));
  AttachEvent(ui::kEventMouseLeave, ToWeakCallback([this](const ui::EventArgs& args) { return OnMouseLeave(args); }));

  icon_ = FindSubControl(L"tab_item_icon");
  name_ = dynamic_cast<ui::Label*>(FindSubControl(L"tab_item_name"));
  button_close_ = dynamic_cast<ui::Button*>(FindSubControl(L"tab_item_close"));
  home_icon_ = FindSubControl(L"tab_item_home");

  // The item's kit name comes from TabControlName of its id.
  SetName(TabControlName(id));
}

void BrowserTabItem::MakeHomeTab() {
  is_home_tab_ = true;
  SetMaxWidth(kHomeTabWidth);
  if (home_icon_) home_icon_->SetVisible(true);
  if (name_) name_->SetVisible(false);
  if (icon_) icon_->SetVisible(false);
  if (button_close_) {
    button_close_->SetVisible(false);
    button_close_->SetEnabled(false);
  }
}

void BrowserTabItem::SetActiveLook(bool active) {
  // The home tab is marked explicitly: its maximum width is scaled by the display scale,
  // so comparing it with 42 would miss the home tab on scaled displays.
  if (active) {
    // Only the home tab's mark turns pushed; on other tabs it stays as it is.
    if (is_home_tab_ && home_icon_) {
      home_icon_->SetState(ui::ControlState::kPushed);
      home_icon_->Invalidate();
    }
    if (name_) {
      name_->SetState(ui::ControlState::kPushed);
      name_->Invalidate();
    }
    return;
  }
  // Leaving the active state resets both the home mark and the title on every tab. The cast gives
  // the initializer list a single element type.
  for (ui::Control* control : {home_icon_, static_cast<ui::Control*>(name_)}) {
    if (!control) continue;
    control->SetState(ui::ControlState::kNormal);
    control->Invalidate();
  }
}

void BrowserTabItem::SetTitle(const std::wstring& title) {
  SetToolTipText(title);
  if (name_) name_->SetText(title);
}

bool BrowserTabItem::OnMouseMenu(const ui::EventArgs&) { return true; }

bool BrowserTabItem::OnMouseEnter(const ui::EventArgs&) { return true; }

bool BrowserTabItem::OnMouseLeave(const ui::EventArgs&) { return false; }
