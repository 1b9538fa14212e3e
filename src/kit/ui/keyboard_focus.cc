#include "kit/ui/keyboard_focus.h"

#include <functional>
#include <vector>

#include "kit/ui/box.h"
#include "kit/ui/keyboard.h"
#include "kit/ui/option.h"
#include "kit/ui/rich_edit.h"
#include "kit/ui/window.h"

namespace ui {
namespace {

bool IsFrameButton(const Control* control) {
  const std::wstring& name = control->GetName();
  return name == L"closebtn" || name == L"minbtn" || name == L"maxbtn" || name == L"restorebtn";
}

// The window's tab stops in reading order. `before` (when given) is told how many of them
// come before `from` in that order (from itself not counted); -1 when `from` is not in
// the window's tree or lies in a hidden part of it.
std::vector<Control*> TabStops(const Window& window, const Control* from = nullptr, int* before = nullptr) {
  std::vector<Control*> stops;
  if (before) *before = -1;
  std::function<void(Control*)> visit = [&](Control* c) {
    if (c == from && before) *before = static_cast<int>(stops.size());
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
  if (!control->IsKeyboardEnabled()) return false;
  if (dynamic_cast<const RichEdit*>(control)) return true;
  return control->IsClickable() && !IsFrameButton(control);
}

Control* NextTabStop(const Window& window, const Control* from, bool backward) {
  int before = -1;
  const std::vector<Control*> stops = TabStops(window, from, &before);
  if (stops.empty()) return nullptr;
  const int count = static_cast<int>(stops.size());
  if (before < 0) return stops[backward ? static_cast<size_t>(count - 1) : 0];
  // From a control that is no stop itself (a page's control, a button that has just been
  // hidden) the walk goes on from where that control stands among the stops.
  const bool from_is_stop = before < count && stops[static_cast<size_t>(before)] == from;
  const int next = backward ? before - 1 : (from_is_stop ? before + 1 : before);
  return stops[static_cast<size_t>((next + count) % count)];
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
  // Enter does not tick a check box: in a form it is the form's default button (the
  // window's handlers had it first); Space ticks it.
  if ((key == VK_SPACE || key == VK_RETURN) && focused && !dynamic_cast<RichEdit*>(focused) &&
      focused->IsClickable() && !(key == VK_RETURN && dynamic_cast<CheckBox*>(focused))) {
    return focused->Activate();
  }
  return false;
}

}  // namespace ui
