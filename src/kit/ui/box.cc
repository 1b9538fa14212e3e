/*
 * Lays out child controls inside a padded rectangle. A Box places each visible child over the
 * whole inner area. VBox and HBox share LayOutLine, which measures fixed and auto children, splits
 * what is left among the stretching ones and places them in a row; VBox runs it twice when it
 * scrolls. TabBox shows only its selected page. Geometry changes call Arrange, which only asks the
 * window for a layout.
 */
#include "kit/ui/box.h"

#include <algorithm>

#include "kit/ui/attribute_util.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

void Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"padding" || name == L"inset") {
    // SetPadding scales the parsed values, so "4,4,4,4" at display scale 1.5 gives 6 on each side.
    SetPadding(ParseRect(value));
  } else if (name == L"childmargin") {
    child_margin_ = ScaleLength(ParseInt(value));
  } else if (name == L"vscrollbar") {
    EnableVScroll(ParseBool(value));
  } else if (name == L"hscrollbar" || name == L"scrollbarpadding") {
    // Content that is too wide is cut.
  } else {
    Control::SetAttribute(name, value);
  }
}

Control* Box::FindSubControl(const std::wstring& name) {
  if (GetName() == name) return this;
  for (auto& item : items_) {
    if (Control* found = item->FindSubControl(name)) return found;
  }
  return nullptr;
}

int Box::GetItemIndex(const Control* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

Control* Box::Add(std::unique_ptr<Control> item) { return AddAt(std::move(item), items_.size()); }

Control* Box::AddAt(std::unique_ptr<Control> item, size_t index) {
  if (!item) return nullptr;
  Control* raw = item.get();
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<long>(index), std::move(item));
  raw->SetOwner(this, GetWindow());
  Arrange();
  return raw;
}

bool Box::Remove(Control* item) {
  const int index = GetItemIndex(item);
  if (index < 0) return false;
  // The window hears of the removal while the child is still in the tree and alive.
  if (GetWindow()) GetWindow()->OnControlRemoving(item);
  // Take it out first: its destructor must not find itself in the tree.
  std::unique_ptr<Control> doomed = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  doomed.reset();
  Arrange();
  return true;
}

std::unique_ptr<Control> Box::Detach(Control* item) {
  const int index = GetItemIndex(item);
  if (index < 0) return nullptr;
  std::unique_ptr<Control> out = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  // Unlike Remove, the window is not told; the control keeps no parent or window until it is added
  // again.
  out->SetOwner(nullptr, nullptr);
  Arrange();
  return out;
}

// Goes through the virtual Remove from the back, so a TabBox's selection bookkeeping runs for
// every page.
void Box::RemoveAll() {
  while (!items_.empty()) Remove(items_.back().get());
}

void Box::SetOwner(Box* parent, Window* window) {
  Control::SetOwner(parent, window);
  for (auto& item : items_) item->SetOwner(this, window);
}

void Box::NotifyVisibilityChanged() {
  OnVisibilityChanged();
  // Goes down the whole subtree, since hiding a box hides its children without touching their own
  // flags.
  for (auto& item : items_) item->NotifyVisibilityChanged();
}

void Box::EnableVScroll(bool enable) {
  vscroll_ = enable;
  Arrange();
}

void Box::SetScrollPos(int y) {
  // scroll_range_ comes from the last VBox layout; while everything fits, only 0 is accepted.
  const int clamped = Clamp(y, 0, scroll_range_);
  // An unchanged position asks for no layout, which is how ScrollBy sees that it hit an end.
  if (clamped == scroll_y_) return;
  scroll_y_ = clamped;
  Arrange();
}

bool Box::ScrollBy(int dy) {
  const int before = scroll_y_;
  SetScrollPos(scroll_y_ + dy);
  // At range 100 and position 90, ScrollBy(30) moves to 100 and returns true; the next call stays
  // at 100 and returns false.
  return scroll_y_ != before;
}

void Box::SetPadding(const UiRect& padding, bool need_scale) {
  padding_ = need_scale ? UiRect{ScaleLength(padding.left), ScaleLength(padding.top), ScaleLength(padding.right),
                                 ScaleLength(padding.bottom)}
                        : padding;
  Arrange();
}

UiRect Box::InnerRect(const UiRect& pos) const {
  return UiRect{pos.left + padding_.left, pos.top + padding_.top, pos.right - padding_.right,
                pos.bottom - padding_.bottom};
}

