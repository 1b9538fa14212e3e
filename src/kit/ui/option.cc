/*
 * Option keeps its own selected flag. Selecting an option that has a group walks the window's
 * whole control tree and unselects every other option of that group before its own event goes out.
 * Activate is the click path: it changes the selection, then sends kEventClick if the control
 * still exists.
 */
#include "kit/ui/option.h"

#include <functional>

#include "kit/ui/attribute_util.h"
#include "kit/ui/box.h"
#include "kit/ui/window.h"

namespace ui {

void Option::Selected(bool selected, bool trigger) {
  // This early return on no change also ends the recursion when grouped options unselect each
  // other.
  if (selected_ == selected) return;
  selected_ = selected;
  if (selected && !group_.empty() && GetWindow() && GetWindow()->GetRoot()) {
    std::function<void(Control*)> visit = [&](Control* c) {
      if (auto* other = dynamic_cast<Option*>(c); other && other != this && other->group_ == group_) {
        // Peers are unselected with the same trigger, so their kEventUnSelect events come before
        // this option's kEventSelect.
        other->Selected(false, trigger);
      }
      if (auto* box = dynamic_cast<Box*>(c)) {
        for (size_t i = 0; i < box->GetCount(); ++i) visit(box->GetItemAt(i));
      }
    };
    visit(GetWindow()->GetRoot());
  }
  Invalidate();
  if (trigger) SendEvent(selected ? kEventSelect : kEventUnSelect);
}

bool Option::Activate(UiPoint mouse) {
  if (!IsClickable() || !IsEffectivelyVisible() || !IsEffectivelyEnabled()) return false;
  const auto alive = GetWeakFlag();
  if (group_.empty()) {
    // An ungrouped option toggles; a grouped one only selects, so clicking the selected one leaves
    // it on.
    Selected(!selected_);
  } else {
    Selected(true);
  }
  if (!alive.expired()) SendEvent(kEventClick, 0, 0, mouse);
  return true;
}

bool CheckBox::Activate(UiPoint mouse) {
  if (!IsClickable() || !IsEffectivelyVisible() || !IsEffectivelyEnabled()) return false;
  const auto alive = GetWeakFlag();
  // A check box toggles even when a group was set on it.
  Selected(!IsSelected());
  if (!alive.expired()) SendEvent(kEventClick, 0, 0, mouse);
  return true;
}

std::wstring Option::GetSelectedImage(ControlState state) const {
  const std::wstring& img = selected_images_[static_cast<int>(state)];
  // A state with no image falls back to the selected normal image.
  return img.empty() ? selected_images_[0] : img;
}

void Option::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"group") {
    group_ = value;
  } else if (name == L"selected") {
    Selected(ParseBool(value), false);
  } else if (name == L"selectedcolor" || name == L"selectednormalcolor") {
    selected_color_ = ParseColor(value);
  } else if (name == L"selectedtextcolor") {
    selected_text_color_ = ParseColor(value);
  } else if (name == L"selectednormalimage") {
    selected_images_[0] = ParseImageFile(value);
  } else if (name == L"selectedhotimage") {
    selected_images_[1] = ParseImageFile(value);
  } else if (name == L"selectedpushedimage") {
    selected_images_[2] = ParseImageFile(value);
  } else if (name == L"selecteddisabledimage") {
    selected_images_[3] = ParseImageFile(value);
  } else {
    Button::SetAttribute(name, value);
  }
}

}  // namespace ui
