// Control events. A handler returns true to let the event go on (to the next handler and
// then up the tree to the ancestors' bubbled handlers) and false to stop it there.
#pragma once

#include <functional>

#include "kit/ui/ui_types.h"

namespace ui {

class Control;

enum EventType {
  kEventAll,         // matches every type (attach only)
  kEventClick,       // a button, option, check box or list element was clicked
  kEventSelect,      // an option, check box, tab page or list element became selected
  kEventUnSelect,    // ... became unselected
  kEventTextChange,  // an edit's text changed (typed or set)
  kEventButtonDown,  // the mouse button went down on the control
  kEventMouseMenu,   // right click
  kEventReturn,      // Enter in an edit
  kEventMouseEnter,
  kEventMouseLeave,
  kEventSetFocus,   // the control got the kit focus (Window::SetFocusControl)
  kEventKillFocus,  // ... lost it
};

struct EventArgs {
  EventType Type = kEventAll;
  Control* pSender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  UiPoint ptMouse;  // window coordinates of the mouse, when a mouse caused the event
};

using EventCallback = std::function<bool(const EventArgs&)>;

}  // namespace ui
