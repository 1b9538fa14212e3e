#include "client/browser/tab_strip_box.h"

#include <algorithm>

#include "client/browser/tab_strip_layout.h"

TabStripBox::TabStripBox() {
  // A header (or its close button) that the keyboard reaches is brought into view, so the
  // user sees which tab Enter or Space acts on.
  AttachBubbledEvent(ui::kEventSetFocus, [this](const ui::EventArgs& args) {
    RevealRowOf(args.pSender);
    return true;
  });
}

void TabStripBox::RevealRowOf(const ui::Control* control) {
  const ui::Control* row = control;
  while (row && row->GetParent() != this) row = row->GetParent();
  if (!row) return;
  reveal_row_ = GetItemIndex(row);
  reveal_ = false;  // the latest wish counts
  Arrange();
}

void TabStripBox::SetPos(const ui::UiRect& pos) {
  ui::Control::SetPos(pos);
  const ui::UiRect inner = InnerRect(pos);
  const int strip_width = inner.right - inner.left;
  const int height = inner.bottom - inner.top;

  TabStripLayoutInput input;
  input.strip_width = strip_width;
  input.min_tab_width = kMinTabWidth;
  input.first_shown = first_shown_;
  for (const auto& item : items_) {
    TabStripRow row;
    row.visible = item->IsVisible();
    row.stretches = item->GetFixedWidth() == ui::DUI_LENGTH_STRETCH;
    row.min_width = item->GetMinWidth();
    row.max_width = item->GetMaxWidth();
    if (row.visible && !row.stretches) {
      row.width = std::max(row.min_width, std::min(row.max_width, item->EstimateSize({strip_width, height}).cx));
    }
    row.margin_left = item->GetMargin().left;
    row.margin_right = item->GetMargin().right;
    input.rows.push_back(row);
  }
  // What comes into view: the header the keyboard has just reached; else the selection
  // when it changed since the last layout (a click, Ctrl+Tab, a new or closed tab). A
  // strip that changed width (the scroll buttons appearing beside it, a resize) keeps a
  // selected header the user could see in view; one the user scrolled away from stays away.
  const int selected = GetCurSel();
  const bool resized_off_selection = strip_width != laid_out_width_ && selection_in_view_;
  if (reveal_row_ >= 0 && reveal_row_ < static_cast<int>(items_.size())) {
    input.reveal = reveal_row_;
  } else if (selected >= 0 && (reveal_ || selected != revealed_sel_ || resized_off_selection)) {
    input.reveal = selected;
  }
  const TabStripLayout layout = LayOutTabStrip(input);
  revealed_sel_ = selected;
  reveal_ = false;
  reveal_row_ = -1;
  first_shown_ = layout.first_shown;
  last_first_ = layout.last_first;

  for (size_t i = 0; i < items_.size(); ++i) {
    ui::Control& item = *items_[i];
    if (!item.IsVisible()) continue;
    const ui::UiRect& margin = item.GetMargin();
    const int x = inner.left + layout.spans[i].left;
    const int item_height = item.GetFixedHeight() >= 0 ? std::min(height, item.GetFixedHeight()) : height;
    const int top = inner.bottom - margin.bottom - item_height;  // rows sit on the strip's bottom edge
    item.SetPos(ui::UiRect{x, std::max(inner.top + margin.top, top), x + layout.spans[i].width,
                           inner.bottom - margin.bottom});
  }
  if (selected >= 0 && static_cast<size_t>(selected) < items_.size()) {
    const ui::UiRect& shown = items_[static_cast<size_t>(selected)]->GetPos();
    selection_in_view_ = shown.left >= inner.left && shown.right <= inner.right;
  } else {
    selection_in_view_ = false;
  }
  laid_out_width_ = strip_width;

  const bool changed = layout.overflowing != overflowing_;
  overflowing_ = layout.overflowing;
  if (changed || CanScrollBack() != could_scroll_back_ || CanScrollOn() != could_scroll_on_) {
    could_scroll_back_ = CanScrollBack();
    could_scroll_on_ = CanScrollOn();
    if (on_overflow_) on_overflow_(overflowing_);
  }
}

bool TabStripBox::ScrollBy(int headers) {
  const int target = std::max(0, std::min(last_first_, first_shown_ + headers));
  if (!overflowing_ || target == first_shown_) return false;
  first_shown_ = target;
  Arrange();
  return true;
}

void TabStripBox::RevealSelection() {
  reveal_ = true;
  reveal_row_ = -1;
  Arrange();
}
