#include "client/browser/tab_strip_box.h"

#include <algorithm>

namespace {

int ClampWidth(const ui::Control& control, int width) {
  return std::max(control.GetMinWidth(), std::min(control.GetMaxWidth(), width));
}

}  // namespace

void TabStripBox::SetPos(const ui::UiRect& pos) {
  ui::Control::SetPos(pos);
  const ui::UiRect inner = InnerRect(pos);
  const int height = inner.bottom - inner.top;
  int fixed_total = 0;
  int stretch_count = 0;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const ui::UiRect& margin = item->GetMargin();
    fixed_total += margin.left + margin.right;
    if (item->GetFixedWidth() == ui::DUI_LENGTH_STRETCH) {
      ++stretch_count;
    } else {
      fixed_total += ClampWidth(*item, item->EstimateSize({inner.right - inner.left, height}).cx);
    }
  }
  const int left_over = std::max(0, (inner.right - inner.left) - fixed_total);
  const int stretch_width = stretch_count ? left_over / stretch_count : 0;
  int x = inner.left;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const ui::UiRect& margin = item->GetMargin();
    const int width = item->GetFixedWidth() == ui::DUI_LENGTH_STRETCH
                          ? ClampWidth(*item, stretch_width)
                          : ClampWidth(*item, item->EstimateSize({inner.right - inner.left, height}).cx);
    x += margin.left;
    const int item_height = item->GetFixedHeight() >= 0 ? std::min(height, item->GetFixedHeight()) : height;
    const int top = inner.bottom - margin.bottom - item_height;  // rows sit on the strip's bottom edge
    item->SetPos(ui::UiRect{x, std::max(inner.top + margin.top, top), x + width, inner.bottom - margin.bottom});
    x += width + margin.right;
  }
}

ui::UiSize TabStripBox::EstimateSize(ui::UiSize available) {
  ui::UiSize size = ui::Control::EstimateSize(available);
  return size;
}