void Box::PlaceFloating(Control* child, const UiRect& area) {
  const UiRect& m = child->GetMargin();
  const UiSize avail{std::max(0, area.Width() - m.left - m.right), std::max(0, area.Height() - m.top - m.bottom)};
  UiSize est = child->EstimateSize(avail);
  // A stretching child fills the room left after its margins, and any other takes its estimate;
  // min and max clamp both.
  int w = child->GetFixedWidth() == DUI_LENGTH_STRETCH ? avail.cx : est.cx;
  int h = child->GetFixedHeight() == DUI_LENGTH_STRETCH ? avail.cy : est.cy;
  w = Clamp(w, child->GetMinWidth(), child->GetMaxWidth());
  h = Clamp(h, child->GetMinHeight(), child->GetMaxHeight());
  int x = area.left + m.left;
  int y = area.top + m.top;
  // Centring splits the spare room: area.left 0, margin 10, avail.cx 100 and w 40 give x = 10 + 30
  // = 40.
  if (child->GetHorAlign() == HAlign::kCenter) x = area.left + m.left + (avail.cx - w) / 2;
  if (child->GetHorAlign() == HAlign::kRight) x = area.right - m.right - w;
  if (child->GetVerAlign() == VAlign::kCenter) y = area.top + m.top + (avail.cy - h) / 2;
  if (child->GetVerAlign() == VAlign::kBottom) y = area.bottom - m.bottom - h;
  child->SetPos(UiRect{x, y, x + w, y + h});
}

void Box::SetPos(const UiRect& pos) {
  Control::SetPos(pos);
  const UiRect inner = InnerRect(pos);
  for (auto& item : items_) {
    if (item->IsVisible()) PlaceFloating(item.get(), inner);
  }
}

UiSize Box::EstimateSize(UiSize available) {
  UiSize size = Control::EstimateSize(available);
  if (GetFixedWidth() >= 0 && GetFixedHeight() >= 0) return size;
  UiSize content;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    const UiSize s = item->EstimateSize(available);
    const UiRect& m = item->GetMargin();
    // Children overlap in a Box, so the content is the largest child plus its margins on each
    // axis, not a sum.
    content.cx = std::max(content.cx, s.cx + m.left + m.right);
    content.cy = std::max(content.cy, s.cy + m.top + m.bottom);
  }
  content.cx += padding_.left + padding_.right;
  content.cy += padding_.top + padding_.bottom;
  // Only auto or stretch lengths (both negative) take the content size; a fixed length stays.
  if (GetFixedWidth() < 0) size.cx = content.cx;
  if (GetFixedHeight() < 0) size.cy = content.cy;
  return size;
}

