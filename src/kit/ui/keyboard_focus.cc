#include "kit/ui/keyboard_focus.h"

#include <functional>
#include <vector>

#include "kit/ui/box.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

bool IsFrameButton(const Control* control) {
  const std::wstring& name = control->GetName();
  return name == L"closebtn" || name == L"minbtn" || name == L"maxbtn" || name == L"restorebtn";
}

std::vector<Control*> TabStops(const Window& window) {
  std::vector<Control*> stops;
  std::function<void(Control*)> visit = [&](Control* c) {
    if (!c->IsVisible()) return;
    if (IsTabStop(c)) stops.push_back(c);
    if (auto* box = dynamic_cast<Box*>(c)) {
      for (size_t i = 0; i < box->GetCount(); ++i) visit(box->GetItemAt(i));
    }
  };
  const_cast<Window&>(window).EnsureLayout();
  if (window.GetRoot()) visit(window.GetRoot());
  return stops;
}

}  // namespace

bool IsTabStop(const Control* control) {
  if (!control || !control->IsEffectivelyVisible() || !control->IsEffectivelyEnabled()) return false;
  if (control->GetPos().Width() <= 0 || control->GetPos().Height() <= 0) return false;
  if (dynamic_cast<const RichEdit*>(control)) return true;
  return control->IsClickable() && !IsFrameButton(control);
}

Control* NextTabStop(const Window& window, const Control* from, bool backward) {
  const std::vector<Control*> stops = TabStops(window);
  if (stops.empty()) return nullptr;
  const int count = static_cast<int>(stops.size());
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (stops[static_cast<size_t>(i)] == from) at = i;
  }
  int next = 0;
  if (at < 0) {
    next = backward ? count - 1 : 0;
  } else {
    next = (at + (backward ? count - 1 : 1)) % count;
  }
  return stops[static_cast<size_t>(next)];
}

bool HandleFocusKey(Window& window, WPARAM key, LPARAM modifiers) {
  if (modifiers & (kKeyStateControl | kKeyStateAlt)) return false;
  Control* focused = window.GetFocusControl();
  if (key == VK_TAB) {
    Control* next = NextTabStop(window, focused, (modifiers & kKeyStateShift) != 0);
    if (!next) return false;
    window.SetFocusControl(next, true);
    return true;
  }
  if ((key == VK_SPACE || key == VK_RETURN) && focused && !dynamic_cast<RichEdit*>(focused) &&
      focused->IsClickable()) {
    return focused->Activate();
  }
  return false;
}

}  // namespace ui
