#include "client/browser/tab_strip_box.h"

#include <algorithm>
#include <vector>

namespace {

int ClampWidth(const ui::Control& control, int width) {
  return std::max(control.GetMinWidth(), std::min(control.GetMaxWidth(), width));
}

bool Stretches(const ui::Control& control) { return control.GetFixedWidth() == ui::DUI_LENGTH_STRETCH; }

}  // namespace

void TabStripBox::SetPos(const ui::UiRect& pos) {
  ui::Control::SetPos(pos);
  const ui::UiRect inner = InnerRect(pos);
  const int strip_width = inner.right - inner.left;
  const int height = inner.bottom - inner.top;

  // Each row's own width; headers wider than the minimum may shrink to it.
  std::vector<int> widths(items_.size(), 0);
  int margins = 0;
  int fixed_total = 0;   // rows that never shrink (the home tab)
  int shrink_total = 0;  // rows that may shrink, at their own width
  int shrink_count = 0;
  int stretch_count = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    ui::Control& item = *items_[i];
    if (!item.IsVisible()) continue;
    margins += item.GetMargin().left + item.GetMargin().right;
    if (Stretches(item)) {
      ++stretch_count;
      continue;
    }
    widths[i] = ClampWidth(item, item.EstimateSize({strip_width, height}).cx);
    if (widths[i] > kMinTabWidth) {
      shrink_total += widths[i];
      ++shrink_count;
    } else {
      fixed_total += widths[i];
    }
  }

  const int room_for_shrinking = strip_width - margins - fixed_total;
  bool overflowing = false;
  if (shrink_count > 0 && shrink_total > room_for_shrinking) {
    const int shared = room_for_shrinking / shrink_count;
    overflowing = shared < kMinTabWidth;
    const int width = std::max(kMinTabWidth, shared);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i]->IsVisible() && !Stretches(*items_[i]) && widths[i] > kMinTabWidth) widths[i] = width;
    }
  }

  // The scroll position: the largest one still fills the strip; the selection is revealed
  // when it changed since the last layout (a click, Ctrl+Tab, a new or closed tab).
  std::vector<int> outer(items_.size(), 0);  // widths with margins; 0 for hidden rows
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->IsVisible() && !Stretches(*items_[i])) {
      outer[i] = widths[i] + items_[i]->GetMargin().left + items_[i]->GetMargin().right;
    }
  }
  if (overflowing) {
    // The smallest scroll position from which the last headers fill the strip.
    const int count = static_cast<int>(items_.size());
    int tail = 0;
    last_first_ = count - 1;
    for (int i = count - 1; i >= 0 && tail + outer[static_cast<size_t>(i)] <= strip_width; --i) {
      tail += outer[static_cast<size_t>(i)];
      last_first_ = i;
    }
    const int selected = GetCurSel();
    // A strip that changed width (the scroll buttons appearing beside it, a resize) keeps a
    // header the user could see in view; one the user scrolled away from stays away.
    const bool resized_off_selection = strip_width != laid_out_width_ && selection_in_view_;
    if (selected >= 0 && (reveal_ || selected != revealed_sel_ || resized_off_selection)) {
      if (selected < first_shown_) first_shown_ = selected;
      int span = 0;
      for (int i = first_shown_; i <= selected; ++i) span += outer[static_cast<size_t>(i)];
      while (first_shown_ < selected && span > strip_width) span -= outer[static_cast<size_t>(first_shown_++)];
    }
    revealed_sel_ = selected;
    first_shown_ = std::max(0, std::min(first_shown_, last_first_));
  } else {
    first_shown_ = 0;
    last_first_ = 0;
    revealed_sel_ = GetCurSel();
  }
  reveal_ = false;

  const int left_over = std::max(0, strip_width - margins - fixed_total - shrink_total);
  const int stretch_width = overflowing || stretch_count == 0 ? 0 : left_over / stretch_count;
  int x = inner.left;
  for (int i = 0; i < first_shown_; ++i) x -= outer[static_cast<size_t>(i)];
  for (size_t i = 0; i < items_.size(); ++i) {
    ui::Control& item = *items_[i];
    if (!item.IsVisible()) continue;
    const ui::UiRect& margin = item.GetMargin();
    const int width = Stretches(item) ? ClampWidth(item, stretch_width) : widths[i];
    x += margin.left;
    const int item_height = item.GetFixedHeight() >= 0 ? std::min(height, item.GetFixedHeight()) : height;
    const int top = inner.bottom - margin.bottom - item_height;  // rows sit on the strip's bottom edge
    item.SetPos(ui::UiRect{x, std::max(inner.top + margin.top, top), x + width, inner.bottom - margin.bottom});
    x += width + margin.right;
  }
  const int selected = GetCurSel();
  if (selected >= 0 && static_cast<size_t>(selected) < items_.size()) {
    const ui::UiRect& shown = items_[static_cast<size_t>(selected)]->GetPos();
    selection_in_view_ = shown.left >= inner.left && shown.right <= inner.right;
  } else {
    selection_in_view_ = false;
  }
  laid_out_width_ = strip_width;

  const bool changed = overflowing != overflowing_;
  overflowing_ = overflowing;
  if (changed || CanScrollBack() != could_scroll_back_ || CanScrollOn() != could_scroll_on_) {
    could_scroll_back_ = CanScrollBack();
    could_scroll_on_ = CanScrollOn();
    if (on_overflow_) on_overflow_(overflowing);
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
  Arrange();
}