// Shared by VBox and HBox: `vertical` picks the axis.
namespace {

// Maps along and across onto height and width for a vertical line, and the other way round for a
// horizontal one.
struct Axis {
  bool vertical;
  int Fixed(const Control* c) const { return vertical ? c->GetFixedHeight() : c->GetFixedWidth(); }
  int Along(UiSize s) const { return vertical ? s.cy : s.cx; }
  int Across(UiSize s) const { return vertical ? s.cx : s.cy; }
  int MarginBefore(const UiRect& m) const { return vertical ? m.top : m.left; }
  int MarginAfter(const UiRect& m) const { return vertical ? m.bottom : m.right; }
  int MinAlong(const Control* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
  int MaxAlong(const Control* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
};

// Returns the length the children take at their own sizes (stretching ones at none).
int LayOutLine(const std::vector<std::unique_ptr<Control>>& items, const UiRect& inner, int child_margin,
               bool vertical) {
  const Axis axis{vertical};
  const int length = vertical ? inner.Height() : inner.Width();
  const int across = vertical ? inner.Width() : inner.Height();
  std::vector<Control*> shown;
  for (auto& item : items) {
    if (item->IsVisible()) shown.push_back(item.get());
  }
  if (shown.empty()) return 0;
  // First pass: what fixed and auto children take, how many stretch.
  std::vector<int> sizes(shown.size(), 0);
  // Gaps sit only between shown children: three children with child margin 5 add 10.
  int used = child_margin * static_cast<int>(shown.size() - 1);
  int stretchers = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    Control* c = shown[i];
    const UiRect& m = c->GetMargin();
    used += axis.MarginBefore(m) + axis.MarginAfter(m);
    if (axis.Fixed(c) == DUI_LENGTH_STRETCH) {
      ++stretchers;
      sizes[i] = -1;
      continue;
    }
    // Each child is measured against the whole inner rectangle, not against what earlier children
    // left.
    const UiSize avail = vertical ? UiSize{across, length} : UiSize{length, across};
    sizes[i] = Clamp(axis.Along(c->EstimateSize(avail)), axis.MinAlong(c), axis.MaxAlong(c));
    used += sizes[i];
  }
  // Stretchers share the rest evenly: length 300, used 120 and two stretchers give 90 each. An
  // overfull line gives 0 before min applies, and the remainder of the division stays unused.
  const int share = stretchers ? std::max(0, length - used) / stretchers : 0;
  int cursor = vertical ? inner.top : inner.left;
  for (size_t i = 0; i < shown.size(); ++i) {
    Control* c = shown[i];
    const UiRect& m = c->GetMargin();
    // Min and max still apply to stretchers, so the row may overrun the line or fall short of it.
    const int along = sizes[i] >= 0 ? sizes[i] : Clamp(share, axis.MinAlong(c), axis.MaxAlong(c));
    cursor += axis.MarginBefore(m);
    // The cross axis: stretch fills, otherwise the size and the alignment decide.
    const int m_before = vertical ? m.left : m.top;
    const int m_after = vertical ? m.right : m.bottom;
    const int avail_across = std::max(0, across - m_before - m_after);
    const int fixed_across = vertical ? c->GetFixedWidth() : c->GetFixedHeight();
    // A stretching child fills the cross axis after its margins; others are measured again, now
    // that their length along the line is known.
    int size_across = avail_across;
    if (fixed_across != DUI_LENGTH_STRETCH) {
      const UiSize avail = vertical ? UiSize{avail_across, along} : UiSize{along, avail_across};
      size_across = axis.Across(c->EstimateSize(avail));
    }
    size_across = vertical ? Clamp(size_across, c->GetMinWidth(), c->GetMaxWidth())
                           : Clamp(size_across, c->GetMinHeight(), c->GetMaxHeight());
    int offset = m_before;
    const bool center = vertical ? c->GetHorAlign() == HAlign::kCenter : c->GetVerAlign() == VAlign::kCenter;
    const bool end = vertical ? c->GetHorAlign() == HAlign::kRight : c->GetVerAlign() == VAlign::kBottom;
    if (center) offset = m_before + (avail_across - size_across) / 2;
    // End alignment counts from the far edge: across 100, margin 0 and size 30 give offset 70.
    if (end) offset = across - m_after - size_across;
    if (vertical) {
      c->SetPos(UiRect{inner.left + offset, cursor, inner.left + offset + size_across, cursor + along});
    } else {
      c->SetPos(UiRect{cursor, inner.top + offset, cursor + along, inner.top + offset + size_across});
    }
    cursor += along + axis.MarginAfter(m) + child_margin;
  }
  // Stretchers are not counted, so a VBox's scroll range depends only on the other children, the
  // margins and the gaps.
  return used;
}

// Sums the lengths along the line and takes the widest child across it; each child is measured
// against the whole available size.
UiSize EstimateLine(const std::vector<std::unique_ptr<Control>>& items, UiSize available, int child_margin,
                    bool vertical) {
  UiSize content;
  int count = 0;
  for (auto& item : items) {
    if (!item->IsVisible()) continue;
    ++count;
    const UiSize s = item->EstimateSize(available);
    const UiRect& m = item->GetMargin();
    if (vertical) {
      content.cy += s.cy + m.top + m.bottom;
      content.cx = std::max(content.cx, s.cx + m.left + m.right);
    } else {
      content.cx += s.cx + m.left + m.right;
      content.cy = std::max(content.cy, s.cy + m.top + m.bottom);
    }
  }
  if (count > 1) (vertical ? content.cy : content.cx) += child_margin * (count - 1);
  return content;
}

}  // namespace

void VBox::SetPos(const UiRect& pos) {
  Control::SetPos(pos);
  UiRect inner = InnerRect(pos);
  // A box that may scroll keeps the scroll bar's room at its right whether it shows or
  // not, so its children are measured at the width they are shown at.
  if (vscroll_) inner.right -= kScrollBarWidth;
  const int needed = LayOutLine(items_, inner, GetChildMargin(), true);
  // Only a scrolling box gets a range: needing 500 in an inner height of 200 gives 300.
  const int range = vscroll_ ? std::max(0, needed - inner.Height()) : 0;
  scroll_range_ = range;
  // Clamped directly rather than through SetScrollPos, which would ask for another layout.
  scroll_y_ = Clamp(scroll_y_, 0, range);
  if (range == 0) return;
  // The children keep their own heights; the part at the scroll position shows.
  const UiRect shifted{inner.left, inner.top - scroll_y_, inner.right, inner.top - scroll_y_ + needed};
  // The second pass uses a rectangle as tall as the content, moved up by the scroll position: top
  // 0, needed 500 and scroll 120 place the children from -120 to 380. Stretchers get 0 here before
  // min applies, since used equals that height.
  LayOutLine(items_, shifted, GetChildMargin(), true);
}

void HBox::SetPos(const UiRect& pos) {
  Control::SetPos(pos);
  // An HBox lays out once and ignores vscroll.
  LayOutLine(items_, InnerRect(pos), GetChildMargin(), false);
}

UiSize VBox::EstimateSize(UiSize available) {
  UiSize size = Control::EstimateSize(available);
  // Unlike Box, the children are measured even when both lengths are fixed; only negative lengths
  // take the content size plus padding.
  UiSize content = EstimateLine(items_, available, GetChildMargin(), true);
  if (GetFixedWidth() < 0) size.cx = content.cx + GetPadding().left + GetPadding().right;
  if (GetFixedHeight() < 0) size.cy = content.cy + GetPadding().top + GetPadding().bottom;
  return size;
}

UiSize HBox::EstimateSize(UiSize available) {
  UiSize size = Control::EstimateSize(available);
  UiSize content = EstimateLine(items_, available, GetChildMargin(), false);
  if (GetFixedWidth() < 0) size.cx = content.cx + GetPadding().left + GetPadding().right;
  if (GetFixedHeight() < 0) size.cy = content.cy + GetPadding().top + GetPadding().bottom;
  return size;
}

void TabBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedid") {
    // Remembered for pages added later: SelectItem fails while the index is out of range, and
    // AddAt selects the page that later lands there.
    initial_sel_ = ParseInt(value);
    SelectItem(initial_sel_);
  } else if (name == L"fadeswitch") {
    // No animation here.
  } else {
    Box::SetAttribute(name, value);
  }
}

