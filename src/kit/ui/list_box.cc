/*
 * A row's selection lives in its own flag, but a row inside a ListBox changes it only through the
 * list's SelectItem, which keeps at most one row flagged and sends the events. GetCurSel reports
 * the first flagged row.
 */
#include "kit/ui/list_box.h"

#include "kit/ui/attribute_util.h"

namespace ui {

ListContainerElement::ListContainerElement() { SetAttribute(L"cursortype", L"hand"); }

void ListContainerElement::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedcolor") {
    selected_color_ = ParseColor(value);
  } else if (name == L"selected") {
    Selected(ParseBool(value), false);
  } else {
    HBox::SetAttribute(name, value);
  }
}

bool ListContainerElement::Activate(UiPoint mouse) {
  if (!IsEffectivelyVisible() || !IsEffectivelyEnabled()) return false;
  // Handlers of the select event may destroy the row; the weak flag lets the click go out only
  // while the row still exists.
  const auto alive = GetWeakFlag();
  Selected(true);
  if (!alive.expired()) SendEvent(kEventClick, 0, 0, mouse);
  return true;
}

void ListContainerElement::Selected(bool selected, bool trigger) {
  if (auto* list = dynamic_cast<ListBox*>(GetParent())) {
    if (selected) {
      list->SelectItem(list->GetItemIndex(this), trigger);
    } else if (selected_) {
      list->SelectItem(-1, trigger);
    }
    return;
  }
  selected_ = selected;
  Invalidate();
}

int ListBox::GetCurSel() const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (auto* row = dynamic_cast<ListContainerElement*>(items_[i].get()); row && row->selected_) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool ListBox::SelectItem(int index, bool trigger) {
  if (index >= static_cast<int>(items_.size())) return false;
  if (index >= 0 && !dynamic_cast<ListContainerElement*>(items_[static_cast<size_t>(index)].get())) return false;
  // Reselecting the current row, or passing -1 when none is selected, succeeds without events.
  if (index == GetCurSel()) return true;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (auto* row = dynamic_cast<ListContainerElement*>(items_[i].get())) row->selected_ = static_cast<int>(i) == index;
  }
  Invalidate();
  if (trigger && index >= 0) {
    Control* row = items_[static_cast<size_t>(index)].get();
    const auto alive = row->GetWeakFlag();
    // The row hears first; the list's event follows only if the row survived its handlers.
    row->SendEvent(kEventSelect, static_cast<WPARAM>(index));
    if (!alive.expired()) SendEvent(kEventSelect, static_cast<WPARAM>(index));
  }
  return true;
}

}  // namespace ui