Control* TabBox::Add(std::unique_ptr<Control> item) { return AddAt(std::move(item), items_.size()); }

Control* TabBox::AddAt(std::unique_ptr<Control> item, size_t index) {
  Control* added = Box::AddAt(std::move(item), index);
  if (!added) return nullptr;
  // With nothing selected, the page landing at the remembered index is selected, and no
  // kEventSelect is sent. Inserting at or before the selection moves it along: with pages A
  // (selected) and B, inserting X at 0 moves cur_sel_ from 0 to 1, which is still A.
  if (cur_sel_ < 0 && initial_sel_ == GetItemIndex(added)) {
    cur_sel_ = initial_sel_;
  } else if (cur_sel_ >= GetItemIndex(added) && cur_sel_ >= 0 && static_cast<size_t>(cur_sel_) + 1 < items_.size()) {
    ++cur_sel_;  // the selected page moved one place on
  }
  // Every add reshows the pages, so a new page is hidden unless it is the selected one.
  ShowSelected();
  return added;
}

bool TabBox::Remove(Control* item) {
  const int index = GetItemIndex(item);
  if (!Box::Remove(item)) return false;
  // A page removed before the selection shifts it back: with page 2 selected, removing page 0
  // gives 1.
  if (index < cur_sel_) {
    --cur_sel_;
  } else if (index == cur_sel_) {
    // Removing the selected page selects the one that takes its place, or the new last page, with
    // no kEventSelect.
    cur_sel_ = items_.empty() ? -1 : std::min(cur_sel_, static_cast<int>(items_.size()) - 1);
  }
  ShowSelected();
  return true;
}

bool TabBox::SelectItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
  if (index == cur_sel_) return true;
  cur_sel_ = index;
  ShowSelected();
  // Sent after the pages are shown, with the new index in wParam.
  SendEvent(kEventSelect, static_cast<WPARAM>(index));
  return true;
}

void TabBox::ShowSelected() {
  // With cur_sel_ at -1, every page is hidden.
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->SetVisible(static_cast<int>(i) == cur_sel_);
}

}  // namespace ui
